// The hidden files of unfinished exports: what a client that died left is
// removed at the next start, and nothing else of a person's folder.
#include "platform/own_temporary_files.h"

#include <gtest/gtest.h>

#include <glib/gstdio.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/http_cache_test_support.h"
#include "support/test_environment.h"

namespace lorvane {
namespace {

class OwnTemporaryFilesTest : public testing::Test {
 protected:
  // The record in use is static state, so without the reset it would carry over into the next
  // test.
  void TearDown() override { OwnTemporaryFiles::resetForTesting(); }
  const std::string folder_ = test::freshDirectory(test::testRoot(), "exports");
  const std::string record_ = test::freshDirectory(test::testRoot(), "data") + "/unfinished-files";
};

TEST_F(OwnTemporaryFilesTest, WhatADeadClientLeftListedIsRemovedAtTheNextStartAndNothingElse) {
  // The names have the form of an unfinished export: a leading dot, the final name, then a dot and
  // six characters.
  const std::string own = folder_ + "/.map.png.Ab12Cd";
  // A line break is legal in a file name, so the record must not take one for the end of an entry.
  const std::string ownWithABreak = folder_ + "/.two\nlines.png.Zz9Yy8";
  const std::string renamedSince = folder_ + "/.gone.png.Qq1Ww2";
  for (const auto& path : {own, ownWithABreak}) test::writeFile(path, "part");
  OwnTemporaryFiles::useRecord(record_);
  for (const auto& path : {own, ownWithABreak, renamedSince}) OwnTemporaryFiles::add(path);
  // Taken off the list again, so a file that later appears at this very path belongs to the person
  // and must survive although its name still fits.
  OwnTemporaryFiles::forget(renamedSince);
  // Files of the person's, of the same form, one of them once listed.
  const std::string persons = folder_ + "/.notes.txt.Xy12Z9";
  const std::string personsNow = renamedSince;
  const std::string plain = folder_ + "/report.png";
  for (const auto& path : {persons, personsNow, plain}) test::writeFile(path, "the person's");
  // Drops the state in memory but leaves the record and the files on disk, which is all the next
  // start has to go by.
  OwnTemporaryFiles::resetForTesting();  // the client died

  const std::vector<std::string> removed = OwnTemporaryFiles::useRecord(record_);

  // Only paths that were listed and removed are returned, in the order they were added.
  EXPECT_EQ(removed, (std::vector<std::string>{own, ownWithABreak}));
  for (const auto& path : {own, ownWithABreak}) EXPECT_FALSE(test::exists(path)) << path;
  for (const auto& path : {persons, personsNow, plain}) EXPECT_EQ(test::readFile(path), "the person's") << path;
  EXPECT_FALSE(test::exists(record_)) << "nothing is listed any more";
}

TEST_F(OwnTemporaryFilesTest, AListedPathThatIsNotOneOfThemIsLeftAlone) {
  const std::string plain = folder_ + "/report.png";
  const std::string folder = folder_ + "/.folder.Ab12Cd";
  const std::string link = folder_ + "/.link.Ab12Cd";
  const std::string target = folder_ + "/target.png";
  const std::string shortSuffix = folder_ + "/.map.png.Ab1";
  test::writeFile(plain, "the person's");
  test::writeFile(target, "the person's");
  test::writeFile(shortSuffix, "the person's");
  g_mkdir(folder.c_str(), 0700);
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  OwnTemporaryFiles::useRecord(record_);
  // All four are listed, yet each fails one condition: plain has no leading dot, folder is a
  // directory, link is a symbolic link, and shortSuffix ends in three characters instead of six.
  for (const auto& path : {plain, folder, link, shortSuffix}) OwnTemporaryFiles::add(path);
  OwnTemporaryFiles::resetForTesting();

  EXPECT_TRUE(OwnTemporaryFiles::useRecord(record_).empty());
  for (const auto& path : {plain, folder, link, target, shortSuffix}) EXPECT_TRUE(test::exists(path)) << path;
}

}  // namespace
}  // namespace lorvane

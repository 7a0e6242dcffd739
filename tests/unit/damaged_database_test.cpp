// A damaged SQLite file, its write-ahead log and its index move aside
// together or not at all: a store half moved loses the records in its log
// and leaves the old log beside the new file.
#include <gtest/gtest.h>

#include <glib/gstdio.h>

#include <cerrno>
#include <stdexcept>
#include <string>
#include <vector>

#include "helpers/damaged_database.h"
#include "support/http_cache_test_support.h"
#include "support/test_environment.h"

namespace lorvane {
namespace {

const std::string kMain = "the damaged main file";
const std::string kLog = "its write-ahead log";
const std::string kIndex = "the log's index";

struct Files {
  std::string dir = test::freshDirectory(test::testRoot(), "store");
  std::string path = dir + "/default.sqlite";
  Files() {
    test::writeFile(path, kMain);
    test::writeFile(path + "-wal", kLog);
    test::writeFile(path + "-shm", kIndex);
  }
  void expectAllInPlace() const {
    EXPECT_EQ(test::readFile(path), kMain);
    EXPECT_EQ(test::readFile(path + "-wal"), kLog);
    EXPECT_EQ(test::readFile(path + "-shm"), kIndex);
    EXPECT_TRUE(test::cacheFilesAside(dir).empty());
  }
};

// g_rename, but for the file whose name ends with `failing` (and, when
// `backToo`, for every move back to the original name).
RenameFile failingFor(std::string failing, bool backToo = false, std::string original = {}) {
  return [failing, backToo, original](const std::string& from, const std::string& to) {
    const bool isFailing = from.ends_with(failing);
    const bool goesBack = backToo && to.starts_with(original) && to.find(".corrupt-") == std::string::npos;
    if (isFailing || goesBack) {
      errno = EXDEV;
      return -1;
    }
    return g_rename(from.c_str(), to.c_str());
  };
}

TEST(MoveDatabaseAsideTest, TheFileItsLogAndItsIndexMoveTogether) {
  Files files;
  const std::string aside = moveDatabaseAside(files.path);
  EXPECT_EQ(test::readFile(aside), kMain);
  EXPECT_EQ(test::readFile(aside + "-wal"), kLog);
  EXPECT_EQ(test::readFile(aside + "-shm"), kIndex);
  for (const char* suffix : {"", "-wal", "-shm"}) EXPECT_FALSE(test::exists(files.path + suffix)) << suffix;
}

TEST(MoveDatabaseAsideTest, AFileThatCannotMoveLeavesAllThreeWhereTheyWere) {
  for (const char* failing : {".sqlite", ".sqlite-wal", ".sqlite-shm"}) {
    SCOPED_TRACE(failing);
    Files files;
    try {
      moveDatabaseAside(files.path, failingFor(failing));
      ADD_FAILURE() << "moved";
    } catch (const std::runtime_error& error) {
      const std::string what = error.what();
      EXPECT_NE(what.find("nothing was moved"), std::string::npos) << what;
      EXPECT_NE(what.find(failing), std::string::npos) << what;
    }
    files.expectAllInPlace();
  }
}

TEST(MoveDatabaseAsideTest, AFileThatCannotGoBackEitherIsNamedWhereItIs) {
  Files files;
  try {
    moveDatabaseAside(files.path, failingFor(".sqlite-shm", /*backToo=*/true, files.path));
    ADD_FAILURE() << "moved";
  } catch (const std::runtime_error& error) {
    const std::string what = error.what();
    EXPECT_EQ(what.find("nothing was moved"), std::string::npos) << what;
    // The main file and the log are aside, and the message says where.
    const auto aside = test::cacheFilesAside(files.dir);
    ASSERT_EQ(aside.size(), 2u);
    for (const auto& name : aside) EXPECT_NE(what.find(files.dir + "/" + name), std::string::npos) << what;
  }
  EXPECT_EQ(test::readFile(files.path + "-shm"), kIndex);
}

}  // namespace
}  // namespace lorvane

// A cache file that cannot be read must not stop the client from starting:
// it is moved aside, untouched, and an empty store takes its place.
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>

#include "helpers/http_cache_helper.h"
#include "helpers/logger_helper.h"
#include "support/http_cache_test_support.h"
#include "support/test_environment.h"

namespace lorvane {
namespace {

const std::string kAsidePrefix = "default.sqlite.corrupt-";

int countOccurrences(const std::string& text, const std::string& needle) {
  int count = 0;
  for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++count;
  return count;
}

class HttpCacheRecoveryTest : public testing::Test {
 protected:
  void SetUp() override { test::await(logger().init(test::freshDirectory(test::testRoot(), "logs"), LogLevel::debug)); }
  void TearDown() override {
    HttpCacheHelper::resetForTesting();
    logger().resetForTesting();
  }

  // The bytes of a real store of `records` records, closed cleanly.
  static std::string realDatabaseBytes(int records) {
    const std::string dir = test::freshDirectory(test::testRoot(), "healthy");
    test::await(HttpCacheHelper::init(dir));
    HttpCacheHelper::putAllForTesting(records, [](std::size_t i) {
      return HttpCacheModel("GET", "https://cdn.example/doc/" + std::to_string(i), 0, std::string(500, 'b'));
    });
    HttpCacheHelper::resetForTesting();
    return test::readFile(HttpCacheHelper::databasePath(dir));
  }

  // Opens the store over the damaged file and checks that the client got an
  // empty, working store, with the damaged file kept aside byte for byte.
  void expectRecoveredFrom(const std::string& damaged) {
    test::writeFile(path_, damaged);

    test::await(HttpCacheHelper::init(dir_));

    EXPECT_EQ(test::cacheRowCount(path_), 0);
    const auto aside = test::cacheFilesAside(dir_);
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(aside[0].rfind(kAsidePrefix, 0), 0u) << aside[0];
    EXPECT_EQ(test::readFile(dir_ + "/" + aside[0]), damaged);
    const std::string log = test::readFile(logger().logFilePath());
    EXPECT_EQ(countOccurrences(log, "HttpCacheHelper"), 1) << log;
    EXPECT_NE(log.find(aside[0]), std::string::npos) << log;

    const HttpCacheModel key("GET", "https://cdn.example/doc/1", 0);
    EXPECT_FALSE(HttpCacheHelper::get(key).has_value());
    const std::int64_t id = test::await(HttpCacheHelper::put(HttpCacheModel("GET", key.url, 0, "fresh"))).value();
    EXPECT_EQ(HttpCacheHelper::get(key)->id, id);

    // The new store is sound: the next start opens it without moving anything.
    HttpCacheHelper::resetForTesting();
    test::await(HttpCacheHelper::init(dir_));
    EXPECT_EQ(HttpCacheHelper::get(key)->body, "fresh");
    EXPECT_EQ(test::cacheFilesAside(dir_).size(), 1u);
  }

  const std::string dir_ = test::freshDirectory(test::testRoot(), "response-cache");
  const std::string path_ = HttpCacheHelper::databasePath(dir_);
};

TEST_F(HttpCacheRecoveryTest, AFileOfGarbageIsMovedAside) {
  std::string garbage;
  for (int i = 0; i < 2000; ++i) garbage += "not a database " + std::to_string(i * 7919 % 1000) + "\n";
  expectRecoveredFrom(garbage);
}

TEST_F(HttpCacheRecoveryTest, ATruncatedDatabaseIsMovedAside) {
  const std::string healthy = realDatabaseBytes(3000);
  ASSERT_GT(healthy.size(), 1'000'000u);
  expectRecoveredFrom(healthy.substr(0, healthy.size() / 2));
}

TEST_F(HttpCacheRecoveryTest, ADatabaseCutInsideItsHeaderIsMovedAside) {
  expectRecoveredFrom(realDatabaseBytes(10).substr(0, 60));
}

TEST_F(HttpCacheRecoveryTest, TheWriteAheadLogOfADamagedFileGoesAsideWithIt) {
  const std::string log(5000, 'w');
  test::writeFile(path_ + "-wal", log);
  test::writeFile(path_ + "-shm", std::string(32768, 's'));
  test::writeFile(path_, std::string(8192, 'G'));

  test::await(HttpCacheHelper::init(dir_));

  const auto aside = test::cacheFilesAside(dir_);
  ASSERT_EQ(aside.size(), 3u);
  EXPECT_EQ(test::readFile(dir_ + "/" + aside[0]), std::string(8192, 'G'));
  EXPECT_EQ(aside[1], aside[0] + "-shm");
  EXPECT_EQ(aside[2], aside[0] + "-wal");
  EXPECT_EQ(test::readFile(dir_ + "/" + aside[2]), log);
  // The new store's index is its own; nothing of the old one is left.
  EXPECT_EQ(test::readFile(path_ + "-shm").find(std::string(64, 's')), std::string::npos) << "old index still there";
  EXPECT_EQ(test::cacheRowCount(path_), 0);
}

TEST_F(HttpCacheRecoveryTest, EveryRecoveryKeepsItsOwnOldFile) {
  test::writeFile(path_, std::string(4096, 'A'));
  test::await(HttpCacheHelper::init(dir_));
  HttpCacheHelper::resetForTesting();
  // Within the same second: the second file must not overwrite the first.
  test::writeFile(path_, std::string(4096, 'B'));
  test::await(HttpCacheHelper::init(dir_));

  const auto aside = test::cacheFilesAside(dir_);
  ASSERT_EQ(aside.size(), 2u);
  std::string contents = test::readFile(dir_ + "/" + aside[0]) + test::readFile(dir_ + "/" + aside[1]);
  std::sort(contents.begin(), contents.end());
  EXPECT_EQ(contents, std::string(4096, 'A') + std::string(4096, 'B'));
}

TEST_F(HttpCacheRecoveryTest, OtherOpenFailuresStillFailInitAndMoveNothing) {
  // The database's name is taken by a directory.
  g_mkdir_with_parents((path_ + "/inside").c_str(), 0700);
  try {
    test::await(HttpCacheHelper::init(dir_));
    ADD_FAILURE() << "init succeeded";
  } catch (const std::runtime_error& error) {
    EXPECT_NE(std::string(error.what()).find(path_), std::string::npos) << error.what();
  }
  EXPECT_TRUE(test::exists(path_ + "/inside"));
  EXPECT_TRUE(test::cacheFilesAside(dir_).empty());
  EXPECT_THROW(HttpCacheHelper::get(HttpCacheModel("GET", "u", 0)), std::runtime_error);

  // The cache directory cannot be created: a file is in the way.
  const std::string blocked = dir_ + "/blocked";
  test::writeFile(blocked, "a file");
  EXPECT_THROW(test::await(HttpCacheHelper::init(blocked + "/cache")), std::runtime_error);
  EXPECT_EQ(test::readFile(blocked), "a file");
}

}  // namespace
}  // namespace lorvane

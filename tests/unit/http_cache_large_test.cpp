// Records too large for the main loop: the store's worker writes and reads
// them with its own connection, in the order the work was handed over, and
// bodies above the bound are not stored.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "helpers/http_cache_helper.h"
#include "helpers/logger_helper.h"
#include "support/async_errors.h"
#include "support/http_cache_test_support.h"
#include "support/test_environment.h"

namespace lorvane {
namespace {

using test::cacheRowCount;

// A body the main loop leaves to the worker: text with multi-byte characters.
std::string largeBody(char fill, std::size_t bytes = 1024 * 1024) {
  std::string body = "{\"title\":\"\xe5\xa4\xa7\xe5\x9b\xbe \xf0\x9f\x8c\xb3\",\"data\":\"";
  body.append(bytes, fill);
  return body + "\"}";
}

class HttpCacheLargeTest : public testing::Test {
 protected:
  void SetUp() override { test::await(HttpCacheHelper::init(dir_)); }
  void TearDown() override { HttpCacheHelper::resetForTesting(); }

  static HttpCacheModel record(const std::string& url, std::string body = "") {
    return HttpCacheModel("GET", url, 0, std::move(body), "application/json");
  }
  std::int64_t rows() const { return cacheRowCount(HttpCacheHelper::databasePath(dir_)); }

  const std::string dir_ = test::freshDirectory(test::testRoot(), "response-cache");
};

TEST_F(HttpCacheLargeTest, SmallRecordsAreHandledAtOnceAndLargeOnesByTheWorker) {
  Task<std::optional<std::int64_t>> small = HttpCacheHelper::put(record("small", "{\"a\":1}"));
  ASSERT_TRUE(small.done());  // written before put returned, as ever
  Task<std::optional<HttpCacheModel>> smallLookup = HttpCacheHelper::lookup(record("small"));
  ASSERT_TRUE(smallLookup.done());
  EXPECT_EQ(smallLookup.result()->body, "{\"a\":1}");

  const std::string body = largeBody('x');
  Task<std::optional<std::int64_t>> large = HttpCacheHelper::put(record("large", body));
  EXPECT_FALSE(large.done());
  const auto id = test::await(std::move(large));
  ASSERT_TRUE(id.has_value());
  EXPECT_EQ(rows(), 2);

  Task<std::optional<HttpCacheModel>> largeLookup = HttpCacheHelper::lookup(record("large"));
  EXPECT_FALSE(largeLookup.done());
  const auto found = test::await(std::move(largeLookup));
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->id, *id);
  EXPECT_EQ(found->body, body);
  EXPECT_EQ(found->contentType, "application/json");
  // The synchronous lookup reads it whole on the calling thread.
  EXPECT_EQ(HttpCacheHelper::get(record("large"))->body, body);
}

// A parsed body is handed over as it is; the store writes its text, on the
// main loop at once when it is small and on the worker when it is not.
TEST_F(HttpCacheLargeTest, AParsedBodyIsWrittenWhereItsSizeAllows) {
  struct Case {
    const char* url;
    nlohmann::json parsed;
    bool writtenAtOnce;
  };
  const std::vector<Case> cases = {
      {"small", {{"tip", "Press Tab"}, {"n", 3}}, true},
      {"large", {{"items", std::vector<std::string>(64, std::string(16 * 1024, 'm'))}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    Task<std::optional<std::int64_t>> putting = HttpCacheHelper::put(record(c.url), c.parsed);
    EXPECT_EQ(putting.done(), c.writtenAtOnce);
    ASSERT_TRUE(test::await(std::move(putting)).has_value());
    EXPECT_EQ(test::await(HttpCacheHelper::lookup(record(c.url)))->body, c.parsed.dump());
  }
}

TEST_F(HttpCacheLargeTest, ALookupSeesEveryPutHandedOverBeforeIt) {
  // Nothing is awaited: each call only hands its work over.
  Task<std::optional<std::int64_t>> first = HttpCacheHelper::put(record("a", largeBody('1')));
  Task<std::optional<HttpCacheModel>> afterFirst = HttpCacheHelper::lookup(record("a"));
  Task<std::optional<std::int64_t>> second = HttpCacheHelper::put(record("a", largeBody('2')));
  // A small put behind a large one waits its turn too.
  Task<std::optional<std::int64_t>> small = HttpCacheHelper::put(record("b", "small"));
  EXPECT_FALSE(small.done());
  Task<std::optional<HttpCacheModel>> afterAll = HttpCacheHelper::lookup(record("a"));
  Task<std::optional<HttpCacheModel>> smallAfterAll = HttpCacheHelper::lookup(record("b"));

  EXPECT_EQ(test::await(std::move(afterFirst))->body, largeBody('1'));
  EXPECT_EQ(test::await(std::move(afterAll))->body, largeBody('2'));
  EXPECT_EQ(test::await(std::move(smallAfterAll))->body, "small");
  EXPECT_EQ(test::await(std::move(first)), test::await(std::move(second)));  // the same record
  test::await(std::move(small));
  EXPECT_EQ(rows(), 2);
}

TEST_F(HttpCacheLargeTest, ReplacingALargeRecordWithASmallOneKeepsItsId) {
  const auto id = test::await(HttpCacheHelper::put(record("a", largeBody('x'))));
  // The record it replaces is large: freeing its pages is the worker's work.
  Task<std::optional<std::int64_t>> replacement = HttpCacheHelper::put(record("a", "small now"));
  EXPECT_FALSE(replacement.done());
  EXPECT_EQ(test::await(std::move(replacement)), id);
  EXPECT_EQ(rows(), 1);
  Task<std::optional<HttpCacheModel>> lookup = HttpCacheHelper::lookup(record("a"));
  ASSERT_TRUE(lookup.done());
  EXPECT_EQ(lookup.result()->body, "small now");
}

TEST_F(HttpCacheLargeTest, ClearingComesAfterTheWritesHandedOverBeforeIt) {
  Task<std::optional<std::int64_t>> large = HttpCacheHelper::put(record("a", largeBody('x')));
  Task<void> clearing = HttpCacheHelper::deleteAll();
  test::await(std::move(clearing));
  EXPECT_TRUE(large.done());
  EXPECT_EQ(rows(), 0);
  EXPECT_FALSE(test::await(HttpCacheHelper::lookup(record("a"))).has_value());
}

TEST_F(HttpCacheLargeTest, BodiesAboveTheBoundAreNotStoredAndTheLogSaysSoOncePerPut) {
  // Warnings of the local log go to the console only.
  test::await(logger().init(test::testRoot() + "/logs", LogLevel::warning));
  testing::internal::CaptureStdout();
  const std::size_t bound = kMaxCachedBodyBytes;

  // Bodies of 64 MB are written and serialised on the worker: on a loaded
  // machine that takes longer than the usual wait, and a time-out here would
  // be reported inside the captured output, where nobody sees it.
  const auto generous = std::chrono::seconds(60);
  EXPECT_FALSE(test::await(HttpCacheHelper::put(record("text", std::string(bound + 1, 'x'))), generous).has_value());
  // A parsed body is measured by its JSON text: {"data":"..."} adds 11 bytes.
  const nlohmann::json map = {{"data", std::string(bound - 8, 'y')}};
  EXPECT_FALSE(test::await(HttpCacheHelper::put(record("map"), map), generous).has_value());
  // At the bound itself it is stored.
  EXPECT_TRUE(test::await(HttpCacheHelper::put(record("edge", std::string(bound, 'z'))), generous).has_value());
  EXPECT_EQ(rows(), 1);

  const std::string log = testing::internal::GetCapturedStdout();
  const auto count = [&log](const std::string& text) {
    std::size_t n = 0;
    for (auto at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count("not stored: " + std::to_string(bound + 1) + " bytes is above the bound of " +
                  std::to_string(bound) + ", url: text"),
            1u)
      << log;
  EXPECT_EQ(count("not stored: " + std::to_string(bound + 3) + " bytes is above the bound of " +
                  std::to_string(bound) + ", url: map"),
            1u)
      << log;
  EXPECT_EQ(count("[WARNING] HttpCacheHelper.put: not stored: "), 2u) << log;
  logger().resetForTesting();
}

TEST_F(HttpCacheLargeTest, AFailingWriteOfTheWorkerReachesTheUncaughtErrorHook) {
  // The table disappears under the store; the worker opens its connection
  // with its first job and cannot prepare its statements.
  sqlite::Connection::open(HttpCacheHelper::databasePath(dir_), sqlite::Access::readWrite, "Test")
      .execute("DROP TABLE HttpCacheModel", "drop the table");

  test::CollectedAsyncErrors uncaught;
  {
    Task<std::optional<std::int64_t>> write = HttpCacheHelper::put(record("a", largeBody('x')));
    (void)write;  // not awaited, as the cache policy does
  }
  ASSERT_TRUE(test::runLoopUntil([&] { return !uncaught.messages.empty(); }));
  ASSERT_EQ(uncaught.messages.size(), 1u);
  EXPECT_NE(uncaught.messages[0].find("no such table"), std::string::npos) << uncaught.messages[0];
  // An awaited lookup fails where it is awaited.
  EXPECT_THROW(test::await(HttpCacheHelper::lookup(record("a"))), std::runtime_error);
}

}  // namespace
}  // namespace lorvane

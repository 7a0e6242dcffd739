/*
 * Exercises the HTTP response cache against a real database file, from the first put through
 * lookup, replacement and clearing to reopening. The fixture opens the store in a fresh directory
 * and closes it afterwards, because the store is shared state behind static functions and a second
 * init throws while it is open. Records are written with a put that waits for its task and read
 * back with the synchronous get, while row counts come from the database file. The last two tests
 * do without the fixture, since they need a store that is not open yet.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "helpers/http_cache_helper.h"
#include "support/http_cache_test_support.h"
#include "support/test_environment.h"

namespace lorvane {
namespace {

using test::cacheRowCount;

class HttpCacheHelperTest : public testing::Test {
 protected:
  void SetUp() override { test::await(HttpCacheHelper::init(dir_)); }
  void TearDown() override { HttpCacheHelper::resetForTesting(); }

  // A lookup key is an ordinary record too, so body and content type may be left out when just
  // method, URL and user matter.
  static HttpCacheModel record(const std::string& method, const std::string& url, std::int64_t userId,
                               const std::string& body = "", const std::string& contentType = "") {
    return HttpCacheModel(method, url, userId, body, contentType);
  }
  // Waits for the write to finish, so a get or a row count on the next line sees it. value()
  // throws when put gave no id, which fails the test at that point.
  std::int64_t put(HttpCacheModel model) { return test::await(HttpCacheHelper::put(std::move(model))).value(); }
  std::int64_t rows() const { return cacheRowCount(HttpCacheHelper::databasePath(dir_)); }

  const std::string dir_ = test::freshDirectory(test::testRoot(), "response-cache");
};

TEST_F(HttpCacheHelperTest, PutThenGetGivesBackEveryFieldWithTheNewId) {
  HttpCacheModel stored = record("GET", "https://cdn.example/doc?a=1&b=2", 42, "{\"x\":[1,2]}",
                                 "application/json; charset=utf-8");
  stored.createdAt = 1700000000123;
  const std::int64_t id = put(stored);
  EXPECT_NE(id, HttpCacheModel::autoIncrementId);

  const auto found = HttpCacheHelper::get(record("GET", stored.url, 42));
  ASSERT_TRUE(found.has_value());
  // put received a copy, so stored still carries the id it was built with; the comparison needs
  // the one the store assigned.
  stored.id = id;
  EXPECT_EQ(*found, stored);
}

TEST_F(HttpCacheHelperTest, ASecondPutForTheKeyReplacesTheFirstAndKeepsItsId) {
  HttpCacheModel first = record("GET", "https://cdn.example/a", 7, "old", "text/plain");
  first.createdAt = 1000;
  HttpCacheModel second = record("GET", "https://cdn.example/a", 7, "new", "application/json");
  second.createdAt = 2000;

  const std::int64_t firstId = put(first);
  // A row in between takes an id of its own. Without it, a store that deleted and inserted again
  // could hand out the first id by chance, and the check below would still pass.
  put(record("GET", "https://cdn.example/other", 7, "unrelated"));
  const std::int64_t secondId = put(second);

  EXPECT_EQ(secondId, firstId);
  EXPECT_EQ(rows(), 2);
  const auto found = HttpCacheHelper::get(record("GET", "https://cdn.example/a", 7));
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->id, firstId);
  EXPECT_EQ(found->body, "new");
  EXPECT_EQ(found->contentType, "application/json");
  EXPECT_EQ(found->createdAt, 2000);
}

TEST_F(HttpCacheHelperTest, KeysDifferingInUserLetterCaseOrMethodAreSeparateRecords) {
  struct Key {
    const char* method;
    const char* url;
    std::int64_t userId;
  };
  // Each entry after the first changes one thing in it: the user, then the letter case of the
  // path, the host, the method and the query.
  const Key stored[] = {
      {"GET", "https://cdn.example/Doc?q=1", 0},
      {"GET", "https://cdn.example/Doc?q=1", 42},
      {"GET", "https://cdn.example/doc?q=1", 0},
      {"GET", "https://CDN.example/Doc?q=1", 0},
      {"get", "https://cdn.example/Doc?q=1", 0},
      {"GET", "https://cdn.example/Doc?Q=1", 0},
  };
  // The body is method, URL and user id run together, so a record can be recognised by its body
  // alone.
  for (const Key& key : stored) put(record(key.method, key.url, key.userId, std::string(key.method) + key.url + std::to_string(key.userId)));
  EXPECT_EQ(rows(), 6);

  // Reading starts after the last write, so a key that had overwritten another would show up here
  // as a wrong body.
  for (const Key& key : stored) {
    const auto found = HttpCacheHelper::get(record(key.method, key.url, key.userId));
    ASSERT_TRUE(found.has_value()) << key.method << " " << key.url << " " << key.userId;
    EXPECT_EQ(found->body, std::string(key.method) + key.url + std::to_string(key.userId));
  }
  // Near misses: another user, another spelling of the method, a prefix.
  const Key missing[] = {
      {"GET", "https://cdn.example/Doc?q=1", 7},
      {"GET", "https://cdn.example/doc?q=1", 42},
      {"Get", "https://cdn.example/Doc?q=1", 0},
      {"get", "https://cdn.example/Doc?q=1", 42},
      {"GET", "https://cdn.example/Doc", 0},
      {"GET", "https://cdn.example/Doc?q=1 ", 0},
  };
  // User 42 is stored with /Doc but not with /doc: a key whose parts all occur somewhere must
  // still miss when the combination does not.
  for (const Key& key : missing) {
    EXPECT_FALSE(HttpCacheHelper::get(record(key.method, key.url, key.userId)).has_value())
        << key.method << " " << key.url << " " << key.userId;
  }
}

TEST_F(HttpCacheHelperTest, GetLooksOnlyAtTheKeyOfTheGivenRecord) {
  const std::int64_t id = put(record("GET", "u", 1, "stored body", "text/plain"));
  HttpCacheModel lookup = record("GET", "u", 1, "other body", "image/png");
  // No row has this id, so a lookup that went by id would come back empty.
  lookup.id = id + 100;
  lookup.createdAt.reset();
  const auto found = HttpCacheHelper::get(lookup);
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->id, id);
  EXPECT_EQ(found->body, "stored body");
}

TEST_F(HttpCacheHelperTest, GetOnAnEmptyStoreFindsNothing) {
  EXPECT_FALSE(HttpCacheHelper::get(record("GET", "https://cdn.example/a", 0)).has_value());
  EXPECT_FALSE(HttpCacheHelper::get(record("", "", 0)).has_value());
}

TEST_F(HttpCacheHelperTest, TextThatLooksLikeSqlIsStoredAsText) {
  const std::string url = "https://cdn.example/a?q=' OR '1'='1";
  const std::string body = "'); DELETE FROM HttpCacheModel; --";
  // A bystander row: had the DELETE in the other body been run as SQL, the count of 2 would not
  // hold.
  put(record("GET", "https://cdn.example/keep", 0, "kept"));
  put(record("GET", url, 0, body));
  EXPECT_EQ(rows(), 2);
  EXPECT_EQ(HttpCacheHelper::get(record("GET", url, 0))->body, body);
  // Pasted into the statement, this condition would match stored rows; as plain text it equals no
  // stored URL.
  EXPECT_FALSE(HttpCacheHelper::get(record("GET", "https://cdn.example/a?q=' OR 1=1 --", 0)).has_value());
}

TEST_F(HttpCacheHelperTest, BodiesKeepEveryByte) {
  std::string body(70000, 'x');
  // Code that treated the body as a C string would stop after 10 of the 70000 bytes.
  body[10] = '\0';
  body.replace(100, 8, "\xe4\xbd\xa0\xe5\xa5\xbd\xf0\x9f");  // UTF-8, with a cut-off last character
  put(record("GET", "big", 0, body));
  EXPECT_EQ(HttpCacheHelper::get(record("GET", "big", 0))->body, body);
}

TEST_F(HttpCacheHelperTest, DeleteAllEmptiesTheStoreAndLaterPutsStartNewRecords) {
  put(record("GET", "a", 0, "1"));
  put(record("GET", "a", 42, "2"));
  put(record("get", "b", 0, "3"));

  test::await(HttpCacheHelper::deleteAll());

  EXPECT_EQ(rows(), 0);
  for (const auto& key : {record("GET", "a", 0), record("GET", "a", 42), record("get", "b", 0)}) {
    EXPECT_FALSE(HttpCacheHelper::get(key).has_value());
  }
  const std::int64_t id = put(record("GET", "a", 0, "after"));
  EXPECT_EQ(rows(), 1);
  EXPECT_EQ(HttpCacheHelper::get(record("GET", "a", 0))->id, id);
  EXPECT_EQ(HttpCacheHelper::get(record("GET", "a", 0))->body, "after");

  test::await(HttpCacheHelper::deleteAll());  // again, and on an empty store
  test::await(HttpCacheHelper::deleteAll());
  EXPECT_EQ(rows(), 0);
}

TEST_F(HttpCacheHelperTest, RecordsSurviveClosingAndReopening) {
  HttpCacheModel stored = record("GET", "https://cdn.example/a", 9, "body", "application/json");
  stored.id = put(stored);
  put(record("GET", "https://cdn.example/b", 0, "other"));

  // The store has to be closed first, since init throws on an open one.
  HttpCacheHelper::resetForTesting();
  test::await(HttpCacheHelper::init(dir_));

  // An empty optional compares unequal to a model, so a lost record fails this check without being
  // dereferenced.
  EXPECT_EQ(HttpCacheHelper::get(record("GET", "https://cdn.example/a", 9)), stored);
  // The key still maps to the same record after the restart.
  EXPECT_EQ(put(record("GET", "https://cdn.example/a", 9, "newer")), stored.id);
  EXPECT_EQ(rows(), 2);
  EXPECT_TRUE(test::cacheFilesAside(dir_).empty());
}

TEST_F(HttpCacheHelperTest, APutForAnExplicitIdReplacesThatRecord) {
  const std::int64_t id = put(record("GET", "a", 0, "first"));
  HttpCacheModel replacement = record("GET", "b", 0, "second");
  // The id picks the row although the key differs: the row moves from key a to key b, so a is no
  // longer found and the count stays 1.
  replacement.id = id;
  EXPECT_EQ(put(replacement), id);
  EXPECT_EQ(rows(), 1);
  EXPECT_FALSE(HttpCacheHelper::get(record("GET", "a", 0)).has_value());
  EXPECT_EQ(HttpCacheHelper::get(record("GET", "b", 0))->id, id);
}

TEST_F(HttpCacheHelperTest, ASecondInitFailsAndLeavesTheOpenStoreWorking) {
  put(record("GET", "a", 0, "kept"));
  EXPECT_THROW(test::await(HttpCacheHelper::init(dir_)), std::runtime_error);
  EXPECT_EQ(HttpCacheHelper::get(record("GET", "a", 0))->body, "kept");
}

// A plain TEST, so no SetUp has opened the store. It relies on earlier tests in the process having
// closed theirs.
TEST(HttpCacheHelperClosedTest, EveryOperationFailsClearlyBeforeInit) {
  const HttpCacheModel key("GET", "a", 0);
  EXPECT_THROW(HttpCacheHelper::get(key), std::runtime_error);
  // The others fail inside their tasks, where the caller (or the
  // uncaught-error hook) sees it.
  EXPECT_THROW(test::await(HttpCacheHelper::deleteAll()), std::runtime_error);
  EXPECT_THROW(test::await(HttpCacheHelper::lookup(key)), std::runtime_error);
  Task<std::optional<std::int64_t>> put = HttpCacheHelper::put(key);
  // The task has finished without the loop having run; result() then rethrows the error it holds.
  ASSERT_TRUE(put.done());
  EXPECT_THROW(put.result(), std::runtime_error);
}

TEST(HttpCacheHelperOpenTest, InitCreatesAMissingDirectory) {
  const std::string dir = test::freshDirectory(test::testRoot(), "parent") + "/not/yet/there";
  test::await(HttpCacheHelper::init(dir));
  EXPECT_TRUE(test::exists(HttpCacheHelper::databasePath(dir)));
  // No TearDown does this here, and a store left open would make the init of a later test throw.
  HttpCacheHelper::resetForTesting();
}

}  // namespace
}  // namespace lorvane

/*
 * Pins down the cache record: what a newly built one holds, the exact JSON text it prints, and
 * which JSON its reader fills in or refuses. Records are compared as whole values after passing
 * through real JSON text, so a field lost in either direction shows up. An id that was not given
 * and a creation time that is absent are legal states, and the checks cover them in both
 * directions.
 */
#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>
#include <string>

#include "models/http_cache_model.h"

namespace lorvane {
namespace {

using nlohmann::json;

TEST(HttpCacheModelTest, ANewRecordHasTheAutomaticIdDefaultsAndTheCurrentTime) {
  // The clock is read on both sides of the constructor, so the record's own timestamp can be
  // bounded without a fixed clock.
  const std::int64_t before = HttpCacheModel::currentTimeMillis();
  const HttpCacheModel model("GET", "https://cdn.example/a?x=1", 42);
  const std::int64_t after = HttpCacheModel::currentTimeMillis();

  EXPECT_EQ(model.id, std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(model.method, "GET");
  EXPECT_EQ(model.url, "https://cdn.example/a?x=1");
  EXPECT_EQ(model.userId, 42);
  EXPECT_EQ(model.body, "");
  EXPECT_EQ(model.contentType, "");
  // ASSERT ends the test on an empty optional, since the lines below dereference it.
  ASSERT_TRUE(model.createdAt.has_value());
  EXPECT_GE(*model.createdAt, before);
  EXPECT_LE(*model.createdAt, after);
  // Milliseconds, not seconds or microseconds.
  EXPECT_GT(*model.createdAt, 1'600'000'000'000);
  EXPECT_LT(*model.createdAt, 10'000'000'000'000);
}

TEST(HttpCacheModelTest, TextFormHasEveryKeyInOrderWithNumbersAndNull) {
  HttpCacheModel model("GET", "https://cdn.example/doc", 7, "{\"a\":\"ü\"}", "application/json; charset=utf-8");
  // The constructor stamps the current time, which an exact text comparison could not predict.
  model.createdAt = 1700000000123;
  // The keys are not in alphabetical order, so a dump of a plain nlohmann::json, which sorts them,
  // would not match.
  EXPECT_EQ(model.toString(),
            R"({"id":-9223372036854775808,"url":"https://cdn.example/doc","method":"GET",)"
            R"("body":"{\"a\":\"ü\"}","userId":7,"createdAt":1700000000123,)"
            R"("contentType":"application/json; charset=utf-8"})");

  model.id = 3;
  model.createdAt.reset();
  EXPECT_EQ(model.toString(),
            R"({"id":3,"url":"https://cdn.example/doc","method":"GET","body":"{\"a\":\"ü\"}",)"
            R"("userId":7,"createdAt":null,"contentType":"application/json; charset=utf-8"})");
}

TEST(HttpCacheModelTest, TextFormOfABodyThatIsNotUtf8DoesNotThrow) {
  // The bytes 0xff and 0xfe occur in no valid UTF-8, and dump() throws on them unless told to
  // replace or ignore them.
  const HttpCacheModel model("GET", "u", 0, std::string("ok\xff\xfe", 4));
  std::string text;
  EXPECT_NO_THROW(text = model.toString());
  EXPECT_NE(text.find("\"body\":\"ok"), std::string::npos);
}

TEST(HttpCacheModelTest, JsonRoundTripKeepsEveryField) {
  // The explicit length keeps the zero byte: 13 characters before it, the byte itself and "end"
  // make 17. Without it the string would end after 13.
  const std::string body("line\n\"quoted\"\0end", 17);
  HttpCacheModel model("get", "https://cdn.example/B?b=2&a=1", -5, body, "text/plain");
  model.id = 12;
  model.createdAt = -1;
  EXPECT_EQ(HttpCacheModel::fromJson(json::parse(model.toJson().dump())), model);

  model.id = HttpCacheModel::autoIncrementId;
  model.createdAt.reset();
  EXPECT_EQ(HttpCacheModel::fromJson(json::parse(model.toString())), model);
}

TEST(HttpCacheModelTest, FromJsonFillsDefaultsForOptionalKeys) {
  const auto model = HttpCacheModel::fromJson(json{{"url", "u"}, {"method", "GET"}, {"userId", 0}});
  EXPECT_EQ(model.id, HttpCacheModel::autoIncrementId);
  EXPECT_EQ(model.body, "");
  EXPECT_EQ(model.contentType, "");
  // The constructor stamps a time, but the reader leaves a missing one empty.
  EXPECT_FALSE(model.createdAt.has_value());

  const auto withNulls = HttpCacheModel::fromJson(
      json{{"url", "u"}, {"method", "GET"}, {"userId", 1}, {"body", nullptr}, {"createdAt", nullptr}});
  EXPECT_EQ(withNulls.body, "");
  EXPECT_FALSE(withNulls.createdAt.has_value());
}

TEST(HttpCacheModelTest, FromJsonRefusesMissingOrMistypedValuesNamingTheKey) {
  // Each case starts from this complete record and spoils one key, so the error can only concern
  // that key.
  const json valid = {{"id", 1},          {"url", "u"},      {"method", "GET"},    {"body", "b"},
                      {"userId", 2},      {"createdAt", 3},  {"contentType", "c"}};
  struct Case {
    const char* key;
    json value;  // null with `remove` drops the key
    bool remove;
  };
  const Case cases[] = {
      {"url", nullptr, true},
      {"url", 5, false},
      {"method", nullptr, true},
      {"method", nullptr, false},
      {"userId", nullptr, true},
      {"userId", "42", false},
      {"userId", 1.5, false},
      {"userId", 18446744073709551615ULL, false},
      {"id", "1", false},
      {"createdAt", "yesterday", false},
      {"body", json::array(), false},
      {"contentType", 1, false},
  };
  for (const Case& c : cases) {
    json input = valid;
    if (c.remove) {
      input.erase(c.key);
    } else {
      input[c.key] = c.value;
    }
    SCOPED_TRACE(input.dump());
    try {
      HttpCacheModel::fromJson(input);
      ADD_FAILURE() << "accepted";
    } catch (const std::runtime_error& error) {
      // The quotes belong to the search: a bare id would also match inside a word such as
      // "invalid".
      EXPECT_NE(std::string(error.what()).find(std::string("\"") + c.key + "\""), std::string::npos) << error.what();
    }
  }
  EXPECT_THROW(HttpCacheModel::fromJson(json::array({1, 2})), std::runtime_error);
  EXPECT_THROW(HttpCacheModel::fromJson(json("text")), std::runtime_error);
}

}  // namespace
}  // namespace lorvane

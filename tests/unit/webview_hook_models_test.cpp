/*
 * Checks the JSON records for intercepted requests, the answers to them, local storage items and
 * downloads. validReport supplies one report that is accepted, and most request tests alter parts
 * of a fresh copy, so a changed result can be traced to those parts. Some fields are strict and
 * make reading throw, while others fall back to an absent or empty value. The user id, the content
 * type and cacheability are worked out from the record after it is read. Written records are
 * compared as text, so key order and omitted keys matter.
 */
#include "models/webview_hook_models.h"

#include <gtest/gtest.h>

namespace lorvane {
namespace {

using nlohmann::json;

// Parsed anew at each call, so a test may spoil its copy without touching another's.
json validReport() {
  return json::parse(R"({"initiator":"fetch","type":"onResponse","method":"GET","url":"https://cdn/x.json",
                         "headers":{"request":{"authorization":"Bearer,42"},"response":{"content-type":"Application/JSON; charset=UTF-8"}},
                         "status":200,"response":{"a":1}})");
}

TEST(WebViewInterceptRequestTest, ReadsAWellFormedReport) {
  const auto r = WebViewInterceptRequest::fromJson(validReport());
  EXPECT_EQ(r.type, "onResponse");
  EXPECT_EQ(r.initiator, "fetch");
  EXPECT_EQ(r.method, "GET");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.userId(), 42);
  // The whole value is lower-cased, the charset parameter included, not just the media type.
  EXPECT_EQ(r.contentType(), "application/json; charset=utf-8");
  // A body that arrived as an object is given back as compact JSON text.
  EXPECT_EQ(r.responseText(), R"({"a":1})");
  EXPECT_TRUE(r.cacheable());
}

TEST(WebViewInterceptRequestTest, RejectsReportsThatBreakTheRules) {
  // Each case breaks one rule. A null method is as bad as a missing one. The type may be left out,
  // as the next test shows, but once present it may not be a number.
  struct Case {
    const char* name;
    std::function<void(json&)> spoil;
  } cases[] = {
      {"not an object", [](json& j) { j = json::array(); }},
      {"url missing", [](json& j) { j.erase("url"); }},
      {"url a number", [](json& j) { j["url"] = 5; }},
      {"method missing", [](json& j) { j.erase("method"); }},
      {"method null", [](json& j) { j["method"] = nullptr; }},
      {"headers missing", [](json& j) { j.erase("headers"); }},
      {"headers a text", [](json& j) { j["headers"] = "x"; }},
      {"request headers a list", [](json& j) { j["headers"]["request"] = json::array(); }},
      {"response headers a number", [](json& j) { j["headers"]["response"] = 1; }},
      {"type a number", [](json& j) { j["type"] = 1; }},
      {"initiator an object", [](json& j) { j["initiator"] = json::object(); }},
      {"message a list", [](json& j) { j["message"] = json::array(); }},
  };
  for (const auto& c : cases) {
    json j = validReport();
    c.spoil(j);
    // The copy is made inside the loop, so the damage of one case does not carry over to the next.
    EXPECT_THROW(WebViewInterceptRequest::fromJson(j), std::runtime_error) << c.name;
  }
}

TEST(WebViewInterceptRequestTest, LenientFields) {
  json j = validReport();
  j["status"] = "200";  // only an integer counts
  j.erase("type");
  j["headers"].erase("response");
  j["message"] = "ok";
  const auto r = WebViewInterceptRequest::fromJson(j);
  // A status of the wrong type reads as absent, whereas a wrong type in url or headers makes
  // fromJson throw.
  EXPECT_EQ(r.status, std::nullopt);
  EXPECT_EQ(r.type, std::nullopt);
  // Without response headers the content type is an empty text, not an error.
  EXPECT_EQ(r.contentType(), "");
  EXPECT_FALSE(r.cacheable());
}

TEST(WebViewInterceptRequestTest, UserIdFromTheAuthorizationValue) {
  // The id is the second comma-separated part and must be an integer as a whole: "token,42,extra"
  // gives 42 but "token,42a" gives 0. In "token,,42" that part is empty, and the third is not
  // tried instead. The twenty-digit number exceeds 64 bits and also gives 0, as does a value that
  // is not text.
  struct Case {
    json authorization;
    std::int64_t expected;
  } cases[] = {
      {"Bearer,42", 42},  {"token,42,extra", 42}, {"token", 0}, {"token,", 0}, {"token,,42", 0},
      {"token,a", 0},     {"token,42a", 0},       {"token,-7", -7}, {"token,+7", 7}, {"", 0},
      {"t,99999999999999999999", 0}, {12345, 0},
  };
  for (const auto& c : cases) {
    json j = validReport();
    // The JSON library reads a list of name and value pairs as an object, so this replaces the
    // request headers with a single entry.
    j["headers"]["request"] = {{"authorization", c.authorization}};
    EXPECT_EQ(WebViewInterceptRequest::fromJson(j).userId(), c.expected) << c.authorization;
  }
  json none = validReport();
  none["headers"]["request"] = json::object();
  EXPECT_EQ(WebViewInterceptRequest::fromJson(none).userId(), 0);
  none["headers"]["request"] = {{"Authorization", "t,5"}};  // the key is exact, lower case
  EXPECT_EQ(WebViewInterceptRequest::fromJson(none).userId(), 0);
}

TEST(WebViewInterceptRequestTest, Cacheability) {
  // The status and the body are JSON values so that null, lists and numbers can be tried. The
  // method must be exactly "GET" and the status 200. With a JSON content type the body may be an
  // object or a text, and "[1]" is such a text, while the real list further down is refused. With
  // text/plain only a text will do.
  struct Case {
    const char* method;
    json status;
    const char* contentType;
    json body;
    bool cacheable;
  } cases[] = {
      {"GET", 200, "application/json", json{{"a", 1}}, true},
      {"GET", 200, "application/json", "[1]", true},
      {"GET", 200, "text/plain", "hello", true},
      {"get", 200, "application/json", json{{"a", 1}}, false},
      {"GET", 304, "application/json", json{{"a", 1}}, false},
      {"GET", nullptr, "application/json", json{{"a", 1}}, false},
      {"GET", 200, "text/html", "<p>", false},
      {"GET", 200, "text/plain", json{{"a", 1}}, false},
      {"GET", 200, "application/json", json::array({1, 2}), false},
      {"GET", 200, "application/json", 5, false},
  };
  for (const auto& c : cases) {
    json j = validReport();
    j["method"] = c.method;
    j["status"] = c.status;
    j["headers"]["response"] = {{"content-type", c.contentType}};
    j["response"] = c.body;
    EXPECT_EQ(WebViewInterceptRequest::fromJson(j).cacheable(), c.cacheable) << j.dump();
  }
}

TEST(WebViewInterceptResponseTest, WritesOnlyTheKeysThatCarrySomething) {
  EXPECT_EQ(WebViewInterceptResponse{}.toJson().dump(), "{}");
  EXPECT_EQ((WebViewInterceptResponse{std::nullopt, std::nullopt, 8000}).toJson().dump(), R"({"timeout":8000})");
  // The empty content type and the timeout of 10 are both left out, while 11 is written just
  // below, so the limit lies directly above 10.
  EXPECT_EQ((WebViewInterceptResponse{std::nullopt, "", 10}).toJson().dump(), "{}");
  EXPECT_EQ((WebViewInterceptResponse{json("body"), "text/plain", 11}).toJson().dump(),
            R"({"response":"body","content_type":"text/plain","timeout":11})");
}

TEST(BridgeRecordsTest, LocalStorageAndDownloadRequests) {
  // Only the key is required: a missing value and a null one both read as an empty text.
  EXPECT_EQ(WebViewHookLocalStorageItem::fromJson(json{{"key", "k"}}).value, "");
  EXPECT_EQ(WebViewHookLocalStorageItem::fromJson(json{{"key", "k"}, {"value", nullptr}}).value, "");
  EXPECT_EQ((WebViewHookLocalStorageItem{"k", "v"}).toJson().dump(), R"({"key":"k","value":"v"})");
  EXPECT_THROW(WebViewHookLocalStorageItem::fromJson(json{{"value", "v"}}), std::runtime_error);
  EXPECT_THROW(WebViewHookLocalStorageItem::fromJson(json::array()), std::runtime_error);

  const WebViewHookDownloadRequest request{std::nullopt, "blob:x", "image/png", std::nullopt};
  // Unset fields are written as null here, whereas the response record above drops them. The keys
  // keep this fixed order and are not sorted.
  EXPECT_EQ(request.toJson().dump(), R"({"filename":null,"url":"blob:x","mimeType":"image/png","base64":null})");
  // Goes through text because the written record keeps its key order, while the json type used in
  // this test sorts its keys.
  const auto back = WebViewHookDownloadRequest::fromJson(json::parse(request.toJson().dump()));
  EXPECT_EQ(back.url, "blob:x");
  EXPECT_EQ(back.mimeType, "image/png");
  EXPECT_THROW(WebViewHookDownloadRequest::fromJson(json{{"url", 1}}), std::runtime_error);
  // The optional base64 field may be null, as in the round trip above, but a number there is
  // refused even when the url is fine.
  EXPECT_THROW(WebViewHookDownloadRequest::fromJson(json{{"url", "blob:x"}, {"base64", 3}}), std::runtime_error);
}

}  // namespace
}  // namespace lorvane

// The home page controller's side of request interception: the time-out
// table, what goes into the response cache, and answering failed requests
// from it, over a real cache store in a temporary directory.
#include <gtest/gtest.h>

#include <exception>
#include <string>
#include <vector>

#include "generated/build_settings.h"
#include "helpers/http_cache_helper.h"
#include "helpers/logger_helper.h"
#include "pages/home/controller.h"
#include "support/http_cache_test_support.h"
#include "support/test_environment.h"
#include "webview/webview_urls.h"

namespace lorvane {
namespace {

using nlohmann::json;

// Sends reports to the controller's intercept handler and checks the reply together with the rows
// in the cache database. The type of a report picks the path: onRequest is answered with a
// time-out, onResponse may write a record and gets no reply, and onError is answered from the
// record under the same key, if there is one. Most tests send a Report and then failed() of it,
// which keeps the fields that form the key. The store is reached through static functions, so
// SetUp opens it, TearDown closes it, and loops that count rows empty it before each case.
const std::string kCdn = "https://cdn.lorvane.localhost:47800";
const std::string kRecents = kCdn + "/content/recents.json";

// A report as the page sends it, with the address normalised as the bridge
// does before the controller sees it.
struct Report {
  // The defaults describe a response that gets cached, so a test changes just the field it is
  // about.
  std::string type = "onResponse";
  std::string method = "GET";
  std::string url = kRecents;
  // Without a value the header is left out of the message, which is how a signed-out user looks.
  std::optional<std::string> authorization;
  json responseHeaders = {{"content-type", "application/json; charset=utf-8"}};
  json status = 200;
  // This is a JSON string holding the text of the body, not a parsed object; tests of parsed
  // bodies assign a map instead.
  json response = R"({"items":[1,2]})";

  // A null field means the key is left out of the message, not sent as null. The address goes
  // through normalizeUrl, so "?b=2&a=1" reaches the controller as "?a=1&b=2".
  WebViewInterceptRequest build() const {
    json message = {{"initiator", "fetch"}, {"type", type}, {"method", method}, {"url", normalizeUrl(url)}};
    json requestHeaders = json::object();
    if (authorization) requestHeaders["authorization"] = *authorization;
    // This assigns the whole "headers" object, so the response headers have to be added after it.
    message["headers"] = {{"request", requestHeaders}};
    if (!responseHeaders.is_null()) message["headers"]["response"] = responseHeaders;
    if (!status.is_null()) message["status"] = status;
    if (!response.is_null()) message["response"] = response;
    return WebViewInterceptRequest::fromJson(message);
  }
};

// Works on a copy and keeps method, address and authorization, so the failure looks for the very
// record its response would have written.
Report failed(Report report) {
  report.type = "onError";
  report.status = nullptr;
  report.responseHeaders = nullptr;
  report.response = nullptr;
  return report;
}

class HomeInterceptTest : public testing::Test {
 protected:
  void SetUp() override { test::await(HttpCacheHelper::init(dir_)); }
  // The store and the error hook belong to the process, not to the fixture; left in place they
  // would carry over into the next test.
  void TearDown() override {
    HttpCacheHelper::resetForTesting();
    setUncaughtAsyncErrorHandler(nullptr);
  }

  std::optional<WebViewInterceptResponse> send(const Report& report) {
    return test::await(controller_.onWebViewInterceptRequest(report.build()));
  }
  // The reply's JSON form, as the page receives it; null for no reply.
  json replyTo(const Report& report) {
    // No reply becomes null rather than {}, so it cannot be mistaken for a reply without fields.
    const auto reply = send(report);
    return reply ? json::parse(reply->toJson().dump()) : json(nullptr);
  }
  // Counts in the database file itself, so records of all users and addresses are included.
  std::int64_t rows() const { return test::cacheRowCount(HttpCacheHelper::databasePath(dir_)); }

  const std::string dir_ = test::freshDirectory(test::testRoot(), "response-cache");
  HomePageController controller_;
};

// The rows are tried in this order: ".txt?" gives 25000, the captcha path 15000, a short-timeout
// domain 2000, and anything else 8000.
TEST_F(HomeInterceptTest, RequestTimeOutIsTheFirstMatchingRowOfTheTable) {
  // The cases below name both domains; a change in the length of the list stops the test here,
  // before they are indexed.
  ASSERT_EQ(settings::kShortTimeoutDomains.size(), 2u);
  const std::string shortDomain(settings::kShortTimeoutDomains[0]);
  const std::string otherShortDomain(settings::kShortTimeoutDomains[1]);
  struct Case {
    std::string url;
    std::int64_t timeout;
  };
  // The second address fits all three special rows and gets 25000, so it fixes the order. Without
  // ".txt?" the third falls to the captcha row and gets 15000.
  const std::vector<Case> cases = {
      {kCdn + "/content/release-notes.txt?v=1.0.0", 25000},
      // ".txt?" wins over the captcha path and over a short-timeout domain.
      {"http://" + shortDomain + "/base/passport/v2/captchas/notes.txt?v=1", 25000},
      // The captcha path wins over a short-timeout domain.
      {"http://" + shortDomain + "/base/passport/v2/captchas?type=login", 15000},
      {kCdn + "/base/passport/v2/captchas", 15000},
      {"http://" + shortDomain + "/base/passport/v2/login/state", 2000},
      {"http://" + otherShortDomain + "/api/v1/user", 2000},
      // A short-timeout domain anywhere in the address counts (substring test).
      {kCdn + "/redirect?to=" + shortDomain, 2000},
      {kRecents, 8000},
      {kCdn + "/content/release-notes.txt", 8000},  // ".txt" without a query
      // The tests are case-sensitive.
      {kCdn + "/content/NOTES.TXT?v=1", 8000},
      {kCdn + "/BASE/passport/v2/captchas", 8000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    Report report;
    report.type = "onRequest";
    report.url = c.url;
    report.status = nullptr;
    report.responseHeaders = nullptr;
    report.response = nullptr;
    // Only the time-out: no body, no content type.
    EXPECT_EQ(replyTo(report), json({{"timeout", c.timeout}}));
  }
}

TEST_F(HomeInterceptTest, RequestPathDoesNoStorageWork) {
  // With the store closed any lookup or write would throw; the time-out
  // still comes back, for a key that has a stored record too.
  Report response;
  ASSERT_EQ(send(response), std::nullopt);
  ASSERT_EQ(rows(), 1);
  HttpCacheHelper::resetForTesting();

  Report request;
  // Status and response headers keep their defaults here, and the reply still holds nothing but
  // the time-out.
  request.type = "onRequest";
  request.response = nullptr;
  const auto reply = send(request);
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(reply->timeout, 8000);
  EXPECT_FALSE(reply->response.has_value());
  EXPECT_FALSE(reply->contentType.has_value());
}

// A response is stored when the method is exactly "GET", the status is the number 200 and the
// lower-case "content-type" key names JSON or plain text. JSON may come as non-empty text or as a
// map, plain text as text. Each rejected row breaks one of these conditions.
TEST_F(HomeInterceptTest, CacheableResponsesAreStoredAndFailuresAnsweredWithBodyAndContentType) {
  struct Case {
    const char* name;
    Report report;
    bool stored;
    std::string body;         // when stored
    std::string contentType;  // when stored
  };
  // Applies one change to a default Report, so each row shows just what differs from the cacheable
  // case.
  const auto with = [](auto change) {
    Report report;
    change(report);
    return report;
  };
  const std::vector<Case> cases = {
      {"JSON text", Report{}, true, R"({"items":[1,2]})", "application/json; charset=utf-8"},
      {"JSON map, type in mixed case with a parameter",
       with([](Report& r) {
         r.responseHeaders = {{"content-type", "Application/JSON; Charset=UTF-8"}};
         // The map is stored as its serialised text, and nlohmann::json sorts object keys, so "n"
         // comes before "tip" in the expected body. The content type is expected in lower case.
         r.response = {{"tip", "Press Tab"}, {"n", 3}};
       }),
       true, R"({"n":3,"tip":"Press Tab"})", "application/json; charset=utf-8"},
      {"plain text", with([](Report& r) {
         r.responseHeaders = {{"content-type", "text/plain; charset=utf-8"}};
         r.response = "What's new";
       }),
       true, "What's new", "text/plain; charset=utf-8"},
      {"method in lower case", with([](Report& r) { r.method = "get"; }), false, "", ""},
      {"POST", with([](Report& r) { r.method = "POST"; }), false, "", ""},
      {"status 304", with([](Report& r) { r.status = 304; }), false, "", ""},
      {"status 201", with([](Report& r) { r.status = 201; }), false, "", ""},
      {"status absent", with([](Report& r) { r.status = nullptr; }), false, "", ""},
      {"status as a text", with([](Report& r) { r.status = "200"; }), false, "", ""},
      {"HTML", with([](Report& r) { r.responseHeaders = {{"content-type", "text/html"}}; }), false, "", ""},
      {"no response headers", with([](Report& r) { r.responseHeaders = nullptr; }), false, "", ""},
      {"content type under another spelling of the key",
       with([](Report& r) { r.responseHeaders = {{"Content-Type", "application/json"}}; }), false, "", ""},
      {"plain text with a map", with([](Report& r) {
         r.responseHeaders = {{"content-type", "text/plain"}};
         r.response = {{"a", 1}};
       }),
       false, "", ""},
      {"JSON list", with([](Report& r) { r.response = json::array({1, 2}); }), false, "", ""},
      {"JSON number", with([](Report& r) { r.response = 7; }), false, "", ""},
      {"empty body", with([](Report& r) { r.response = ""; }), false, "", ""},
      {"empty map", with([](Report& r) { r.response = json::object(); }), true, "{}", "application/json; charset=utf-8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A record left by the previous case would have the same key and would answer this case's
    // failure.
    test::await(HttpCacheHelper::deleteAll());
    // The write happens inside the call: nothing is awaited, nothing replied.
    EXPECT_EQ(send(c.report), std::nullopt);
    EXPECT_EQ(rows(), c.stored ? 1 : 0);

    // The failure keeps the case's own method, so the "get" and "POST" rows look under their own
    // keys and would find a record stored there by mistake.
    const json answer = replyTo(failed(c.report));
    if (c.stored) {
      EXPECT_EQ(answer, json({{"response", c.body}, {"content_type", c.contentType}}));
    } else {
      EXPECT_EQ(answer, nullptr);
    }
  }
}

TEST_F(HomeInterceptTest, LargeResponsesAreStoredAndAFailureIsAnsweredWithTheirText) {
  // Larger than the main loop handles itself: stored by the store's worker.
  std::string text = R"({"title":"\u5927","items":[)";
  while (text.size() < 2 * kLargestCacheValueOnMainLoop) text += R"({"id":12345,"name":"æ topic"},)";
  // The loop leaves a trailing comma after the last item. It is overwritten with the closing
  // bracket, and the brace then completes valid JSON.
  text.back() = ']';
  text += "}";
  const json map = json::parse(text);
  struct Case {
    const char* name;
    json response;
    std::optional<std::string> answered;  // nothing: not stored
  };
  // The last row is one byte above the limit, the smallest size that has to be refused.
  const std::vector<Case> cases = {
      {"JSON text (the fetch path)", text, text},
      {"parsed map (XMLHttpRequest, JSON response type)", map, map.dump()},
      {"text above the bound", std::string(kMaxCachedBodyBytes + 1, 'x'), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::await(HttpCacheHelper::deleteAll());
    Report report;
    report.response = c.response;
    // Rows are not counted after this call, because the worker may still be writing; the failure's
    // answer shows whether the body was stored.
    EXPECT_EQ(send(report), std::nullopt);
    // The failure's lookup comes after the write, however long that takes.
    const json answer = replyTo(failed(report));
    if (c.answered) {
      // value() throws on a null answer, so a missing record fails the test here too.
      EXPECT_EQ(answer.value("response", ""), *c.answered);
      EXPECT_EQ(answer.value("content_type", ""), "application/json; charset=utf-8");
    } else {
      EXPECT_EQ(answer, nullptr);
    }
  }
}

// The user is the second comma-separated field of the authorization header.
// "token,42,1700000000,sig" gives 42, while "token,,42" has an empty second field and gives 0, as
// do a missing header and a field that is not a number.
TEST_F(HomeInterceptTest, EachUserHasTheirOwnEntries) {
  struct Case {
    std::optional<std::string> authorization;
    std::int64_t userId;
  };
  const std::vector<Case> cases = {
      {"token,42", 42},
      {"token,42,1700000000,sig", 42},
      {"token", 0},
      {"token,", 0},
      {"token,,42", 0},
      {"token,a1", 0},
      {std::nullopt, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.authorization.value_or("(no header)"));
    test::await(HttpCacheHelper::deleteAll());
    Report report;
    report.authorization = c.authorization;
    send(report);
    // Looks up the record by the expected user id, without the controller; the row count then
    // shows that it was not also stored under another id.
    EXPECT_TRUE(HttpCacheHelper::get(HttpCacheModel("GET", kRecents, c.userId)).has_value());
    EXPECT_EQ(rows(), 1);
  }

  // One record per user for the same address.
  test::await(HttpCacheHelper::deleteAll());
  Report signedOut;
  signedOut.response = R"({"who":"nobody"})";
  Report user42;
  user42.authorization = "token,42";
  user42.response = R"({"who":42})";
  send(signedOut);
  send(user42);
  // The method and address are the same, so the user alone keeps these two records apart.
  EXPECT_EQ(rows(), 2);
  EXPECT_EQ(replyTo(failed(signedOut)).value("response", ""), R"({"who":"nobody"})");
  EXPECT_EQ(replyTo(failed(user42)).value("response", ""), R"({"who":42})");

  // Nobody gets another user's record.
  Report user7 = user42;
  user7.authorization = "token,7";
  EXPECT_EQ(replyTo(failed(user7)), nullptr);
  // The signed-out record has to go first, or it would answer the failure below and hide a
  // fall-back to user 42's record.
  test::await(HttpCacheHelper::deleteAll());
  send(user42);
  EXPECT_EQ(replyTo(failed(signedOut)), nullptr);
}

// Method, address and user form the key. The order of the parameters, "rnd" and the signing
// parameters play no part in it, while parameter values and letter case do.
TEST_F(HomeInterceptTest, FailureIsAnsweredOnlyForItsOwnKey) {
  Report stored;
  // For the key this counts as "?a=1&b=2"; the second and third cases reach the same record from
  // other spellings.
  stored.url = kCdn + "/content/doc.json?b=2&a=1&rnd=111";
  send(stored);
  ASSERT_EQ(rows(), 1);

  struct Case {
    const char* name;
    std::string url;
    std::string method;
    bool answered;
  };
  const std::vector<Case> cases = {
      {"same address", stored.url, "GET", true},
      {"parameters in another order, another rnd", kCdn + "/content/doc.json?rnd=999&a=1&b=2", "GET", true},
      {"signing parameters added", kCdn + "/content/doc.json?a=1&auth_key=x&Expires=9&b=2", "GET", true},
      {"another parameter value", kCdn + "/content/doc.json?a=1&b=3", "GET", false},
      {"address in another letter case", kCdn + "/content/DOC.json?a=1&b=2", "GET", false},
      {"another method", stored.url, "get", false},
      {"another address", kRecents, "GET", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts from the stored report, so the user stays the same and only the address and method
    // can change the result.
    Report failure = failed(stored);
    failure.url = c.url;
    failure.method = c.method;
    const json answer = replyTo(failure);
    if (c.answered) {
      EXPECT_EQ(answer, json({{"response", R"({"items":[1,2]})"}, {"content_type", "application/json; charset=utf-8"}}));
    } else {
      EXPECT_EQ(answer, nullptr);
    }
  }
  // Addresses differing only in order and "rnd" share one record.
  Report again = stored;
  again.url = kCdn + "/content/doc.json?a=1&rnd=222&b=2";
  again.response = R"({"items":[3]})";
  send(again);
  // The second write replaced the record instead of adding one, and a failure with the old "rnd"
  // now gets the new body.
  EXPECT_EQ(rows(), 1);
  EXPECT_EQ(replyTo(failed(stored)).value("response", ""), R"({"items":[3]})");
}

// The content type is not part of the key, so the plain text overwrites the JSON record, and its
// type is replaced along with the body.
TEST_F(HomeInterceptTest, LaterResponseReplacesTheRecordAndIsWhatAFailureGets) {
  Report first;
  first.response = R"({"v":1})";
  Report second;
  second.responseHeaders = {{"content-type", "text/plain"}};
  second.response = "version two";
  send(first);
  send(second);
  EXPECT_EQ(rows(), 1);
  EXPECT_EQ(replyTo(failed(first)), json({{"response", "version two"}, {"content_type", "text/plain"}}));
}

TEST_F(HomeInterceptTest, OtherReportsGetNoReplyAndChangeNothing) {
  // With a record in place, a report wrongly taken for a failure would get an answer, and one
  // wrongly taken for a response would overwrite the body checked at the end.
  send(Report{});
  ASSERT_EQ(rows(), 1);
  EXPECT_EQ(test::await(controller_.onWebViewInterceptRequest(std::nullopt)), std::nullopt);
  // Types are compared exactly, so "onerror" and "ONREQUEST" are as unknown as "onProgress".
  for (const char* type : {"onProgress", "", "onerror", "ONREQUEST"}) {
    SCOPED_TRACE(type);
    Report report;
    report.type = type;
    report.response = R"({"other":true})";
    EXPECT_EQ(send(report), std::nullopt);
  }
  // Here the "type" key is missing altogether, unlike the empty type in the loop.
  json noType = {{"method", "GET"}, {"url", kRecents}, {"headers", {{"request", json::object()}}}};
  EXPECT_EQ(test::await(controller_.onWebViewInterceptRequest(WebViewInterceptRequest::fromJson(noType))), std::nullopt);
  EXPECT_EQ(rows(), 1);
  EXPECT_EQ(replyTo(failed(Report{})).value("response", ""), R"({"items":[1,2]})");
}

TEST_F(HomeInterceptTest, FailingStoreWriteReachesTheAsyncErrorHookNotThePage) {
  std::vector<std::string> uncaught;
  setUncaughtAsyncErrorHandler([&](std::exception_ptr error) {
    try {
      // An exception_ptr cannot be read directly; it has to be thrown again to get at the message.
      std::rethrow_exception(error);
    } catch (const std::exception& e) {
      uncaught.emplace_back(e.what());
    }
  });
  HttpCacheHelper::resetForTesting();  // every store call now fails
  // The failed write does not throw out of the handler. The page sees the usual absence of a
  // reply, and the hook gets the error once.
  EXPECT_EQ(send(Report{}), std::nullopt);
  ASSERT_EQ(uncaught.size(), 1u);
  EXPECT_NE(uncaught[0].find("not open"), std::string::npos) << uncaught[0];
  // A failing lookup is not caught here: the bridge answers the page with an error.
  EXPECT_THROW(send(failed(Report{})), std::runtime_error);
}

TEST_F(HomeInterceptTest, EveryReportIsLoggedWithTypeInitiatorAndAddress) {
  // The expected lines are logged as warnings, so they still pass this threshold.
  test::await(logger().init(test::testRoot() + "/logs", LogLevel::warning));
  Report request;
  request.type = "onRequest";
  request.url = kCdn + "/content/doc.json?b=2&a=1";
  testing::internal::CaptureStdout();
  send(request);
  // Nothing was stored in this test, so this failure finds no record, yet it is logged all the
  // same.
  send(failed(Report{}));
  const std::string console = testing::internal::GetCapturedStdout();
  // The logger is shared by the process and writes under the test folder, so it is reset before
  // the test ends.
  logger().resetForTesting();
  // The request was given "?b=2&a=1"; the log shows the normalised address, with the parameters
  // sorted.
  EXPECT_NE(console.find("[WARNING] onWebViewInterceptRequest: onRequest : fetch => " + kCdn +
                         "/content/doc.json?a=1&b=2\n"),
            std::string::npos)
      << console;
  EXPECT_NE(console.find("[WARNING] onWebViewInterceptRequest: onError : fetch => " + kRecents + "\n"),
            std::string::npos)
      << console;
}

}  // namespace
}  // namespace lorvane

// The HTTP client against a real server on the loopback interface.
#include "platform/http_client.h"

#include <gtest/gtest.h>

#include <chrono>

#include "fake_peer.h"
#include "platform/main_loop.h"
#include "support/test_environment.h"

namespace lorvane {
namespace {

using namespace std::chrono_literals;

// GoogleTest builds a new fixture for each test, so every test of this class has a peer of its own
// and sees only its own requests. The tests further down that use plain TEST need no server.
class HttpClientTest : public testing::Test {
 protected:
  test::FakePeer peer;
};

TEST_F(HttpClientTest, SendsMethodQueryHeadersAndBodyAsGiven) {
  peer.answer("/echo", test::FakePeer::json(R"({"ok":true})"));
  HttpRequest request;
  request.method = "POST";
  request.url = peer.baseUrl() + "/echo?fixed=1";
  // The address already has a query, so these pairs must be joined to it with "&" and not with a
  // second "?". The second value holds characters that would break the query apart if they were
  // sent as they are.
  request.query = {{"product_id", "343"}, {"note", "a b&c=d/é"}};
  request.headers = {{"content-type", "application/json; charset=utf-8"}, {"X-Encrypt", "1,k,abc"}};
  request.body = R"({"state":"s"})";

  const HttpResponse response = test::await(HttpClient::send(request));
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.body, R"({"ok":true})");
  // json() returns an optional, so it has to be checked before the next line dereferences it.
  ASSERT_TRUE(response.json());
  EXPECT_EQ((*response.json())["ok"], true);

  ASSERT_EQ(peer.requests.size(), 1u);
  const test::RecordedRequest& seen = peer.requests[0];
  EXPECT_EQ(seen.method, "POST");
  // In the value of note the space becomes %20, "&" %26, "=" %3D and "/" %2F, while "é" is two
  // bytes in UTF-8 and so gives %C3%A9. The order of the pairs is kept.
  EXPECT_EQ(seen.query, "fixed=1&product_id=343&note=a%20b%26c%3Dd%2F%C3%A9");
  EXPECT_EQ(seen.header("content-type"), "application/json; charset=utf-8");
  // The request sets no length itself. The body {"state":"s"} is 13 bytes long.
  EXPECT_EQ(seen.header("content-length"), "13");
  EXPECT_EQ(seen.header("x-encrypt"), "1,k,abc");
  EXPECT_EQ(seen.body, R"({"state":"s"})");
  // No user agent of the client's own.
  EXPECT_FALSE(seen.hasHeader("user-agent"));
}

TEST_F(HttpClientTest, SucceedsOnlyForStatusesOfTheTwoHundreds) {
  // An empty reason expects the standard phrase for the status, such as "Not Found" for 404. The
  // 503 row has a phrase of its own, which must reach the error message unchanged.
  struct Case {
    unsigned status;
    std::string reason;
    bool succeeds;
    std::string message;
  };
  // The rows take both ends of the accepted range, 200 and 299, and 304 shows that a
  // redirect-class status counts as a failure too.
  for (const Case& c : std::vector<Case>{{200, "", true, ""},
                                         {204, "", true, ""},
                                         {299, "Fine", true, ""},
                                         {404, "", false, "Not Found"},
                                         {500, "", false, "Internal Server Error"},
                                         {503, "Down For Maintenance", false, "Down For Maintenance"},
                                         {304, "", false, "Not Modified"}}) {
    SCOPED_TRACE(c.status);
    test::CannedAnswer answer = test::FakePeer::json("{}", c.status);
    answer.reason = c.reason;
    peer.answer("/status", answer);
    HttpRequest request;
    request.url = peer.baseUrl() + "/status";
    if (c.succeeds) {
      EXPECT_EQ(test::await(HttpClient::send(request)).status, static_cast<int>(c.status));
    } else {
      try {
        test::await(HttpClient::send(request));
        ADD_FAILURE() << "no error";
      } catch (const HttpError& error) {
        EXPECT_EQ(error.what(), c.message);
        EXPECT_EQ(error.status(), static_cast<int>(c.status));
      }
      // fetch hands over the same answer without judging it.
      EXPECT_EQ(test::await(HttpClient::fetch(request)).status, static_cast<int>(c.status));
    }
  }
}

TEST_F(HttpClientTest, APeerThatNeverAnswersEndsTheCallAtTheLimitWhileTheLoopRuns) {
  test::CannedAnswer silent;
  silent.never = true;
  peer.answer("/silent", silent);
  HttpRequest request;
  request.url = peer.baseUrl() + "/silent";
  // This limit is far shorter than the 3000 ms given to await below, so the client's own timeout
  // has to end the call, not the test helper's.
  request.timeout = 300ms;

  int ticks = 0;
  // GLib takes a plain function pointer, so the lambda cannot capture anything and the counter
  // travels as the data pointer.
  const guint ticker = g_timeout_add(20, [](gpointer data) -> gboolean {
    ++*static_cast<int*>(data);
    return G_SOURCE_CONTINUE;
  }, &ticks);
  const auto started = std::chrono::steady_clock::now();
  try {
    test::await(HttpClient::send(request), 3000ms);
    ADD_FAILURE() << "no error";
  } catch (const HttpError& error) {
    // Status 0 marks a failure in which no HTTP answer arrived.
    EXPECT_EQ(error.status(), 0);
    EXPECT_NE(std::string(error.what()).find("timed out"), std::string::npos) << error.what();
  }
  const auto elapsed = std::chrono::steady_clock::now() - started;
  // The timer holds a pointer to the local counter, so it must be removed before this function
  // returns.
  g_source_remove(ticker);
  // The lower bound leaves 10 ms for timer rounding. At one tick per 20 ms, 300 ms give about 15
  // ticks, so asking for more than 5 tolerates a slow machine.
  EXPECT_GE(elapsed, 290ms);
  EXPECT_LT(elapsed, 2000ms);
  EXPECT_GT(ticks, 5);  // the main loop kept serving its other sources
}

TEST_F(HttpClientTest, NoAnswerAtAllFailsWithTheTransportsText) {
  // A port nobody listens on: bind one, then let it go.
  std::string url;
  {
    test::FakePeer gone;
    url = gone.baseUrl() + "/x";
  }
  HttpRequest request;
  request.url = url;
  try {
    test::await(HttpClient::fetch(request));
    ADD_FAILURE() << "no error";
  } catch (const HttpError& error) {
    EXPECT_EQ(error.status(), 0);
    // The wording comes from the transport, so only its presence is checked.
    EXPECT_FALSE(std::string(error.what()).empty());
  }
}

TEST_F(HttpClientTest, RefusesWhatCannotTravelBeforeSendingAnything) {
  struct Case {
    std::string name;
    HttpRequest request;
  };
  HttpRequest lineBreak;
  lineBreak.url = peer.baseUrl() + "/x";
  // The CR LF would end the header line, and the rest would travel as a separate header.
  lineBreak.headers = {{"Authorization", "Bearer a\r\nX-Injected: 1"}};
  HttpRequest notHttp;
  notHttp.url = "file:///etc/passwd";
  HttpRequest garbage;
  // Two things are wrong here: a space in the host, and a port above the highest possible one,
  // 65535.
  garbage.url = "http://exa mple.com:99999/";
  for (const Case& c : std::vector<Case>{{"line break in a header", lineBreak},
                                         {"not an HTTP address", notHttp},
                                         {"not an address", garbage}}) {
    SCOPED_TRACE(c.name);
    EXPECT_THROW(test::await(HttpClient::fetch(c.request)), HttpError);
  }
  // The request with the line break is addressed to this live peer, so an empty list shows that it
  // was refused before it was sent.
  EXPECT_TRUE(peer.requests.empty());
}

TEST(HttpResponseTest, ReadsTheBodyAsJsonOnlyWhenItsTypeSaysSo) {
  struct Case {
    std::string contentType;
    std::string body;
    // "nothing" means an empty optional without an exception, which is kept apart from "error",
    // where json() throws.
    enum { nothing, value, error } outcome;
  };
  // An empty body gives nothing, whether the type is JSON or text. Otherwise the type decides
  // first: {"a":1} sent as text/plain is an error although it would parse. Letter case does not
  // matter in the type, and a +json suffix counts. Nesting is accepted up to 256 levels and
  // refused from 257.
  for (const Case& c : std::vector<Case>{{"application/json; charset=utf-8", R"({"a":1})", Case::value},
                                         {"Application/JSON", "[1]", Case::value},
                                         {"application/problem+json", "{}", Case::value},
                                         {"application/json", "", Case::nothing},
                                         {"text/plain", "", Case::nothing},
                                         {"application/json", "{not json", Case::error},
                                         {"text/html", "<html>portal</html>", Case::error},
                                         {"text/plain", R"({"a":1})", Case::error},
                                         {"", R"({"a":1})", Case::error},
                                         // Nesting of no answer of the service; copying such a value
                                         // would exhaust the stack, one frame per level.
                                         {"application/json", std::string(256, '[') + std::string(256, ']'), Case::value},
                                         {"application/json", std::string(257, '[') + std::string(257, ']'), Case::error},
                                         {"application/json", R"({"data":)" + std::string(100000, '[') +
                                                                  std::string(100000, ']') + "}", Case::error}}) {
    // The body is cut to 80 characters because one of them is over 200000 long.
    SCOPED_TRACE(c.contentType + " | " + c.body.substr(0, 80));
    HttpResponse response;
    response.status = 200;
    // An empty type in the table means that the header is missing altogether, not that it is sent
    // empty.
    if (!c.contentType.empty()) response.headers = {{"Content-Type", c.contentType}};
    response.body = c.body;
    switch (c.outcome) {
      case Case::nothing: EXPECT_FALSE(response.json().has_value()); break;
      case Case::value: EXPECT_TRUE(response.json().has_value()); break;
      case Case::error: EXPECT_THROW(response.json(), HttpBodyError); break;
    }
  }
}

TEST(HttpClientQueryTest, AppendsParametersBeforeAnyFragment) {
  // Without parameters the address stays as it is, with no trailing "?".
  EXPECT_EQ(HttpClient::withQuery("http://h/p", {}), "http://h/p");
  EXPECT_EQ(HttpClient::withQuery("http://h/p", {{"a", "1"}, {"b", "x y"}}), "http://h/p?a=1&b=x%20y");
  // The existing query makes the joiner "&", and the pair goes in front of "#top", since a
  // fragment is not sent to the server. The plus sign is escaped because many servers read a bare
  // one as a space.
  EXPECT_EQ(HttpClient::withQuery("http://h/p?z=0#top", {{"a", "+"}}), "http://h/p?z=0&a=%2B#top");
}

}  // namespace
}  // namespace lorvane

// The injected page scripts in the real web engine: the page bridge, request
// interception on the service's pages (fetch and XMLHttpRequest), the page
// functions the native side calls, and the print-entry removal.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "generated/assets.h"
#include "generated/build_settings.h"
#include "support/expect_nothing_within.h"
#include "support/test_environment.h"
#include "support/webview_harness.h"

namespace lorvane {
namespace {

using json = nlohmann::json;
using namespace std::chrono_literals;
using test::PageResponse;

// Pages open on this host unless a test names another. The tests expect the scripts to wrap fetch
// and XMLHttpRequest here and to leave both native on kOtherHost.
const std::string kServiceHost = "www.lorvane.localhost";
const std::string kOtherHost = "other.localhost";
// Expected both when the page function gets no argument and when it gets an empty message.
const std::string kDefaultMicrophoneMessage = "You need to allow microphone permission to use this feature.";

// An address on the service CDN, as the page scripts recognise it.
std::string cdnUrl(const std::string& path) {
  // The path is joined on directly, so it has to bring its own leading slash. An empty path gives
  // the bare origin, which the interception filter is expected to turn down.
  return std::string(settings::kServiceScheme) + "://" + std::string(settings::kCdnDomain) + path;
}

// Replaces every "CDN" in a script by the quoted CDN address of `path`.
std::string withCdn(std::string script, const std::string& path = "/data.json") {
  // Dumping the address as JSON gives a quoted, escaped string that is also a JavaScript literal,
  // so scripts write the placeholder without quotes: fetch(CDN) becomes fetch("...").
  const std::string quoted = json(cdnUrl(path)).dump();
  // The search goes on behind the inserted text. Starting again at the same place could match
  // inside the address itself and loop without end.
  for (auto at = script.find("CDN"); at != std::string::npos; at = script.find("CDN", at + quoted.size())) {
    script.replace(at, 3, quoted);
  }
  return script;
}

// The body goes out exactly as written, spacing included. Tests rely on that to tell the network's
// own text from JSON that was parsed and written again.
PageResponse jsonResponse(std::string body, std::chrono::milliseconds delay = 0ms) {
  return PageResponse{.status = 200, .contentType = "application/json", .body = std::move(body), .delay = delay};
}

// Answers each intercept message by its "type"; other messages get null.
test::WebViewHarness::ReplyFunction replyByType(json onRequest, json onResponse, json onError) {
  // The replies are captured by copy because the returned function is called long after this one's
  // arguments are gone.
  return [=](const test::BridgeMessage& message) -> json {
    if (message.handler != "flutterInterceptRequest") return nullptr;
    // A message without a type reads as an empty string and falls through to the null reply. A
    // message without arguments makes at(0) throw.
    const std::string type = message.arguments.at(0).value("type", "");
    if (type == "onRequest") return onRequest;
    if (type == "onResponse") return onResponse;
    if (type == "onError") return onError;
    return nullptr;
  };
}

// Resolves with what the page saw of a fetch call: status, content type and
// body, or the error it failed with.
std::string fetchSummary(const std::string& call) {
  // The text is the body of an async function, since it uses await and return, so it goes to
  // callAsync and not to evaluate. On success the time includes reading the body. An error is kept
  // twice: as its full string, for example "AbortError: Fetch is aborted", and by name, for tests
  // where the engine's wording may vary.
  return "const started = performance.now();\n"
         "try {\n"
         "  const r = await " + call + ";\n"
         "  return {status: r.status, type: r.headers.get('content-type'), body: await r.text(),\n"
         "          ms: performance.now() - started};\n"
         "} catch (e) {\n"
         "  return {error: String(e), name: (e && e.name) || null, ms: performance.now() - started};\n"
         "}\n";
}

// Resolves with what the page saw of an XMLHttpRequest.
std::string xhrSummary(const std::string& method, const std::string& url, int pageTimeout = 0) {
  // Like fetchSummary, this is an async function body. The promise settles with whichever event
  // comes first, so the event name tells a load from a time-out or an error. A pageTimeout of 0
  // becomes "if (0)", which leaves the request's own time-out unset. The X-Trace header is there
  // to be found again in the reported request headers.
  return "return await new Promise((resolve) => {\n"
         "  const xhr = new XMLHttpRequest();\n"
         "  xhr.open(" + json(method).dump() + ", " + json(url).dump() + ");\n"
         "  xhr.setRequestHeader('X-Trace', '7');\n"
         "  if (" + std::to_string(pageTimeout) + ") xhr.timeout = " + std::to_string(pageTimeout) + ";\n"
         "  xhr.onload = () => resolve({event: 'load', status: xhr.status, body: xhr.responseText,\n"
         "                             type: xhr.getResponseHeader('content-type')});\n"
         "  xhr.ontimeout = () => resolve({event: 'timeout', status: xhr.status});\n"
         "  xhr.onerror = () => resolve({event: 'error', status: xhr.status});\n"
         "  xhr.send();\n"
         "});\n";
}

// ---------------------------------------------------------------------------
// The embedded texts
// ---------------------------------------------------------------------------

TEST(PageScriptAssetsTest, AjaxHookIsTheMinifiedDistributionBehindTwoSourceLines) {
  // Cutting the data directory at its last "/tests/data" leaves the source root, under which the
  // npm package has to be installed. Without it the file reads as empty and the test stops at the
  // assertion below.
  std::string sourceDir = LORVANE_TEST_DATA_DIR;
  sourceDir.erase(sourceDir.rfind("/tests/data"));
  const std::string dist = test::readFile(sourceDir + "/node_modules/ajax-hook/dist/ajaxhook.min.js");
  ASSERT_FALSE(dist.empty());
  const std::string_view text = assets::scripts::ajaxHook;

  // The embedded text is expected to be two comment lines followed by the library. The second line
  // break therefore marks where the library begins.
  const auto firstEnd = text.find('\n');
  const auto secondEnd = text.find('\n', firstEnd + 1);
  ASSERT_NE(secondEnd, std::string_view::npos);
  const std::string header(text.substr(0, secondEnd + 1));
  for (const char* expected : {"// ", "ajax-hook", "3.0.3", "MIT", "npm"}) {
    EXPECT_NE(header.find(expected), std::string::npos) << expected << " missing from:\n" << header;
  }
  // The second line has to be a comment too, or it would run as code ahead of the library.
  EXPECT_EQ(text.substr(firstEnd + 1, 3), "// ");

  // The file itself, byte for byte, ending in a line break so that the
  // document-start script after it does not start inside its last comment.
  std::string body(text.substr(secondEnd + 1));
  ASSERT_EQ(body.back(), '\n');
  // A line break is taken off only when the distributed file has none at its end, because then it
  // was added on embedding. If the file brings its own, the two texts are compared as they are.
  if (dist.back() != '\n') body.pop_back();
  EXPECT_EQ(body, dist);
}

TEST(PageScriptAssetsTest, DocumentStartFollowsTheLibraryAndCarriesTheCdnDomain) {
  using namespace assets::scripts;
  // The order is part of the check: the library comes first, then the document-start script, with
  // nothing between them.
  EXPECT_EQ(documentStartSource, std::string(ajaxHook) + std::string(documentStart));
  // The domain is looked for with its single quotes, as a complete JavaScript string and not as
  // part of a longer one.
  EXPECT_NE(documentStart.find("'" + std::string(settings::kCdnDomain) + "'"), std::string_view::npos);
  // No placeholder with this prefix may be left in the finished script.
  EXPECT_EQ(documentStart.find("@LORVANE_"), std::string_view::npos);
  EXPECT_EQ(documentEnd, "console.log('#### UserScript AT_DOCUMENT_END ####');\n");
  // Each text can go to a C interface as it is.
  for (std::string_view text : {ajaxHook, documentStart, documentEnd, documentStartSource}) {
    // This reads one character past the end of the view, which is allowed only while the view
    // covers text that is stored with a terminating null.
    EXPECT_EQ(text.data()[text.size()], '\0');
    // A null inside the text would make a C reader stop early and drop the rest of the script.
    EXPECT_EQ(text.find('\0'), std::string_view::npos);
  }
}

// ---------------------------------------------------------------------------
// In the engine
// ---------------------------------------------------------------------------

class PageScriptsTest : public testing::Test {
 protected:
  PageScriptsTest() = default;
  // For derived fixtures that need other harness options, such as the page clock.
  explicit PageScriptsTest(test::WebViewHarness::Options options) : web(std::move(options)) {}

  void SetUp() override {
    // Routes are given by path alone, and the tests reach /data.json through the service, CDN and
    // API hosts alike. The two slow answers are sized for the time-outs under test: 2 s is well
    // beyond a 300 ms time-out, and 5 s is beyond the 3 s that apply when the reply sets none.
    server.route("/page", PageResponse{.body = test::htmlPage()});
    server.route("/data.json", jsonResponse(R"({ "items": [1, 2], "name" : "x" })"));
    server.route("/slow.json", jsonResponse(R"({"late": true})", 2000ms));
    server.route("/slower.json", jsonResponse(R"({"late": true})", 5000ms));
    server.route("/words.txt", PageResponse{.contentType = "text/plain", .body = "plain words"});
  }

  // A test that sets a reply does so before calling this, so that the reply is in place when the
  // page starts.
  void open(const std::string& host = kServiceHost, const std::string& path = "/page") {
    web.load(server.url(host, path));
  }

  // The intercept messages received so far (each call's one argument).
  std::vector<json> intercepts() {
    // The messages keep their order of arrival. Tests read the first as the request report and the
    // second as the response or error report.
    std::vector<json> found;
    for (const json& arguments : web.argumentsOf("flutterInterceptRequest")) found.push_back(arguments.at(0));
    return found;
  }

  // Members are destroyed in reverse order, so the web view goes before the server that its pages
  // may still be loading from.
  test::PageServer server;
  test::WebViewHarness web;
};

TEST_F(PageScriptsTest, PageGainsOnlyTheBridgeTheLibraryAndThePageFunctions) {
  open();
  // A frame gets no scripts: its window is the page's world without them.
  const json added = web.evaluate(R"((() => {
    const frame = document.createElement('iframe');
    document.body.appendChild(frame);
    const plain = new Set(Object.getOwnPropertyNames(frame.contentWindow));
    return Object.getOwnPropertyNames(window).filter((name) => !plain.has(name) && !/^\d+$/.test(name)).sort();
  })())");
  // The names are what the page's window has beyond the bare frame's, in sorted order. Numeric
  // names are filtered out because adding the frame itself gives the window a property "0". A new
  // global in the scripts has to be added here in its sorted place.
  EXPECT_EQ(added, json({"ah", "flutterCanInterceptRequest", "flutterDownloadBob", "flutterGetLocalStorages",
                         "flutterInterceptAjax", "flutterInterceptFetch",
                         "flutterMicrophonePermissionDeniedNotification", "flutterRemovePrintButton",
                         "flutterSetLocalStorages", "lorvaneBridge"}));
  EXPECT_EQ(web.evaluate("typeof ah.proxy"), "function");
}

TEST_F(PageScriptsTest, BridgePassesArgumentsThroughJsonAndResolvesWithTheReply) {
  // The echo shows what reached the native side, while the throw for one handler gives the test a
  // refusal that comes from native code.
  web.setReply([](const test::BridgeMessage& message) -> json {
    if (message.handler == "flutterDownloadBob") throw std::runtime_error("refused by the native side");
    return {{"echo", message.arguments}};
  });
  open();

  const json reply = web.callAsync(
      "return await lorvaneBridge.callHandler('flutterInterceptRequest', {a: 1, gone: undefined, list: [undefined]}, "
      "'two');");
  // The arguments follow the rules of JSON: a member that is undefined disappears, and an
  // undefined array element becomes null. So {a: 1, gone: undefined, list: [undefined]} arrives as
  // {"a": 1, "list": [null]}.
  const json sent = json::array({{{"a", 1}, {"list", {nullptr}}}, "two"});
  EXPECT_EQ(reply, json({{"echo", sent}}));
  ASSERT_EQ(web.messages().size(), 1u);
  EXPECT_EQ(web.messages()[0].handler, "flutterInterceptRequest");
  EXPECT_EQ(web.messages()[0].arguments, sent);

  // There are two ways to fail: a handler that exists but throws, and a name that nobody
  // registered. In both the page's promise has to reject and not stay pending.
  for (const char* handler : {"flutterDownloadBob", "noSuchHandler"}) {
    SCOPED_TRACE(handler);
    const json outcome = web.callAsync(std::string("try { await lorvaneBridge.callHandler('") + handler +
                                       "', 1); return 'resolved'; } catch (e) { return 'rejected: ' + e; }");
    // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(outcome.get<std::string>().rfind("rejected: ", 0), 0u) << outcome;
  }
}

TEST(PageBridgeTest, ReachesHandlersRegisteredAfterThePageStarted) {
  test::PageServer server;
  server.route("/page", PageResponse{.body = test::htmlPage()});
  // The harness is built here, and not taken from the fixture, because the test has to start with
  // no handlers at all.
  test::WebViewHarness web(test::WebViewHarness::Options{.handlers = {}});
  web.setReply([](const test::BridgeMessage&) -> json { return "answered"; });
  web.load(server.url(kServiceHost, "/page"));

  const std::string call =
      "try { return await lorvaneBridge.callHandler('flutterInterceptRequest', {}); } "
      "catch (e) { return 'rejected: ' + e; }";
  // The call is refused by name, before any message reaches the reply function; the count at the
  // end of the test confirms it.
  EXPECT_EQ(web.callAsync(call), "rejected: Error: No bridge handler named flutterInterceptRequest");
  // The page is not loaded again, so the second call works only if the bridge looks handlers up at
  // the time of the call.
  web.addHandler("flutterInterceptRequest");
  EXPECT_EQ(web.callAsync(call), "answered");
  // One message for two calls: the refused one left no trace on the native side.
  EXPECT_EQ(web.messages().size(), 1u);
}

TEST_F(PageScriptsTest, InterceptsGetRequestsToTheCdnOnly) {
  open();
  const std::string domain(settings::kCdnDomain);
  // The method is compared without regard to case, and an empty one does not count as GET. The
  // address has to contain the domain followed by a slash somewhere after its start, so even a
  // service address with the domain in its query matches. The bare origin has no such slash, a
  // text that begins with the domain has nothing before it, and blob addresses are left out
  // although they contain both.
  struct Case {
    std::string method;
    std::string address;  // a JavaScript expression
    bool intercepted;
  } cases[] = {
      {"'GET'", json(cdnUrl("/data.json")).dump(), true},
      {"'get'", json(cdnUrl("/data.json")).dump(), true},
      {"'GET'", "new URL(" + json(cdnUrl("/data.json")).dump() + ")", true},
      {"'GET'", json("http://www.lorvane.localhost:47800/?next=" + domain + "/x").dump(), true},
      {"'POST'", json(cdnUrl("/data.json")).dump(), false},
      {"''", json(cdnUrl("/data.json")).dump(), false},
      {"'GET'", json("blob:" + cdnUrl("/0f1e2d3c")).dump(), false},
      {"'GET'", json(domain + "/data.json").dump(), false},
      {"'GET'", json(cdnUrl("")).dump(), false},
      {"'GET'", json("http://www.lorvane.localhost:47800/data.json").dump(), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method + " " + c.address);
    // The address goes in as an expression, which lets one case hand over a URL object in place of
    // a string.
    EXPECT_EQ(web.evaluate("flutterCanInterceptRequest(" + c.method + ", " + c.address + ")"), c.intercepted);
  }
}

TEST_F(PageScriptsTest, FetchGetOnTheCdnReportsTheRequestAndTheResponse) {
  open();
  // The method is spelled out because a fetch that leaves it to the default is not intercepted.
  const json seen = web.callAsync(withCdn(fetchSummary("fetch(CDN, {method: 'GET', headers: {'X-Trace': '7'}})")));
  // The page gets the network's response untouched.
  EXPECT_EQ(seen["status"], 200);
  EXPECT_EQ(seen["body"], R"({ "items": [1, 2], "name" : "x" })");

  // The page's fetch may resolve before the response report has arrived, so the test waits for it.
  // The error tests need no such wait, as there the page's result depends on the native reply.
  ASSERT_TRUE(web.waitForMessages(2));
  const std::vector<json> messages = intercepts();
  ASSERT_EQ(messages.size(), 2u);
  const std::string url = cdnUrl("/data.json");
  // The whole message is compared, so an additional field in the request report fails the test as
  // well.
  EXPECT_EQ(messages[0], json({{"initiator", "fetch"},
                               {"type", "onRequest"},
                               {"method", "GET"},
                               {"url", url},
                               {"headers", {{"request", {{"X-Trace", "7"}}}}}}));
  const json& response = messages[1];
  EXPECT_EQ(response["initiator"], "fetch");
  EXPECT_EQ(response["type"], "onResponse");
  EXPECT_EQ(response["method"], "GET");
  EXPECT_EQ(response["url"], url);
  EXPECT_EQ(response["status"], 200);
  EXPECT_EQ(response["headers"]["request"], json({{"X-Trace", "7"}}));
  EXPECT_EQ(response["headers"]["response"]["content-type"], "application/json");
  // The body parsed and written back as JSON text.
  EXPECT_EQ(response["response"], R"({"items":[1,2],"name":"x"})");
  // A message text belongs to error reports.
  EXPECT_FALSE(response.contains("message"));
}

TEST_F(PageScriptsTest, FetchIsInterceptedOnlyForCdnGetsThatNameTheMethod) {
  open();
  // Headers are reported when they come as a plain object or a Map. With a Headers object, or with
  // headers inside a Request, the report carries an empty object. A Request counts as naming its
  // method because it has one, GET, even when none was given.
  struct Case {
    const char* what;
    std::string call;
    bool intercepted;
    json requestHeaders;
    bool loads = true;
  } cases[] = {
      {"object headers", "fetch(CDN, {method: 'GET', headers: {'X-Trace': '7'}})", true, {{"X-Trace", "7"}}},
      {"Map headers, lower-case method", "fetch(CDN, {method: 'get', headers: new Map([['X-Trace', '7']])})", true,
       {{"X-Trace", "7"}}},
      {"Headers object", "fetch(CDN, {method: 'GET', headers: new Headers({'X-Trace': '7'})})", true, json::object()},
      {"Request object", "fetch(new Request(CDN, {headers: {'X-Trace': '7'}}))", true, json::object()},
      {"URL object", "fetch(new URL(CDN), {method: 'GET'})", true, json::object()},
      {"plain address", "fetch(CDN)", false, {}},
      {"options without a method", "fetch(CDN, {headers: {'X-Trace': '7'}})", false, {}},
      {"POST", "fetch(CDN, {method: 'POST', body: '{}'})", false, {}},
      {"blob address", "fetch(URL.createObjectURL(new Blob(['{}'])), {method: 'GET'})", false, {}},
      // Read as an address of the scheme "cdn.lorvane.localhost", which the
      // engine refuses: the page's own fetch decided that.
      {"address starting with the domain",
       "fetch(" + json(std::string(settings::kCdnDomain) + "/data.json").dump() + ", {method: 'GET'})", false, {},
       false},
      {"another host", "fetch('http://api.lorvane.localhost:47800/data.json', {method: 'GET'})", false, {}},
  };
  // All cases share one loaded page, so the messages are cleared before each call to keep the
  // counts apart.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    web.clearMessages();
    const json seen = web.callAsync(withCdn(fetchSummary(c.call)));
    // This catches an interception that breaks a call as well as one that lets a refused address
    // through.
    EXPECT_EQ(seen.contains("error"), !c.loads) << seen;
    if (c.intercepted) {
      ASSERT_TRUE(web.waitForMessages(2));
      const std::vector<json> messages = intercepts();
      EXPECT_EQ(messages[0]["type"], "onRequest");
      EXPECT_EQ(messages[0]["url"], cdnUrl("/data.json"));
      EXPECT_EQ(messages[0]["headers"]["request"], c.requestHeaders);
      EXPECT_EQ(messages[1]["type"], "onResponse");
    } else {
      // An unwanted report could arrive after the fetch has settled, so its absence is watched for
      // a while and not checked just once.
      test::expectNothingWithin(300ms, [&] { return !web.messages().empty(); }, "the call was intercepted");
      EXPECT_TRUE(web.messages().empty());
    }
  }
}

TEST_F(PageScriptsTest, FetchAbortsAtTheReplyTimeOutAndIsAnsweredFromTheReply) {
  struct Case {
    const char* what;
    json onError;
    json expected;  // what the page sees
  } cases[] = {
      {"object body",
       {{"response", {{"cached", true}}}},
       {{"status", 200}, {"type", "application/json"}, {"body", R"({"cached":true})"}}},
      {"text body with its type",
       {{"response", "from the cache"}, {"content_type", "text/plain"}},
       {{"status", 200}, {"type", "text/plain"}, {"body", "from the cache"}}},
      {"no response", nullptr, {{"error", "AbortError: Fetch is aborted"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    web.clearMessages();
    // The 300 ms come with the reply to the request report, and the fallback answer with the reply
    // to the error report. The response reply is null because the request is aborted before there
    // is a response.
    web.setReply(replyByType({{"timeout", 300}}, nullptr, c.onError));
    open();
    json seen = web.callAsync(withCdn(fetchSummary("fetch(CDN, {method: 'GET'})"), "/slow.json"));
    // Aborted at the reply's 300 ms, long before the server's 2 s.
    EXPECT_LT(seen["ms"].get<double>(), 1500) << seen;
    // The duration differs from run to run, and the name is present only on failure, where the
    // error text already contains it. Without both, the rest can be compared exactly.
    seen.erase("ms");
    seen.erase("name");
    EXPECT_EQ(seen, c.expected);

    // Both reports are already here: the page's fetch could not settle before the error report was
    // answered, since that answer decides between a response and an error.
    const std::vector<json> messages = intercepts();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[1]["type"], "onError");
    EXPECT_EQ(messages[1]["initiator"], "fetch");
    EXPECT_EQ(messages[1]["url"], cdnUrl("/slow.json"));
    // There are request headers alone, since the abort came before any response headers.
    EXPECT_EQ(messages[1]["headers"], json({{"request", json::object()}}));
    EXPECT_EQ(messages[1]["message"], "Fetch is aborted");
    EXPECT_FALSE(messages[1].contains("status"));
    EXPECT_FALSE(messages[1].contains("response"));
  }
}

TEST_F(PageScriptsTest, FetchWithoutATimeOutInTheReplyAbortsAfterThreeSeconds) {
  open();
  const json seen = web.callAsync(withCdn(fetchSummary("fetch(CDN, {method: 'GET'})"), "/slower.json"));
  EXPECT_TRUE(seen.contains("error")) << seen;
  // The lower bound leaves 100 ms for timer inaccuracy. The upper one stays below the server's 5
  // s, so a fetch that simply waited for the answer would fail here.
  EXPECT_GE(seen["ms"].get<double>(), 2900);
  EXPECT_LT(seen["ms"].get<double>(), 4500);
  const std::vector<json> messages = intercepts();
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[1]["type"], "onError");
}

TEST_F(PageScriptsTest, FetchOfABodyThatIsNotJsonTakesTheErrorPath) {
  struct Case {
    const char* what;
    json onError;
    json expected;
  } cases[] = {
      {"answered by the reply",
       {{"response", "kept words"}, {"content_type", "text/plain"}},
       {{"status", 200}, {"type", "text/plain"}, {"body", "kept words"}}},
      {"no response in the reply", nullptr, {{"name", "SyntaxError"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    web.clearMessages();
    // The null reply to the request report sets no time-out and no response. The request therefore
    // goes through, and the failure comes from parsing "plain words" as JSON.
    web.setReply(replyByType(nullptr, nullptr, c.onError));
    open();
    json seen = web.callAsync(withCdn(fetchSummary("fetch(CDN, {method: 'GET'})"), "/words.txt"));
    seen.erase("ms");
    // The wording of a parse error belongs to the engine, so only the name is compared. When the
    // reply answered the call there is no error member, and erasing it does nothing.
    seen.erase("error");
    EXPECT_EQ(seen, c.expected);

    const std::vector<json> messages = intercepts();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0]["type"], "onRequest");
    EXPECT_EQ(messages[1]["type"], "onError");
    // Again the engine's words, so it is enough that there are some.
    EXPECT_FALSE(messages[1].value("message", "").empty()) << messages[1];
  }
}

TEST_F(PageScriptsTest, FetchFailsWhenTheRequestReportFails) {
  // The handler throws for each message, so the very first report of a call already fails.
  web.setReply([](const test::BridgeMessage&) -> json { throw std::runtime_error("native side unavailable"); });
  open();
  const json seen = web.callAsync(withCdn(fetchSummary("fetch(CDN, {method: 'GET'})")));
  EXPECT_NE(seen.value("error", "").find("native side unavailable"), std::string::npos) << seen;
  // The request report is awaited before the network is used, so its failure ends the call without
  // a request. XMLHttpRequest differs here: it carries on when the bridge fails.
  EXPECT_EQ(server.requestCount("/data.json"), 0u);
}

TEST_F(PageScriptsTest, XhrGetOnTheCdnReportsTheRequestAndTheResponse) {
  open();
  const json seen = web.callAsync(xhrSummary("GET", cdnUrl("/data.json")));
  EXPECT_EQ(seen["event"], "load");
  EXPECT_EQ(seen["status"], 200);
  EXPECT_EQ(seen["body"], R"({ "items": [1, 2], "name" : "x" })");

  // No wait is needed: the load event reaches the page after the response report has been
  // answered, because that answer may replace the response.
  const std::vector<json> messages = intercepts();
  ASSERT_EQ(messages.size(), 2u);
  const std::string url = cdnUrl("/data.json");
  // Header names arrive in lower case on this path, while the fetch reports keep the page's
  // spelling.
  EXPECT_EQ(messages[0], json({{"initiator", "ajax"},
                               {"type", "onRequest"},
                               {"method", "GET"},
                               {"url", url},
                               {"headers", {{"request", {{"x-trace", "7"}}}}}}));
  const json& response = messages[1];
  EXPECT_EQ(response["initiator"], "ajax");
  EXPECT_EQ(response["type"], "onResponse");
  EXPECT_EQ(response["status"], 200);
  EXPECT_EQ(response["headers"]["request"], json({{"x-trace", "7"}}));
  EXPECT_EQ(response["headers"]["response"]["content-type"], "application/json");
  // The response as the request delivered it: text.
  EXPECT_EQ(response["response"], R"({ "items": [1, 2], "name" : "x" })");
}

TEST_F(PageScriptsTest, XhrResponseIsReplacedByAReplyWithAResponse) {
  // An object given as the response reaches the page as compact JSON text, and the content type of
  // the reply takes the place of the server's. The status stays the server's 200.
  web.setReply(replyByType(nullptr, {{"response", {{"replaced", true}}}, {"content_type", "application/x-test"}},
                           nullptr));
  open();
  const json seen = web.callAsync(xhrSummary("GET", cdnUrl("/data.json")));
  EXPECT_EQ(seen, json({{"event", "load"}, {"status", 200}, {"body", R"({"replaced":true})"},
                        {"type", "application/x-test"}}));
}

TEST_F(PageScriptsTest, AResponseInTheReplyToTheRequestReportAnswersXhrButNotFetch) {
  // The same reply goes to both kinds of request, which lets the test set the two side by side.
  web.setReply(replyByType({{"response", "answered early"}, {"content_type", "text/plain"}}, nullptr, nullptr));
  open();

  const json fetched = web.callAsync(withCdn(fetchSummary("fetch(CDN, {method: 'GET'})")));
  EXPECT_EQ(fetched["body"], R"({ "items": [1, 2], "name" : "x" })");
  // The count of 1 is the baseline for the check after the XMLHttpRequest.
  EXPECT_EQ(server.requestCount("/data.json"), 1u);

  // The XMLHttpRequest never reaches the network.
  const json requested = web.callAsync(xhrSummary("GET", cdnUrl("/data.json")));
  // An early answer has no response headers, so the content type given in the reply does not show
  // and the page reads null.
  EXPECT_EQ(requested, json({{"event", "load"}, {"status", 200}, {"body", "answered early"}, {"type", nullptr}}));
  EXPECT_EQ(server.requestCount("/data.json"), 1u);
}

TEST_F(PageScriptsTest, XhrTimeOutIsReportedAndAnsweredFromTheReply) {
  // A pageTimeout of 0 means the page sets none. The time-out comes from the reply in the first
  // and last case. In the second the reply is null and the page's own 300 ms have to survive the
  // interception.
  struct Case {
    const char* what;
    json onRequest;
    int pageTimeout;
    json onError;
    json expected;
  } cases[] = {
      // The content type is not applied: the response of an error has no headers.
      {"reply's time-out, answered", {{"timeout", 300}}, 0,
       {{"response", {{"cached", 1}}}, {"content_type", "text/plain"}},
       {{"event", "load"}, {"status", 200}, {"body", R"({"cached":1})"}, {"type", nullptr}}},
      {"page's own time-out kept, answered with text", nullptr, 300, {{"response", "from the cache"}},
       {{"event", "load"}, {"status", 200}, {"body", "from the cache"}, {"type", nullptr}}},
      {"no response in the reply", {{"timeout", 300}}, 0, nullptr, {{"event", "timeout"}, {"status", 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    web.clearMessages();
    web.setReply(replyByType(c.onRequest, nullptr, c.onError));
    open();
    const json seen = web.callAsync(xhrSummary("GET", cdnUrl("/slow.json"), c.pageTimeout));
    // A reply with a response turns the time-out into an ordinary load with status 200. Without
    // one the page gets its time-out event and status 0.
    EXPECT_EQ(seen, c.expected);

    const std::vector<json> messages = intercepts();
    ASSERT_EQ(messages.size(), 2u);
    // The report is the same whether the reply or the page set the time-out.
    EXPECT_EQ(messages[1], json({{"initiator", "ajax"},
                                 {"type", "onError"},
                                 {"method", "GET"},
                                 {"url", cdnUrl("/slow.json")},
                                 {"headers", {{"request", {{"x-trace", "7"}}}}},
                                 {"message", "timeout"}}));
  }
}

TEST_F(PageScriptsTest, XhrContinuesUnchangedWhenTheBridgeFails) {
  // Both the request and the response report are refused, so neither can supply a time-out or a
  // replacement.
  web.setReply([](const test::BridgeMessage&) -> json { throw std::runtime_error("native side unavailable"); });
  open();
  const json seen = web.callAsync(xhrSummary("GET", cdnUrl("/data.json")));
  EXPECT_EQ(seen["event"], "load");
  EXPECT_EQ(seen["body"], R"({ "items": [1, 2], "name" : "x" })");
  // Messages are recorded even though their handler throws.
  EXPECT_EQ(intercepts().size(), 2u);  // both reports tried
}

TEST_F(PageScriptsTest, XhrOtherThanCdnGetsPassesUntouched) {
  server.route("/posted", [](const test::PageRequest& request) {
    return jsonResponse(json({{"got", request.body}}).dump());
  });
  open();
  // Each pair misses one of the two conditions: the first has the CDN but not GET, the second has
  // GET but not the CDN.
  for (const auto& [method, url] : std::vector<std::pair<std::string, std::string>>{
           {"POST", cdnUrl("/posted")}, {"GET", "http://api.lorvane.localhost:47800/data.json"}}) {
    SCOPED_TRACE(method + " " + url);
    const json seen = web.callAsync(xhrSummary(method, url));
    EXPECT_EQ(seen["event"], "load");
    EXPECT_EQ(seen["status"], 200);
  }
  // One watch after both requests is enough, since neither may produce a message.
  test::expectNothingWithin(300ms, [&] { return !web.messages().empty(); }, "a request was intercepted");
  EXPECT_TRUE(web.messages().empty());
}

TEST_F(PageScriptsTest, PagesOfOtherHostsKeepTheirOwnFetchAndXhr) {
  open(kOtherHost);
  // A native function turned into text contains "[native code]", while a wrapper written in
  // JavaScript would show its source.
  EXPECT_EQ(web.evaluate("[fetch, XMLHttpRequest].every((f) => /\\[native code\\]/.test(String(f)))"), true);
  // The page functions and the bridge are still there on other hosts; it is the interception that
  // is left out.
  EXPECT_EQ(web.evaluate("typeof flutterGetLocalStorages + ' ' + typeof lorvaneBridge.callHandler"),
            "function function");

  // These are the same calls that are intercepted on the service's pages, so the host of the page
  // is what makes the difference.
  const json fetched = web.callAsync(withCdn(fetchSummary("fetch(CDN, {method: 'GET'})")));
  EXPECT_EQ(fetched["status"], 200);
  const json requested = web.callAsync(xhrSummary("GET", cdnUrl("/data.json")));
  EXPECT_EQ(requested["status"], 200);
  test::expectNothingWithin(300ms, [&] { return !web.messages().empty(); }, "a request was intercepted");
  EXPECT_TRUE(web.messages().empty());
}

TEST_F(PageScriptsTest, LocalStorageReadsMissingAndNullTextAsEmpty) {
  open();
  web.evaluate("localStorage.setItem('nullText', 'null'); localStorage.setItem('token', 'abc');");
  // The answer keeps the order of the keys asked for. A key that is missing and one holding the
  // text "null" both read as an empty string, so the caller cannot tell them apart.
  EXPECT_EQ(web.evaluate(R"(flutterGetLocalStorages(["missing","nullText","token"]);)"),
            json::parse(R"([{"key":"missing","value":""},{"key":"nullText","value":""},
                            {"key":"token","value":"abc"}])"));
}

TEST_F(PageScriptsTest, LocalStorageWritesAndEchoesWhatItStored) {
  open();
  // The echo follows the reading rule, so the "null" written to b comes back as an empty string
  // although storage holds the text unchanged.
  EXPECT_EQ(web.evaluate(
                R"(flutterSetLocalStorages({"items":[{"key":"a","value":"1"},{"key":"b","value":"null"}],"echo":true});)"),
            json::parse(R"([{"key":"a","value":"1"},{"key":"b","value":""}])"));
  EXPECT_EQ(web.evaluate("[localStorage.getItem('a'), localStorage.getItem('b')]"), json({"1", "null"}));

  // Without the echo the function returns nothing, but it still writes, as the check after it
  // shows.
  EXPECT_EQ(web.evaluate(R"(typeof flutterSetLocalStorages({"items":[{"key":"c","value":"3"}],"echo":false}))"),
            "undefined");
  EXPECT_EQ(web.evaluate("localStorage.getItem('c')"), "3");
}

TEST_F(PageScriptsTest, DownloadOfABlobDeliversItsBytesInBase64) {
  open();
  // The seven bytes are chosen for their encoding. 0, 1, 2 give "AAEC"; 250, 251, 255 give "+vv/",
  // with both special characters of the alphabet; the single 65 left over gives "QQ==", with full
  // padding.
  const std::string url =
      web.evaluate("URL.createObjectURL(new Blob([new Uint8Array([0, 1, 2, 250, 251, 255, 65])]))");
  // The function sends this same object back with base64 filled in, so the null file type has to
  // come through as null.
  const json request = {{"filename", "export.bin"}, {"url", url}, {"mimeType", nullptr}, {"base64", nullptr}};
  web.evaluate("flutterDownloadBob(" + request.dump() + ");");

  // The download waits a second before its first try, and this fixture runs on real time, so the
  // limit has to leave room for that.
  ASSERT_TRUE(web.waitForMessages(1, "flutterDownloadBob", 5s));
  json expected = request;
  expected["base64"] = "AAEC+vv/QQ==";
  EXPECT_EQ(web.argumentsOf("flutterDownloadBob").at(0), json::array({expected}));
}

// The page script's own timers (the blob's retries, the print entry's looks)
// on the page clock, whose time the test moves.
class PageScriptTimersTest : public PageScriptsTest {
 protected:
  // With the page clock on, the script's timers move only through advancePageClock, so many
  // seconds of retries take little real time.
  PageScriptTimersTest() : PageScriptsTest({.pageClock = true}) {}
};

TEST_F(PageScriptTimersTest, DownloadRetriesTheBlobUpToTenTimes) {
  struct Case {
    int failures;
    int fetches;
    bool delivered;
  } cases[] = {{2, 3, true}, {10, 10, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failures);
    web.clearMessages();
    // Loading again gives each case its own fetch and a counter that starts at zero. The
    // replacement is installed after the scripts have run, so it takes effect because the download
    // looks fetch up when it calls it.
    open();
    // The page's fetch fails the first `failures` times, as while a blob is
    // not ready yet.
    const std::string url = web.evaluate(
        "window.fetchCalls = 0;\n"
        "const realFetch = window.fetch;\n"
        "window.fetch = (...args) => ++window.fetchCalls <= " + std::to_string(c.failures) +
        " ? Promise.reject(new TypeError('not ready')) : realFetch(...args);\n"
        "URL.createObjectURL(new Blob(['hello']));");
    web.evaluate("flutterDownloadBob(" +
                 json({{"filename", "a.txt"}, {"url", url}, {"mimeType", "text/plain"}, {"base64", nullptr}}).dump() +
                 ");");
    // Each try waits a second first; fifteen seconds of the page's time are
    // more than ten tries take.
    for (int second = 0; second < 15 && web.evaluate("window.fetchCalls") != c.fetches; ++second) {
      // The clock moves in single seconds, with a look at the counter between them, so the loop
      // stops as soon as the expected number is reached.
      web.advancePageClock(1000ms);
    }
    ASSERT_EQ(web.evaluate("window.fetchCalls"), c.fetches);
    // After a failure the clock moves further than the one-second wait between tries, so an
    // eleventh try would show in the count. After a success it is enough to see that nothing more
    // is fetched.
    web.advancePageClock(c.delivered ? 500ms : 1500ms);
    EXPECT_EQ(web.evaluate("window.fetchCalls"), c.fetches);
    if (c.delivered) {
      ASSERT_TRUE(web.waitForMessages(1, "flutterDownloadBob"));
    } else {
      test::expectNothingWithin(500ms, [&] { return !web.argumentsOf("flutterDownloadBob").empty(); },
                                "a blob that was never read delivered");
    }
    const auto delivered = web.argumentsOf("flutterDownloadBob");
    if (c.delivered) {
      ASSERT_EQ(delivered.size(), 1u);
      // This is "hello" in Base64.
      EXPECT_EQ(delivered[0][0]["base64"], "aGVsbG8=");
    } else {
      EXPECT_TRUE(delivered.empty());
    }
  }
}

TEST_F(PageScriptsTest, MicrophoneNoticeRaisesTheEventShowsTheMessageAndOpensThePrivacySettings) {
  struct Case {
    // The call is made without an argument, with a message, and with an empty message, which has
    // to fall back to the default text.
    std::string call;
    std::string shown;
  } cases[] = {
      {"flutterMicrophonePermissionDeniedNotification();", kDefaultMicrophoneMessage},
      {R"(flutterMicrophonePermissionDeniedNotification({"message":"Allow the microphone in Settings"});)",
       "Allow the microphone in Settings"},
      {R"(flutterMicrophonePermissionDeniedNotification({"message":""});)", kDefaultMicrophoneMessage},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    web.clearMessages();
    open();
    web.evaluate("window.deniedEvents = 0;"
                 "window.addEventListener('onWebViewMicrophonePermissionDenied', () => window.deniedEvents++);");
    // The count before the call is taken as the base, so dialogs of earlier cases do not disturb
    // the check.
    const std::size_t dialogsBefore = web.dialogs().size();
    web.evaluate(c.call);

    // The event is raised during the call itself, so no waiting is needed.
    EXPECT_EQ(web.evaluate("window.deniedEvents"), 1);
    ASSERT_EQ(web.dialogs().size(), dialogsBefore + 1);
    EXPECT_EQ(web.dialogs().back(), c.shown);
    ASSERT_TRUE(web.waitForMessages(1, "flutterOpenPrivacyAndSecurity"));
    EXPECT_EQ(web.argumentsOf("flutterOpenPrivacyAndSecurity").at(0),
              json::array({{{"type", "Privacy_Microphone"}}}));
    // The settings are asked for once the user has closed the notice.
    EXPECT_EQ(web.timeline().back(), "message: flutterOpenPrivacyAndSecurity");
    EXPECT_EQ(web.timeline().at(web.timeline().size() - 2), "dialog: " + c.shown);
  }
}

// A file menu of the web application with the given entries.
std::string fileMenu(int entries) {
  // The nesting and class names have to match the selector in kMenuEntries and the one the page
  // script looks for. The entries are numbered so that a test can see which one was removed.
  std::string items;
  for (int i = 1; i <= entries; ++i) items += "<li>entry " + std::to_string(i) + "</li>";
  return "<div class=\"menus\"><div class=\"menus-list\"><div class=\"menuItem file\"><ul>" + items +
         "</ul></div></div></div>";
}

// An expression for evaluate that gives the entries' texts in document order.
const char* kMenuEntries = "[...document.querySelectorAll('.menus .menus-list .menuItem.file li')]"
                           ".map((li) => li.textContent)";

TEST_F(PageScriptTimersTest, PrintEntryIsRemovedFromAFileMenuOfExactlyFourEntries) {
  // The last of four entries goes, and only on the service's host. Three entries stay as they are,
  // which also means that a menu already shortened is not shortened again at the next look.
  struct Case {
    std::string host;
    int entries;
    json expected;
  } cases[] = {
      {kServiceHost, 4, {"entry 1", "entry 2", "entry 3"}},
      {kServiceHost, 3, {"entry 1", "entry 2", "entry 3"}},
      {kServiceHost, 5, {"entry 1", "entry 2", "entry 3", "entry 4", "entry 5"}},
      {kOtherHost, 4, {"entry 1", "entry 2", "entry 3", "entry 4"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host + " " + std::to_string(c.entries));
    // The path is the same for each case, so the menu is routed anew before the page is opened.
    server.route("/menu", PageResponse{.body = test::htmlPage(fileMenu(c.entries))});
    open(c.host, "/menu");
    web.advancePageClock(1200ms);  // two looks
    EXPECT_EQ(web.evaluate(kMenuEntries), c.expected);
  }
}

TEST_F(PageScriptTimersTest, PrintEntryIsLookedForDuringTenSeconds) {
  // One menu appears 2 s after the start, inside the ten seconds of looking, and loses its last
  // entry. The other appears after 11 s, when the looking has ended, and keeps all four.
  struct Case {
    int appearsAfterMs;
    json expected;
  } cases[] = {
      {2000, {"entry 1", "entry 2", "entry 3"}},
      {11000, {"entry 1", "entry 2", "entry 3", "entry 4"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.appearsAfterMs);
    // The menu is added by a timer on the page clock, so its delay and the script's looks run on
    // the same time. The markup can stand in an inline script because it contains no closing
    // script tag.
    const std::string later = "<script>lorvanePageClock.setTimeout(() => { document.body.insertAdjacentHTML('beforeend', " +
                              json(fileMenu(4)).dump() + "); window.menuShown = true; }, " +
                              std::to_string(c.appearsAfterMs) + ");</script>";
    server.route("/menu", PageResponse{.body = test::htmlPage(later)});
    open(kServiceHost, "/menu");
    web.advancePageClock(std::chrono::milliseconds(c.appearsAfterMs));
    // The flag is set right after the menu is inserted, so this confirms that the menu is there
    // before the clock moves on.
    ASSERT_TRUE(test::runLoopUntil([&] { return web.evaluate("window.menuShown === true") == true; }, 15s));
    // This gives the script time for further looks after the menu has appeared. In the late case
    // it shows that none of them takes place.
    web.advancePageClock(1200ms);
    EXPECT_EQ(web.evaluate(kMenuEntries), c.expected);
  }
}

}  // namespace
}  // namespace lorvane

// The "flutterInterceptRequest" bridge handler in the real engine: only the
// service's pages may report requests, and whatever shape a page sends, it
// gets null or the reply and the client stays up.
#include "webview_test_fixture.h"

#include "generated/build_settings.h"
#include "helpers/logger_helper.h"
#include "webview/webview_signals.h"

namespace lorvane::webview_test {
namespace {

// A JavaScript object literal, not JSON: its keys are unquoted, so it can be pasted into page
// scripts but not given to json::parse. The values are chosen to be changed on the way in: the
// query has unsorted and dropped parameters, and the authorization text carries the user's number
// after a comma.
const std::string kReport = R"({type: 'onResponse', initiator: 'fetch', method: 'GET',
    url: 'http://cdn.lorvane.localhost:47800/content/a.json?rnd=7&b=2&a=1&auth_key=k',
    headers: {request: {authorization: 'token,42'}, response: {'content-type': 'application/json'}},
    status: 200, response: '{"cached": true}'})";

TEST_F(WebViewTest, InterceptReportsAreTakenOnlyFromTheServicePages) {
  struct Case {
    std::string host;
    bool service;
  };
  // The service's domain counts by itself and with a label in front of it. The last two hosts show
  // where matching ends: "lorvane.other.localhost" only begins with the name, and
  // "notlorvane.localhost" ends in the same letters but without a dot before them.
  for (const Case& c : {
           Case{kServiceHost, true},
           Case{"cn.lorvane.localhost", true},
           Case{"lorvane.localhost", true},
           Case{kOtherHost, false},
           Case{"lorvane.other.localhost", false},
           Case{"notlorvane.localhost", false},
       }) {
    SCOPED_TRACE(c.host);
    open(c.host, "/report-" + c.host);
    // Cleared after the page is open, so that whatever is recorded from here on comes from the
    // report below.
    recorded->intercepts.clear();
    const json reply = callAsync("return await lorvaneBridge.callHandler('flutterInterceptRequest', " + kReport + ");");
    if (!c.service) {
      // A refused call resolves with null instead of rejecting, so the page's own code goes on as
      // if there were no answer for it.
      EXPECT_EQ(reply, nullptr);
      EXPECT_TRUE(recorded->intercepts.empty());
      continue;
    }
    EXPECT_EQ(reply, json::parse(R"({"timeout": 4321})"));
    ASSERT_EQ(recorded->intercepts.size(), 1u);
    const auto& request = recorded->intercepts[0];
    ASSERT_TRUE(request);
    // The address is normalised before the callback sees it: "rnd=7&b=2&a=1&auth_key=k" loses rnd
    // and auth_key, and the rest is sorted by name into "a=1&b=2".
    EXPECT_EQ(request->url, "http://cdn.lorvane.localhost:47800/content/a.json?a=1&b=2");
    EXPECT_EQ(request->method, "GET");
    // Taken from the request's authorization header, "token,42".
    EXPECT_EQ(request->userId(), 42);
    EXPECT_EQ(request->status, 200);
    EXPECT_EQ(request->responseText(), "{\"cached\": true}");
  }
}

// A service host over the other scheme is what a hostile network serves in
// the service's place, before any redirect: its page is refused the store.
TEST_F(WebViewTest, AServiceHostOverAnotherSchemeIsRefusedTheStore) {
  // The page only sees null, so the reason for a refusal can be checked in the log file alone; the
  // logger has to be up before the call.
  test::await(logger().init(test::testRoot() + "/logs", LogLevel::error));
  // Picks whichever scheme this build's service does not use, so the test holds for both settings.
  const std::string scheme = settings::kServiceScheme == "https" ? "http" : "https";
  const std::string page = scheme + "://" + kServiceHost + "/impostor";
  // The base address becomes the address of the document, so the page appears to come from the
  // service host without any server answering on the other scheme.
  webkit_web_view_load_html(view, test::htmlPage("impostor").c_str(), page.c_str());
  // The bridge object is awaited too, because the call below would otherwise fail in the page and
  // say nothing about the refusal.
  ASSERT_TRUE(waitForPage("location.href === '" + page + "' && document.readyState === 'complete' && "
                          "!!window.lorvaneBridge"));
  recorded->intercepts.clear();
  const json reply = callAsync("return await lorvaneBridge.callHandler('flutterInterceptRequest', " + kReport + ");");
  EXPECT_EQ(reply, nullptr);
  EXPECT_TRUE(recorded->intercepts.empty());
  const std::string refusal = "flutterInterceptRequest: refused a call from a page outside the service, page: " + page;
  EXPECT_TRUE(test::runLoopUntil(
      [&] { return test::readFile(logger().logFilePath()).find(refusal) != std::string::npos; }, 10s));
}

// A long message is read on a worker; by the time it is handled the view may
// show another page. It is judged by the page that sent it: a report posted
// by another site just before the view moved on to the service is refused.
TEST_F(WebViewTest, AMessageIsJudgedByThePageThatSentItNotByThePageShownWhenItIsHandled) {
  test::await(logger().init(test::testRoot() + "/logs", LogLevel::error));
  const std::string servicePage = server.url(kServiceHost, "/after");
  server.route("/after", PageResponse{.body = test::htmlPage("after")});
  const std::string hostile = open(kOtherHost, "/before");
  recorded->intercepts.clear();
  const std::size_t stops = recorded->loadStops.size();
  // Straight to the engine: one 24 MB text, read on the worker for a while.
  evaluate("const report = " + kReport + "; report.response = 'x'.repeat(24 * 1024 * 1024);"
           "window.webkit.messageHandlers.flutterInterceptRequest.postMessage("
           "{lorvaneDocument, message: JSON.stringify([report])});"
           "location.href = '" + servicePage + "'; true");
  ASSERT_TRUE(waitForLoadStop(servicePage, stops));
  const std::string refusal = "flutterInterceptRequest: refused a call from a page outside the service, page: " + hostile;
  EXPECT_TRUE(test::runLoopUntil(
      [&] { return test::readFile(logger().logFilePath()).find(refusal) != std::string::npos; }, 30s));
  EXPECT_TRUE(recorded->intercepts.empty());
}

// The lines of the local log that name a refused call of `page`.
std::size_t callsRefused(const std::string& logFile, const std::string& page) {
  const std::string log = test::readFile(logFile);
  const std::string line = "refused a call from a page outside the service, page: " + page + "\n";
  std::size_t count = 0;
  for (auto at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) ++count;
  return count;
}

// The permission prompt in place of the person: notes the question, denies.
Task<bool> noteQuestion(std::shared_ptr<std::vector<std::string>> asked, std::string question) {
  asked->push_back(std::move(question));
  co_return false;
}

// A page of another site sends the view to an address that redirects to the
// service, whose answer is slow, and goes on reporting meanwhile: the view's
// address is the service's already, but the document that posts is still
// the other site's. None of its reports is taken, each refusal names it, and
// the service's page, once there, is trusted as before. The same holds for a
// device it asks for: the person is asked, nothing is granted by itself.
TEST_F(WebViewTest, APageRedirectingToTheServiceDoesNotBorrowItsTrustWhileTheLoadIsUnderWay) {
  test::await(logger().init(test::testRoot() + "/logs", LogLevel::error));
  const std::string servicePage = server.url(kServiceHost, "/held");
  server.route("/held", PageResponse{.body = test::htmlPage("held"), .delay = 4s});
  server.route("/to-service", PageResponse{.status = 302, .headers = {{"Location", servicePage}}});
  auto asked = std::make_shared<std::vector<std::string>>();
  setPermissionAskerForTesting(
      [asked](WebKitWebView*, const std::string& question) { return noteQuestion(asked, question); });
  const std::string hostile = open(kOtherHost, "/borrows");
  recorded->intercepts.clear();
  const std::size_t stops = recorded->loadStops.size();
  evaluate("const report = " + kReport + R"(;
    window.sent = 0;
    setInterval(() => {
      window.sent++;
      lorvaneBridge.callHandler('flutterInterceptRequest', report);
    }, 20);
    location.href = ')" + server.url(kOtherHost, "/to-service") + "'; true");
  // The redirect has arrived: the view names the service's page while the
  // other site's document still posts.
  ASSERT_TRUE(test::runLoopUntil([&] { return webkit_web_view_get_uri(view) == servicePage; }, 10s));
  const std::size_t refusedBefore = callsRefused(logger().logFilePath(), hostile);
  ASSERT_TRUE(test::runLoopUntil(
      [&] { return callsRefused(logger().logFilePath(), hostile) >= refusedBefore + 5 || !recorded->intercepts.empty(); },
      10s));
  EXPECT_TRUE(recorded->intercepts.empty()) << "a report of " << hostile << " was taken as the service's";
  // Asked in the same moment, a device is not granted by itself.
  evaluate("Notification.requestPermission(); true");
  ASSERT_TRUE(test::runLoopUntil([&] { return !asked->empty(); }, 10s)) << "a device was granted without asking";
  EXPECT_NE(asked->front().find(kOtherHost), std::string::npos) << asked->front();
  setPermissionAskerForTesting({});

  ASSERT_TRUE(waitForLoadStop(servicePage, stops, 30s));
  EXPECT_TRUE(recorded->intercepts.empty()) << "a report of " << hostile << " was taken as the service's";
  EXPECT_EQ(callAsync("return await lorvaneBridge.callHandler('flutterInterceptRequest', " + kReport + ");"),
            json::parse(R"({"timeout": 4321})"));
  EXPECT_EQ(recorded->intercepts.size(), 1u);
}

// A page of another site is refused before anything of its message is read:
// whatever it posts (parts, pulls of replies, texts that do not parse, many
// megabytes) gets the same null and one refusal naming it, and no error of
// reading. So is a message that names no document of the view.
TEST_F(WebViewTest, APageOutsideTheServiceIsRefusedBeforeAnythingOfItsMessageIsRead) {
  test::await(logger().init(test::testRoot() + "/logs", LogLevel::warning));
  const std::string hostile = open(kOtherHost, "/posts-anything");
  evaluate(R"(
    window.post = (value, stamp = lorvaneDocument) =>
        window.webkit.messageHandlers.flutterInterceptRequest.postMessage({lorvaneDocument: stamp, message: value})
        .then((reply) => ({reply}), (e) => ({rejected: String(e)}));
    true)");
  struct Case {
    const char* name;
    const char* value;  // a page expression
  };
  for (const Case& c : {
           Case{"a part of no transfer", "{transfer: 1, index: 1, count: 3, text: 'x'}"},
           Case{"a pull of a reply", "{transfer: 4, index: 1}"},
           Case{"the first part of a transfer as long as a message may be", "{transfer: 5, index: 0, count: 1e9, text: '['}"},
           Case{"a text that does not parse", "'[{'"},
           Case{"24 MB", "'x'.repeat(24 * 1024 * 1024)"},
       }) {
    SCOPED_TRACE(c.name);
    recorded->intercepts.clear();
    const std::size_t refusedBefore = callsRefused(logger().logFilePath(), hostile);
    EXPECT_EQ(callAsync(std::string("return await post(") + c.value + ");", nullptr, 30s), json({{"reply", nullptr}}));
    EXPECT_EQ(callsRefused(logger().logFilePath(), hostile), refusedBefore + 1);
    EXPECT_TRUE(recorded->intercepts.empty());
  }
  EXPECT_EQ(test::readFile(logger().logFilePath()).find("message refused"), std::string::npos)
      << "a message of " << hostile << " was read";

  // A service page's message that names no document of the view.
  open(kServiceHost, "/unstamped");
  evaluate(R"(
    window.post = (value, stamp = lorvaneDocument) =>
        window.webkit.messageHandlers.flutterInterceptRequest.postMessage({lorvaneDocument: stamp, message: value})
        .then((reply) => ({reply}), (e) => ({rejected: String(e)}));
    true)");
  const std::string report = "JSON.stringify([" + kReport + "])";
  for (const std::string& stamp : {std::string("'0123456789abcdef0123456789abcdef'"), std::string("null")}) {
    SCOPED_TRACE(stamp);
    const std::size_t refusedBefore = callsRefused(logger().logFilePath(), "(no document of this view)");
    EXPECT_EQ(callAsync("return await post(" + report + ", " + stamp + ");"), json({{"reply", nullptr}}));
    EXPECT_EQ(callsRefused(logger().logFilePath(), "(no document of this view)"), refusedBefore + 1);
  }
  EXPECT_EQ(callAsync("return await post(" + report + ");"), json::parse(R"({"reply": {"timeout": 4321}})"));
  EXPECT_EQ(recorded->intercepts.size(), 1u);
}

// The error lines of the local log that name a refused message.
std::size_t refusalsLogged(const std::string& logFile) {
  const std::string log = test::readFile(logFile);
  std::size_t count = 0;
  // Each search starts one character after the last hit, so every occurrence is counted once. The
  // count covers the whole file, which is why callers compare it with an earlier count.
  for (auto at = log.find("[ERROR] WebViewInterceptRequest fromJson error: "); at != std::string::npos;
       at = log.find("[ERROR] WebViewInterceptRequest fromJson error: ", at + 1)) {
    ++count;
  }
  return count;
}

TEST_F(WebViewTest, MalformedInterceptMessagesGetNullAreLoggedAndTheHandlerKeepsWorking) {
  test::await(logger().init(test::testRoot() + "/logs", LogLevel::error));
  open(kServiceHost, "/hostile");
  // Straight to the engine's handler, past the page bridge's own JSON round
  // trip, as a hostile page could (with its own document's stamp).
  evaluate(R"(
    window.post = (value) => window.webkit.messageHandlers.flutterInterceptRequest.postMessage({lorvaneDocument, message: value})
        .then((reply) => ({reply: reply === undefined ? 'undefined' : reply}), (e) => ({rejected: String(e)}));
    window.deep = (levels, leaf) => { let v = leaf; for (let i = 0; i < levels; i++) v = [v]; return v; };
    window.big = 'x'.repeat(5 * 1024 * 1024);
    true)");

  struct Case {
    const char* name;
    const char* value;  // a page expression
  };
  for (const Case& c : {
           Case{"no arguments", "[]"},
           Case{"not a list", "({url: 'http://cdn.lorvane.localhost:47800/a.json', method: 'GET', headers: {}})"},
           Case{"a number", "42"},
           Case{"null", "null"},
           Case{"a text", "'text'"},
           Case{"first argument not an object", "[7]"},
           Case{"first argument a list", "[[{url: 'http://x/'}]]"},
           Case{"missing url", "[{method: 'GET', headers: {}}]"},
           Case{"url a number", "[{url: 5, method: 'GET', headers: {}}]"},
           Case{"url null", "[{url: null, method: 'GET', headers: {}}]"},
           Case{"method a number", "[{url: 'http://a/?x=1&y=2', method: 1, headers: {}}]"},
           Case{"headers a text", "[{url: 'http://a/', method: 'GET', headers: 'h'}]"},
           Case{"request headers a list", "[{url: 'http://a/', method: 'GET', headers: {request: [1]}}]"},
           Case{"type a number", "[{url: 'http://a/', method: 'GET', headers: {}, type: 3}]"},
           Case{"message an object", "[{url: 'http://a/', method: 'GET', headers: {}, message: {}}]"},
           Case{"a 5 MB text", "[big]"},
           Case{"a 5 MB method", "[{url: 'http://a/', method: big, headers: 1}]"},
           Case{"a 5 MB text alone", "big"},
           Case{"nested 10,000 deep", "deep(10000, 1)"},
           Case{"nested 10,000 deep in the headers", "[{url: 'http://a/', method: 'GET', headers: deep(10000, {})}]"},
           Case{"nested 10,000 deep objects", "[(() => { let v = {}; for (let i = 0; i < 10000; i++) v = {v}; return v; })()]"},
       }) {
    SCOPED_TRACE(c.name);
    recorded->intercepts.clear();
    const std::size_t refusedBefore = refusalsLogged(logger().logFilePath());
    const json outcome = callAsync(std::string("return await post(") + c.value + ");", nullptr, 30s);
    EXPECT_EQ(outcome, json({{"reply", nullptr}}));
    for (const auto& request : recorded->intercepts) EXPECT_FALSE(request) << "reached the callback as a request";
    EXPECT_EQ(refusalsLogged(logger().logFilePath()), refusedBefore + 1) << "not named in the log once";
  }

  // The handler still answers a sound report.
  recorded->intercepts.clear();
  EXPECT_EQ(callAsync("return await post([" + kReport + "]);"), json::parse(R"({"reply": {"timeout": 4321}})"));
  ASSERT_EQ(recorded->intercepts.size(), 1u);
  EXPECT_TRUE(recorded->intercepts[0]);
}

// What each message of the page to the intercept handler holds, counted on
// the way out: window.posts messages, the longest window.longest characters.
const char* kCountPosts = R"(
  const handler = window.webkit.messageHandlers.flutterInterceptRequest;
  const post = handler.postMessage.bind(handler);
  window.posts = 0;
  window.longest = 0;
  handler.postMessage = (value) => {
    window.posts++;
    const message = value && value.message;
    const text = typeof message === 'string' ? message : message && message.text;
    window.longest = Math.max(window.longest, typeof text === 'string' ? text.length : 0);
    return post(value);
  };
  true)";

TEST_F(WebViewTest, LongReportsAndRepliesCrossInPartsAndArriveWhole) {
  open(kServiceHost, "/long");
  // Must run before the first long call: it puts a counting function in place of the handler's
  // postMessage, and messages sent earlier would be missed.
  evaluate(kCountPosts);
  // About 6 MB of text: ASCII, characters of two, three and four UTF-8 bytes
  // (the last a surrogate pair in the page), a quote, a backslash and a line
  // break, so that each of them falls on some part boundary.
  const std::string unit = R"(ab\u00e9\u601d\ud83c\udf33\"\\\n)";
  const std::string unitUtf8 = "ab\xc3\xa9\xe6\x80\x9d\xf0\x9f\x8c\xb3\"\\\n";
  constexpr int kRepeats = 400000;
  // The text is built separately on each side, so the comparison does not depend on the transfer
  // that is under test.
  evaluate("window.longText = '" + unit + "'.repeat(" + std::to_string(kRepeats) + "); true");
  std::string longText;
  for (int i = 0; i < kRepeats; ++i) longText += unitUtf8;

  const json reply = callAsync(R"(return await lorvaneBridge.callHandler('flutterInterceptRequest', {
      type: 'onResponse', initiator: 'fetch', method: 'GET', url: 'http://cdn.lorvane.localhost:47800/long.txt',
      headers: {request: {}, response: {'content-type': 'text/plain'}}, status: 200, response: longText});)",
                               nullptr, 60s);
  EXPECT_EQ(reply, json::parse(R"({"timeout": 4321})"));
  ASSERT_EQ(recorded->intercepts.size(), 1u);
  ASSERT_TRUE(recorded->intercepts[0]);
  // Compared inside EXPECT_TRUE, since EXPECT_EQ would print both texts of several megabytes on a
  // failure.
  EXPECT_TRUE(recorded->intercepts[0]->responseText() == longText) << "the report arrived changed";
  const json sent = evaluate("({posts, longest})");
  // The text alone is 9 * 400000 = 3.6 million UTF-16 units, which needs at least 28 parts of
  // 131072, so more than ten messages is a loose lower bound.
  EXPECT_GT(sent["posts"], 10);
  EXPECT_LE(sent["longest"], 128 * 1024);  // PART_CHARS of the page script

  // And back: the page asks for each further part of the reply.
  recorded->interceptAnswer = WebViewInterceptResponse{json(longText), "text/plain", std::nullopt};
  // Counting restarts, so that the figure below covers the second call alone.
  evaluate("window.posts = 0; window.longest = 0; true");
  // The reply is compared inside the page, where longText still exists, so just a flag comes back.
  // The report itself is short this time; nearly all the messages counted are therefore requests
  // for further parts of the reply.
  const json answered = callAsync(R"(const reply = await lorvaneBridge.callHandler('flutterInterceptRequest',
      {type: 'onError', initiator: 'fetch', method: 'GET', url: 'http://cdn.lorvane.localhost:47800/long.txt',
       headers: {request: {}}});
    return {same: reply.response === longText, type: reply.content_type, keys: Object.keys(reply), posts};)",
                                  nullptr, 60s);
  EXPECT_EQ(answered["same"], true);
  EXPECT_EQ(answered["type"], "text/plain");
  // The third member of the answer was std::nullopt, and it must add no key, not even one with
  // null.
  EXPECT_EQ(answered["keys"], json({"response", "content_type"}));
  EXPECT_GT(answered["posts"], 10);
}

TEST_F(WebViewTest, PartsThatDoNotContinueATransferAreRefusedAndTheHandlerKeepsWorking) {
  open(kServiceHost, "/parts");
  evaluate(R"(
    window.post = (value) => window.webkit.messageHandlers.flutterInterceptRequest.postMessage({lorvaneDocument, message: value})
        .then((reply) => ({reply}), (e) => ({rejected: String(e)}));
    true)");
  struct Case {
    const char* name;
    std::vector<std::string> messages;  // page expressions; the last one is refused
  };
  const std::vector<Case> cases = {
      {"a part of no transfer", {"{transfer: 1, index: 1, count: 3, text: 'x'}"}},
      {"a part skipped", {"{transfer: 2, index: 0, count: 3, text: '[{'}", "{transfer: 2, index: 2, count: 3, text: '}]'}"}},
      {"one part only", {"{transfer: 3, index: 0, count: 1, text: '[]'}"}},
      {"a part of a reply that was never sent", {"{transfer: 4, index: 1}"}},
      // Two parts declared, a megabyte in the first: more than a part may be.
      {"a part longer than a part may be", {"{transfer: 6, index: 0, count: 2, text: 'x'.repeat(1024 * 1024)}"}},
      {"a later part longer than a part may be",
       {"{transfer: 7, index: 0, count: 2, text: '['}", "{transfer: 7, index: 1, count: 2, text: 'é'.repeat(200 * 1024)}"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    recorded->intercepts.clear();
    for (std::size_t i = 0; i + 1 < c.messages.size(); ++i) {
      EXPECT_EQ(callAsync("return await post(" + c.messages[i] + ");"), json({{"reply", nullptr}}));
    }
    const json refused = callAsync("return await post(" + c.messages.back() + ");");
    EXPECT_TRUE(refused.contains("rejected")) << refused;
    EXPECT_TRUE(recorded->intercepts.empty());
  }
  // A whole message in two parts is taken, and answered as a whole message.
  const std::string text = json::array({json::parse(R"({"url": "http://cdn.lorvane.localhost:47800/a.json",
      "method": "GET", "headers": {}, "type": "onRequest"})")}).dump();
  const std::string first = json(text.substr(0, 20)).dump();
  const std::string rest = json(text.substr(20)).dump();
  EXPECT_EQ(callAsync("return await post({transfer: 5, index: 0, count: 2, text: " + first + "});"),
            json({{"reply", nullptr}}));
  EXPECT_EQ(callAsync("return await post({transfer: 5, index: 1, count: 2, text: " + rest + "});"),
            json::parse(R"({"reply": {"timeout": 4321}})"));
  EXPECT_EQ(recorded->intercepts.size(), 1u);
}

// A transfer that takes the whole of the view's budget and stops, another
// waiting behind it, and the page goes: the first closes with its document,
// the second finds its document gone once it gets the room and gives it
// back. The next document's long report finds the budget whole.
TEST_F(WebViewTest, TransfersOfAPageThatWentAwayGiveTheirRoomBackAndTheNextPageIsServed) {
  open(kServiceHost, "/fills-the-budget");
  const json waiting = callAsync(R"(
    const post = (value) => window.webkit.messageHandlers.flutterInterceptRequest.postMessage({lorvaneDocument, message: value})
        .then((reply) => ({reply}), (e) => ({rejected: String(e)}));
    const first = await post({transfer: 1, index: 0, count: 1000, text: '['});
    post({transfer: 2, index: 0, count: 1000, text: '['});
    // Handled in order: once this is answered, the second waits for room.
    const after = await post({transfer: 3, index: 1});
    return {first, after};)");
  EXPECT_EQ(waiting["first"], json({{"reply", nullptr}}));
  EXPECT_TRUE(waiting["after"].contains("rejected")) << waiting;
  open(kServiceHost, "/next-document");
  recorded->intercepts.clear();
  const json reply = callAsync("const report = " + kReport + R"(; report.response = 'y'.repeat(2 * 1024 * 1024);
      return await lorvaneBridge.callHandler('flutterInterceptRequest', report);)", nullptr, 30s);
  EXPECT_EQ(reply, json::parse(R"({"timeout": 4321})"));
  ASSERT_EQ(recorded->intercepts.size(), 1u);
  ASSERT_TRUE(recorded->intercepts[0]);
  EXPECT_EQ(recorded->intercepts[0]->responseText().size(), 2u * 1024 * 1024);
}

TEST_F(WebViewTest, OnlyServicePagesReachTheSaveDialogAndTheSettings) {
  const std::string calls = R"(
    await lorvaneBridge.callHandler('flutterDownloadBob',
        {filename: 'invoice', url: 'blob:x', mimeType: 'text/plain', base64: btoa('pay here')});
    await lorvaneBridge.callHandler('flutterOpenPrivacyAndSecurity', {type: 'Privacy_Microphone'});
    return true;)";
  for (const auto& [host, service] : {std::pair{kOtherHost, false}, std::pair{std::string(kServiceHost), true}}) {
    SCOPED_TRACE(host);
    recorded->downloads.clear();
    recorded->privacyTypes.clear();
    open(host, "/asks-" + host);
    EXPECT_EQ(callAsync(calls), true);
    if (service) {
      ASSERT_TRUE(test::runLoopUntil([&] { return !recorded->downloads.empty(); }, 5s));
      EXPECT_EQ(std::string(recorded->downloads[0].bytes.begin(), recorded->downloads[0].bytes.end()), "pay here");
      EXPECT_EQ(recorded->privacyTypes, std::vector<std::string>{"Privacy_Microphone"});
    } else {
      test::expectNothingWithin(
          300ms, [&] { return !recorded->downloads.empty() || !recorded->privacyTypes.empty(); },
          "another site's page was heard");
      EXPECT_TRUE(recorded->downloads.empty()) << "another site's page reached the save dialog";
      EXPECT_TRUE(recorded->privacyTypes.empty()) << "another site's page started the settings";
    }
  }
}

// The frame tries its own handlers object, the getter taken from the prototype, and the handlers
// of a fresh inner frame, in case just one of these were covered. The attempts are awaited one
// after another, which keeps the order of the results fixed.
TEST_F(WebViewTest, FramesOfAServicePageCannotReachTheBridge) {
  // The frame tries every way to the handlers it knows of, then tells its
  // parent what it found.
  server.route("/frame", PageResponse{.body = test::htmlPage(R"(<script>
    const found = [];
    const tryPost = async (label, handlers) => {
      try {
        const reply = await handlers.flutterInterceptRequest.postMessage([)" + kReport + R"(]);
        found.push(label + ': reply ' + JSON.stringify(reply));
      } catch (e) {
        found.push(label + ': ' + e.name);
      }
    };
    (async () => {
      await tryPost('direct', window.webkit.messageHandlers);
      const getter = Object.getOwnPropertyDescriptor(Object.getPrototypeOf(window.webkit), 'messageHandlers').get;
      await tryPost('getter', getter.call(window.webkit));
      const inner = document.createElement('iframe');
      document.body.appendChild(inner);
      await tryPost('inner frame', inner.contentWindow.webkit.messageHandlers);
      window.parent.postMessage(found, '*');
    })();
  </script>)")});
  // The second host would be accepted as a page of its own, so its refusal here shows that being a
  // frame is enough to be kept out.
  for (const std::string& frameHost : {kOtherHost, std::string("cn.lorvane.localhost")}) {
    SCOPED_TRACE(frameHost);
    recorded->intercepts.clear();
    open(kServiceHost, "/with-frame-" + frameHost, test::htmlPage(R"(
      <script>window.found = null; addEventListener('message', (e) => { found = e.data; });</script>
      <iframe src=")" + server.url(frameHost, "/frame") + R"("></iframe>)"));
    // The page starts with null and receives the list in one message after the third attempt, so
    // any other value means that the frame is done.
    ASSERT_TRUE(waitForPage("window.found !== null"));
    // TypeError is what reading postMessage from a missing handler throws. Had the handler been
    // there, even a refusal would show up as "reply null" instead.
    EXPECT_EQ(evaluate("found"), json({"direct: TypeError", "getter: TypeError", "inner frame: TypeError"}));
    EXPECT_TRUE(recorded->intercepts.empty());
  }
  // The page itself keeps its bridge.
  EXPECT_EQ(callAsync("return await lorvaneBridge.callHandler('flutterInterceptRequest', " + kReport + ");"),
            json::parse(R"({"timeout": 4321})"));
}

}  // namespace
}  // namespace lorvane::webview_test

// A page that floods the bridge with messages of every shape the client does
// not expect: wrong types, missing fields, deep nesting, texts of several
// megabytes, broken UTF-16, parts that continue nothing, names nobody
// handles. The client in full (the home page controller, the real response
// store, the sample service's home page) must answer or refuse every call,
// write nothing to the store, keep answering well-formed calls afterwards,
// and never hold its window for more than 100 ms of its own on a message up
// to 8 MB (its own turns take about 30 ms at most). The engine's hand-over of
// such a message to the main loop is work of its own that no client code
// shortens (65-85 ms here, most of it fresh memory for the string); it is
// counted apart, with a bound only against a pathological case, and the
// client's handler in the same turn is timed and counted as the client's.
#include <gtest/gtest.h>

#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "helpers/http_cache_helper.h"
#include "home_client_fixture.h"
#include "support/expect_nothing_within.h"
#include "support/own_code_speed.h"

namespace lorvane {
namespace {

using namespace home_client_test;

// The most processor time the main thread spent between two runs of a 5 ms
// ticker while it is watched: how long the window was held. (The wall-clock
// gap also counts time the scheduler of a busy machine gave to other
// processes, which no window of the client's could avoid.) In a turn in
// which the engine hands a page's message over, the hand-over is the
// engine's work and the client's handler its own: each of the client's
// handlers is called through a stand-in that times it, so the client's own
// work in such a turn is counted as its own, and only the rest as the
// engine's.
class StallWatch {
 public:
  StallWatch(WebKitUserContentManager* manager, const std::vector<std::string>& handlers) : manager_(manager) {
    last_ = threadCpu();
    source_ = g_timeout_add(5, &StallWatch::tick, this);
    signal_ = g_signal_lookup("script-message-with-reply-received", WEBKIT_TYPE_USER_CONTENT_MANAGER);
    hook_ = g_signal_add_emission_hook(signal_, 0, &StallWatch::onMessage, this, nullptr);
    for (const std::string& name : handlers) {
      auto timed = std::make_unique<Timed>();
      timed->watch = this;
      timed->detail = g_quark_from_string(name.c_str());
      timed->client = g_signal_handler_find(manager, GSignalMatchType(G_SIGNAL_MATCH_ID | G_SIGNAL_MATCH_DETAIL),
                                            signal_, timed->detail, nullptr, nullptr, nullptr);
      if (!timed->client) continue;
      g_signal_handler_block(manager, timed->client);
      const std::string detailed = "script-message-with-reply-received::" + name;
      timed->standIn = g_signal_connect(manager, detailed.c_str(), G_CALLBACK(&StallWatch::timeHandler), timed.get());
      timed_.push_back(std::move(timed));
    }
  }
  ~StallWatch() {
    for (const auto& timed : timed_) {
      g_signal_handler_disconnect(manager_, timed->standIn);
      g_signal_handler_unblock(manager_, timed->client);
    }
    g_signal_remove_emission_hook(signal_, hook_);
    g_source_remove(source_);
  }
  // The longest time the client's own work held the window, in a turn of
  // its own or in one with a hand-over.
  std::chrono::milliseconds longest() const { return std::chrono::duration_cast<std::chrono::milliseconds>(longest_); }
  // The longest turn's hand-over, the client's work in it left out.
  std::chrono::milliseconds longestHandOver() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(longestHandOver_);
  }
  // How many messages reached the client's handlers through the stand-ins.
  int timedMessages() const { return timedMessages_; }

 private:
  struct Timed {
    StallWatch* watch = nullptr;
    GQuark detail = 0;
    gulong client = 0;
    gulong standIn = 0;
  };
  static std::chrono::nanoseconds threadCpu() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
  }
  static gboolean onMessage(GSignalInvocationHint*, guint, const GValue*, gpointer self) {
    static_cast<StallWatch*>(self)->handOverInTurn_ = true;
    return TRUE;  // stay hooked
  }
  // Calls the client's handler in place of this one, and times it.
  static gboolean timeHandler(WebKitUserContentManager* manager, JSCValue* value, WebKitScriptMessageReply* reply,
                              gpointer data) {
    auto* timed = static_cast<Timed*>(data);
    g_signal_handler_block(manager, timed->standIn);
    g_signal_handler_unblock(manager, timed->client);
    const auto start = threadCpu();
    gboolean handled = FALSE;
    g_signal_emit(manager, timed->watch->signal_, timed->detail, value, reply, &handled);
    timed->watch->ownInTurn_ += threadCpu() - start;
    ++timed->watch->timedMessages_;
    g_signal_handler_block(manager, timed->client);
    g_signal_handler_unblock(manager, timed->standIn);
    return handled;
  }
  static gboolean tick(gpointer self) {
    auto* watch = static_cast<StallWatch*>(self);
    const auto now = threadCpu();
    const auto turn = now - watch->last_;
    const auto own = std::exchange(watch->ownInTurn_, std::chrono::nanoseconds{0});
    if (std::exchange(watch->handOverInTurn_, false)) {
      watch->longestHandOver_ = std::max(watch->longestHandOver_, turn - own);
      watch->longest_ = std::max(watch->longest_, own);
    } else {
      watch->longest_ = std::max(watch->longest_, turn);
    }
    watch->last_ = now;
    return G_SOURCE_CONTINUE;
  }
  WebKitUserContentManager* manager_;
  std::vector<std::unique_ptr<Timed>> timed_;
  guint source_ = 0;
  guint signal_ = 0;
  gulong hook_ = 0;
  bool handOverInTurn_ = false;
  int timedMessages_ = 0;
  std::chrono::nanoseconds ownInTurn_{0};
  std::chrono::nanoseconds last_{0};
  std::chrono::nanoseconds longest_{0};
  std::chrono::nanoseconds longestHandOver_{0};
};

// Whether the page's web process ended while watched, and why. The engine
// answers a call still running in a process that ended with "Unsupported
// result type", which alone does not say that the page is gone.
class WebProcessWatch {
 public:
  explicit WebProcessWatch(WebKitWebView* view) : view_(view) {
    handler_ = g_signal_connect(view, "web-process-terminated", G_CALLBACK(&WebProcessWatch::onTerminated), this);
  }
  ~WebProcessWatch() { g_signal_handler_disconnect(view_, handler_); }
  WebProcessWatch(const WebProcessWatch&) = delete;
  WebProcessWatch& operator=(const WebProcessWatch&) = delete;
  const std::string& ended() const { return ended_; }

 private:
  static void onTerminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self) {
    static_cast<WebProcessWatch*>(self)->ended_ =
        reason == WEBKIT_WEB_PROCESS_CRASHED                  ? "crashed"
        : reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "exceeded its memory limit"
                                                              : "was terminated";
  }
  WebKitWebView* view_;
  gulong handler_ = 0;
  std::string ended_;
};

// Every shape, posted to each of the client's handlers one after another;
// each call's promise must settle. The page reports what became of them.
const char* kFlood = R"(
  const big = 'x'.repeat(8 * 1024 * 1024);
  let deepValue = [];
  for (let i = 0; i < 5000; i++) deepValue = [deepValue];
  const deepText = '['.repeat(300000) + ']'.repeat(300000);
  const broken = 'a\ud800b\udc00c';
  const cdn = 'http://cdn.lorvane.localhost:47800/content/';
  const shapes = [
    5, true, null, '', 'text', '[1,2', '{"url":5}', '[]', '[null]', '[5]', '[{"url":5}]', '[{"url":"http://[::1"}]',
    '[{}]', '[{"method":"GET"}]', '["' + broken + '"]', broken,
    JSON.stringify([{url: cdn + 'recents.json', method: 'GET', status: '200', response: {}}]),
    JSON.stringify([{url: cdn + 'recents.json', method: 'GET', status: 200, headers: 'none', response: '{}'}]),
    JSON.stringify([{url: cdn + 'recents.json', method: 'GET', status: 200,
                     headers: {request: {authorization: broken}, response: {'content-type': 5}}, response: broken}]),
    JSON.stringify([{url: cdn + '%zz?a=%zz&b=1', method: 'GET', status: 200}]),
    [], [null], [[]], {}, [{url: broken, method: broken}], [{url: 5, filename: {}, base64: []}],
    {transfer: 'x'}, {transfer: 1, index: 3, count: 2, text: 'x'}, {transfer: 7, index: 0, count: 2, text: 5},
    {transfer: 1e300, index: 0, count: 1, text: '[]'}, {transfer: 3, index: 1}, {transfer: -1, index: -1},
    {transfer: 9, index: 0, count: 1e9, text: '['}, {transfer: 0.5, index: 0, count: 1, text: '[]'},
    deepValue, deepText,
    big, [big], '["' + big + '"]', JSON.stringify([{url: big}]),
    JSON.stringify([{url: cdn + 'big', method: 'GET', status: 200, headers: {response: {'content-type': 'image/png'}},
                     response: big}]),
    [{url: 'blob:x', base64: big.slice(0, 6 * 1024 * 1024) + '!'}],
    // Parts with large texts: 8 MB, a megabyte, and 400 KB of UTF-8 in 200 Ki
    // characters, each more than a part may be.
    {transfer: 11, index: 0, count: 2, text: big}, {transfer: 12, index: 0, count: 64, text: big.slice(0, 1024 * 1024)},
    {transfer: 13, index: 0, count: 2, text: '\u00e9'.repeat(200 * 1024)},
  ];
  // As the page script's bridge posts them: in the document's stamp.
  const post = (name, shape) => window.webkit.messageHandlers[name].postMessage({lorvaneDocument, message: shape});
  const handlers = ['flutterInterceptRequest', 'flutterDownloadBob', 'flutterOpenPrivacyAndSecurity'];
  const settle = (promise) => Promise.race([
    promise.then(() => 'answered', () => 'refused'),
    new Promise((resolve) => setTimeout(() => resolve('hung'), 20000)),
  ]);
  const outcomes = {answered: 0, refused: 0, hung: 0};
  const hung = [];
  for (const name of handlers) {
    for (let i = 0; i < shapes.length; i++) {
      const outcome = await settle(post(name, shapes[i]));
      outcomes[outcome]++;
      if (outcome === 'hung') hung.push(name + ' #' + i);
    }
  }
  // The same through the page's own bridge, and names nobody handles.
  for (const shape of shapes.slice(0, 20)) {
    outcomes[await settle(lorvaneBridge.callHandler('flutterInterceptRequest', shape))]++;
    outcomes[await settle(lorvaneBridge.callHandler('noSuchHandler', shape))]++;
  }
  // And a burst, all at once, half of it without a stamp.
  const burst = [];
  for (let i = 0; i < 300; i++) {
    const shape = shapes[i % 30];
    burst.push(settle(i % 2 ? post(handlers[i % 3], shape) : window.webkit.messageHandlers[handlers[i % 3]].postMessage(shape)));
  }
  for (const outcome of await Promise.all(burst)) outcomes[outcome]++;
  return {outcomes, hung};
)";

class BridgeFloodDrillTest : public HomeClientTest {
 protected:
  void SetUp() override {
    HomeClientTest::SetUp();
    if (HasFatalFailure()) return;
    openMainView();
  }
};

TEST_F(BridgeFloodDrillTest, MalformedMessagesAreAnsweredOrRefusedWriteNothingAndNeverHoldTheWindow) {
  const std::int64_t rowsBefore = rows();
  ASSERT_GT(rowsBefore, 0) << "the home page's content was not stored";

  json result;
  std::chrono::milliseconds longestStall{0}, longestHandOver{0};
  {
    StallWatch watch(webkit_web_view_get_user_content_manager(view()),
                     {"flutterInterceptRequest", "flutterDownloadBob", "flutterOpenPrivacyAndSecurity"});
    WebProcessWatch process(view());
    try {
      result = callAsync(kFlood, 100s);
    } catch (const test::ScriptError& error) {
      if (process.ended().empty()) throw;
      FAIL() << "the page's web process " << process.ended() << " during the flood: " << error.what();
    }
    longestStall = watch.longest();
    longestHandOver = watch.longestHandOver();
    EXPECT_GT(watch.timedMessages(), 300) << "the client's handlers were not timed";
  }
  EXPECT_EQ(result["outcomes"]["hung"], 0) << result;
  EXPECT_GT(result["outcomes"]["answered"].get<int>(), 0) << result;
  EXPECT_GT(result["outcomes"]["refused"].get<int>(), 0) << result;
  EXPECT_LT(longestStall, 100ms * test::kOwnCodeSlowdown);
  EXPECT_LT(longestHandOver, 250ms * test::kOwnCodeSlowdown);
  RecordProperty("longest_stall_ms", static_cast<int>(longestStall.count()));
  RecordProperty("longest_hand_over_ms", static_cast<int>(longestHandOver.count()));
  RecordProperty("outcomes", result["outcomes"].dump());

  // Whatever the worker still had queued has landed once a job queued after
  // it ran; nothing the flood left on the main loop writes later either.
  test::await(HttpCacheHelper::runOnWorkerForTesting([] {}), 60s);
  test::expectNothingWithin(500ms, [&] { return rows() != rowsBefore; }, "the flood wrote to the store");
  EXPECT_EQ(rows(), rowsBefore);

  // The client still does its work: a well-formed report is stored.
  const json stored = callAsync(R"(
    const r = await fetch('http://cdn.lorvane.localhost:47800/content/tips.json?after=flood', {method: 'GET'});
    return r.status;)");
  EXPECT_EQ(stored, 200);
  EXPECT_TRUE(test::runLoopUntil([&] { return rows() == rowsBefore + 1; }, 10s));
}

}  // namespace
}  // namespace lorvane

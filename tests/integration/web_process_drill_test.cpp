// The engine's helper processes dying under the client, again and again:
// each death of the main view's web process outside the crash-loop guard's
// window brings the page back by itself, quickly, every time; after the
// network process dies the page's next request still works. (Two deaths
// within the window, and the error page's Reload button, are in
// webview_recovery_test.cpp.)
#include <algorithm>
#include <chrono>
#include <optional>

#include "engine_processes.h"
#include "support/manual_clock.h"
#include "webview_test_fixture.h"

namespace lorvane::webview_test {
namespace {

class WebProcessDrillTest : public WebViewTest {
 protected:
  void SetUp() override {
    WebViewTest::SetUp();
    if (HasFatalFailure()) return;
    page = open(kServiceHost, "/work", test::htmlPage("<p id='work'>work</p>"));
  }
  void markPage() { evaluate("window.sameDocument = true; true"); }
  // The page as it loads afresh: its element there, no mark of the old document.
  bool pageIsBack() {
    try {
      return evaluate("!!document.getElementById('work') && !window.sameDocument && "
                      "document.getElementById('reload') === null") == true;
    } catch (const std::exception&) {
      return false;  // no document to ask yet
    }
  }

  test::ManualClock clock;  // the crash-loop guard's
  std::string page;
};

TEST_F(WebProcessDrillTest, KilledThirtyTimesOutsideTheLoopWindowThePageIsBackWithinThreeSecondsEachTime) {
  // A bare engine's view beside the client's, in a web process of its own
  // that dies with the client's: the test reloads it the moment the engine
  // reports the death, the least any client can do. How long that takes is
  // the engine starting a process on this machine at this moment (seconds
  // on a busy one); beyond it, the time is the client's.
  test::WebViewHarness bare;
  server.route("/bare", PageResponse{.body = test::htmlPage("<p id='work'>bare</p>")});
  bare.load(server.url(kServiceHost, "/bare"));
  g_signal_connect(bare.view(), "web-process-terminated",
                   G_CALLBACK(+[](WebKitWebView* view, WebKitWebProcessTerminationReason, gpointer) {
                     webkit_web_view_reload(view);
                   }),
                   nullptr);
  const auto bareIsBack = [&] {
    try {
      return bare.evaluate("!!document.getElementById('work') && !window.sameDocument") == true;
    } catch (const std::exception&) {
      return false;  // no document to ask yet
    }
  };

  constexpr int kDeaths = 30;
  std::chrono::milliseconds slowest{0}, slowestBare{0};
  for (int death = 1; death <= kDeaths; ++death) {
    SCOPED_TRACE("death " + std::to_string(death));
    markPage();
    bare.evaluate("window.sameDocument = true; true");
    clock.advance(11s);  // past the guard's ten seconds
    const auto killed = std::chrono::steady_clock::now();
    ASSERT_TRUE(test::killEngineProcesses(test::kWebProcessName)) << "no web process found";
    std::optional<std::chrono::milliseconds> took, bareTook;
    const auto since = [&] {
      return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - killed);
    };
    test::runLoopUntil(
        [&] {
          if (!took && pageIsBack()) took = since();
          if (!bareTook && bareIsBack()) bareTook = since();
          return took && bareTook;
        },
        20s, 10ms);
    ASSERT_TRUE(took) << "the page did not come back";
    ASSERT_TRUE(bareTook) << "the bare engine's page did not come back";
    // Within three seconds; where the engine alone takes longer than half
    // that, within twice the engine's own time.
    EXPECT_LT(*took, std::max<std::chrono::milliseconds>(3s, 2 * *bareTook))
        << "the bare engine's page was back after " << bareTook->count() << " ms";
    EXPECT_EQ(uri(), page);
    slowest = std::max(slowest, *took);
    slowestBare = std::max(slowestBare, *bareTook);
  }
  // The bridge of the reloaded page still works.
  EXPECT_EQ(evaluate("typeof lorvaneBridge.callHandler"), "function");
  RecordProperty("slowest_recovery_ms", static_cast<int>(slowest.count()));
  RecordProperty("slowest_bare_engine_recovery_ms", static_cast<int>(slowestBare.count()));
}

TEST_F(WebProcessDrillTest, NetworkProcessKilledTheNextRequestStillWorks) {
  server.route("/data", PageResponse{.contentType = "application/json", .body = R"({"n":1})"});
  const std::string fetchData = "const r = await fetch('/data?' + Math.random()); return await r.json();";
  ASSERT_EQ(callAsync(fetchData), json({{"n", 1}}));

  const std::vector<pid_t> networkProcesses = test::engineProcesses(test::kNetworkProcessName);
  ASSERT_TRUE(test::killEngineProcesses(test::kNetworkProcessName)) << "no network process found";
  ASSERT_TRUE(test::runLoopUntil([&] { return test::allDead(networkProcesses); }, 10s));
  // The engine notices the death on its own time and says so to nobody; a
  // request that meets the old connection before that fails inside the
  // engine. Once a request gets through, it has a network process again; the
  // view itself must not go away meanwhile.
  const std::string getsThrough = "try { await fetch('/data?' + Math.random()); return true; }"
                                  " catch (e) { return false; }";
  ASSERT_TRUE(test::runLoopUntil([&] { return callAsync(getsThrough) == true; }, 20s, 100ms))
      << "no request got through after the network process died";
  EXPECT_EQ(callAsync(fetchData), json({{"n", 1}}));
  // And a navigation.
  const std::string next = open(kServiceHost, "/next", test::htmlPage("<p id='next'>next</p>"));
  EXPECT_EQ(uri(), next);
  EXPECT_EQ(evaluate("document.getElementById('next').textContent"), "next");
}

}  // namespace
}  // namespace lorvane::webview_test

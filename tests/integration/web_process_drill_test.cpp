// The engine's helper processes dying under the client, again and again:
// each death of the main view's web process outside the crash-loop guard's
// window brings the page back by itself, quickly, every time; after the
// network process dies the page's next request still works. (Two deaths
// within the window, and the error page's Reload button, are in
// webview_recovery_test.cpp.)
#include <algorithm>
#include <chrono>

#include "engine_processes.h"
#include "webview_test_fixture.h"

namespace lorvane::webview_test {
namespace {

class WebProcessDrillTest : public WebViewTest {
 protected:
  void SetUp() override {
    setCrashLoopClockForTesting([this] { return clockUs; });
    WebViewTest::SetUp();
    if (HasFatalFailure()) return;
    page = open(kServiceHost, "/work", test::htmlPage("<p id='work'>work</p>"));
  }
  void TearDown() override {
    WebViewTest::TearDown();
    setCrashLoopClockForTesting(nullptr);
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

  gint64 clockUs = 1'000'000'000;
  std::string page;
};

TEST_F(WebProcessDrillTest, KilledThirtyTimesOutsideTheLoopWindowThePageIsBackWithinThreeSecondsEachTime) {
  constexpr int kDeaths = 30;
  std::chrono::milliseconds slowest{0};
  for (int death = 1; death <= kDeaths; ++death) {
    SCOPED_TRACE("death " + std::to_string(death));
    markPage();
    clockUs += 11 * G_USEC_PER_SEC;  // past the guard's ten seconds
    const auto killed = std::chrono::steady_clock::now();
    ASSERT_TRUE(test::killEngineProcesses(test::kWebProcessName)) << "no web process found";
    bool back = false;
    test::runLoopUntil(
        [&] {
          back = pageIsBack();
          return back;
        },
        10s);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - killed);
    ASSERT_TRUE(back) << "the page did not come back";
    EXPECT_LT(took, 3s);
    EXPECT_EQ(uri(), page);
    slowest = std::max(slowest, took);
  }
  // The bridge of the reloaded page still works.
  EXPECT_EQ(evaluate("typeof lorvaneBridge.callHandler"), "function");
  RecordProperty("slowest_recovery_ms", static_cast<int>(slowest.count()));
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

// The main view after its web process dies: one death reloads the page by
// itself; a second one soon after shows the error page, whose Reload button
// loads the page again.
#include "engine_processes.h"
#include "webview_test_fixture.h"

namespace lorvane::webview_test {
namespace {

// Kills every web process of this test: the main view's is among them.
void killWebProcesses() { ASSERT_TRUE(test::killEngineProcesses(test::kWebProcessName)) << "no web process found"; }

class WebViewRecoveryTest : public WebViewTest {
 protected:
  void SetUp() override {
    WebViewTest::SetUp();
    if (HasFatalFailure()) return;
    page = open(kServiceHost, "/work", test::htmlPage("<p id='work'>work</p>"));
    markPage();
  }

  // A mark that only this document carries: a reloaded page has none.
  void markPage() { evaluate("window.sameDocument = true; true"); }
  bool showsFreshPage() { return waitForPage("document.getElementById('work') && !window.sameDocument", nullptr, 100ms); }
  bool showsErrorPage() { return waitForPage("document.getElementById('reload') !== null", nullptr, 100ms); }

  // Waits for whichever comes first after a death: the page reloaded, or the
  // error page. True for the error page.
  bool waitForRecovery() {
    bool error = false, fresh = false;
    test::runLoopUntil(
        [&] {
          error = showsErrorPage();
          fresh = !error && showsFreshPage();
          return error || fresh;
        },
        30s);
    if (!error && !fresh) throw std::runtime_error("the view neither reloaded nor showed the error page");
    return error;
  }

  std::string page;
};

TEST_F(WebViewRecoveryTest, OneDeathReloadsThePageAndASecondSoonAfterShowsTheErrorPageWithReload) {
  const std::size_t stopsBefore = recorded->loadStops.size();
  killWebProcesses();
  ASSERT_FALSE(waitForRecovery()) << "the first death showed the error page";
  EXPECT_EQ(uri(), page);
  // An ordinary load of the page, as the home page sees it.
  EXPECT_TRUE(waitForLoadStop(page, stopsBefore));
  EXPECT_EQ(evaluate("typeof lorvaneBridge.callHandler"), "function");

  // Dies again right after the reload. Should the machine be slow enough to
  // take the full ten seconds for a reload, that death counts as a first one
  // again; the next kill follows at once.
  bool errorPage = false;
  std::size_t startsBeforeDeath = 0, stopsBeforeDeath = 0;
  for (int attempt = 0; attempt < 3 && !errorPage; ++attempt) {
    markPage();
    startsBeforeDeath = recorded->loadStarts.size();
    stopsBeforeDeath = recorded->loadStops.size();
    killWebProcesses();
    errorPage = waitForRecovery();
  }
  ASSERT_TRUE(errorPage);
  EXPECT_EQ(uri(), page);
  // The error page is no page load.
  ASSERT_TRUE(test::runLoopUntil([&] { return !webkit_web_view_is_loading(view); }, 10s));
  EXPECT_EQ(recorded->loadStarts.size(), startsBeforeDeath);
  EXPECT_EQ(recorded->loadStops.size(), stopsBeforeDeath);
  EXPECT_EQ(evaluate("document.getElementById('reload').textContent"), "Reload");

  evaluate("document.getElementById('reload').click(); true");
  EXPECT_TRUE(waitForPage("document.getElementById('work') && document.getElementById('reload') === null"));
  EXPECT_EQ(uri(), page);
}

// Ending the web process on purpose is no crash: a real crash soon after it
// is a first one and reloads the page.
TEST_F(WebViewRecoveryTest, AnEndingTheClientAskedForDoesNotArmTheCrashLoopGuard) {
  webkit_web_view_terminate_web_process(view);
  ASSERT_TRUE(test::runLoopUntil([&] { return !webkit_web_view_is_loading(view); }, 10s));
  webkit_web_view_load_uri(view, page.c_str());
  ASSERT_TRUE(waitForPage("document.getElementById('work') !== null"));
  markPage();
  killWebProcesses();
  EXPECT_FALSE(waitForRecovery()) << "a crash right after a requested ending showed the error page";
  EXPECT_EQ(uri(), page);
}

}  // namespace
}  // namespace lorvane::webview_test

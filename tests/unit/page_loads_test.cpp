// What a view's load events mean, driven without an engine: which loads are
// reported, what a failure shows and whether it is tried again, and how the
// end of the web process is answered.
#include "webview/page_loads.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/g_ref_ptr.h"
#include "support/manual_clock.h"
#include "support/switched_network.h"

namespace lorvane {
namespace {

using namespace std::chrono_literals;

const std::string kPage = "http://www.lorvane.localhost:47800/app/recents";
const std::string kOther = "http://www.lorvane.localhost:47800/app/map/1";

// The view: what the rules asked of it, in order, as "what url".
struct FakeView final : PageLoads::Host {
  std::vector<std::string> calls;
  std::string lastErrorPage;
  void loadPage(const std::string& url) override { calls.push_back("load " + url); }
  void loadErrorPage(const std::string& url, const std::string& html) override {
    calls.push_back("error-page " + url);
    lastErrorPage = html;
  }
  void pageLoadStarted(const std::string& url) override { calls.push_back("started " + url); }
  void pageLoadStopped(const std::string& url) override { calls.push_back("stopped " + url); }
  void pageLoadProgressed(int percent) override { calls.push_back("progress " + std::to_string(percent)); }
  void documentClosed() override { calls.push_back("document-closed"); }
  // A kept copy of every page, when set.
  bool hasCopy = false;
  bool loadKeptCopy(const std::string& url) override {
    if (hasCopy) calls.push_back("kept-copy " + url);
    return hasCopy;
  }
  void keptCopyShown(bool shown) override { calls.push_back(shown ? "copy-shown" : "copy-gone"); }
  void keptCopyStays(const std::string& url) override { calls.push_back("copy-stays " + url); }
  std::vector<std::string> take() { return std::exchange(calls, {}); }
};

GUniquePtr<GError> ioError(GIOErrorEnum code) { return GUniquePtr<GError>(g_error_new_literal(G_IO_ERROR, code, "boom")); }

class PageLoadsTest : public testing::Test {
 protected:
  test::ManualClock clock;        // a planned try fires only when the test says
  test::SwitchedNetwork network;  // no system network events reach the retry
  FakeView view;
  PageLoads loads{view};
};

TEST_F(PageLoadsTest, APageLoadIsReportedFromStartToFinish) {
  loads.started(kPage);
  loads.committed();
  loads.progressed(0.444);
  loads.finished(kPage);
  EXPECT_EQ(view.take(), (std::vector<std::string>{"started " + kPage, "document-closed", "progress 44",
                                                   "stopped " + kPage}));
}

// The error page is a load of its own, and none of its events are the page's;
// a navigation that starts before it replaces it and is reported as usual.
TEST_F(PageLoadsTest, TheErrorPagesOwnLoadIsNotReportedButANavigationBeforeItIs) {
  loads.started(kPage);
  view.take();
  const auto error = ioError(G_IO_ERROR_FAILED);
  EXPECT_TRUE(loads.failed(kPage, error.get(), true));
  loads.finished(kPage);  // the failed load's end: not a stop
  EXPECT_EQ(view.take(), std::vector<std::string>{"error-page " + kPage});
  EXPECT_NE(view.lastErrorPage.find("This page could not be loaded"), std::string::npos);

  loads.started(kPage);  // the error page itself
  loads.progressed(1.0);
  loads.finished(kPage);
  EXPECT_EQ(view.take(), std::vector<std::string>{});

  EXPECT_TRUE(loads.failed(kPage, error.get(), true));
  loads.finished(kPage);
  view.take();
  loads.started(kOther);  // the person went elsewhere first
  loads.finished(kOther);
  EXPECT_EQ(view.take(), (std::vector<std::string>{"started " + kOther, "stopped " + kOther}));
}

TEST_F(PageLoadsTest, WhatAFailureShowsAndWhetherItIsTriedAgain) {
  struct Case {
    GQuark domain;
    int code;
    bool networkAvailable;
    bool answered;            // false: the view stays on its page, loaded
    const char* heading;      // on the error page
    bool triedAgain;
  };
  const Case cases[] = {
      {G_IO_ERROR, G_IO_ERROR_HOST_UNREACHABLE, true, true, "You are offline", true},
      {G_RESOLVER_ERROR, G_RESOLVER_ERROR_NOT_FOUND, true, true, "You are offline", true},
      {G_IO_ERROR, G_IO_ERROR_CONNECTION_REFUSED, true, true, "The service did not answer", true},
      {G_IO_ERROR, G_IO_ERROR_CONNECTION_REFUSED, false, true, "You are offline", true},
      {G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED, true, true, "This page could not be loaded", false},
      {WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED, true, false, nullptr, false},
      {WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE, true, false, nullptr, false},
      {G_IO_ERROR, G_IO_ERROR_CANCELLED, true, false, nullptr, false},
  };
  for (const Case& c : cases) {
    FakeView fresh;
    PageLoads rules(fresh);
    rules.started(kPage);
    fresh.take();
    GUniquePtr<GError> error(g_error_new_literal(c.domain, c.code, "the engine's words"));
    SCOPED_TRACE(std::string(g_quark_to_string(c.domain)) + " " + std::to_string(c.code));
    EXPECT_EQ(rules.failed(kPage, error.get(), c.networkAvailable), c.answered);
    EXPECT_EQ(rules.retryPlanned(), c.triedAgain);
    rules.finished(kPage);
    if (c.answered) {
      EXPECT_EQ(fresh.take(), std::vector<std::string>{"error-page " + kPage});
      EXPECT_NE(fresh.lastErrorPage.find(c.heading), std::string::npos);
    } else {
      EXPECT_EQ(fresh.take(), std::vector<std::string>{"stopped " + kPage});
    }
  }
}

// Without a network, the page's kept copy stands in for the error page: a
// load of its own, not the page's; it stays while tries fail, and goes when
// the network's page (or an error page) takes its place.
TEST_F(PageLoadsTest, AKeptCopyStandsInForThePageUntilTheNetworksPageReplacesIt) {
  using Calls = std::vector<std::string>;
  view.hasCopy = true;
  const auto offline = ioError(G_IO_ERROR_NETWORK_UNREACHABLE);
  loads.started(kPage);
  view.take();
  EXPECT_TRUE(loads.failed(kPage, offline.get(), false));
  loads.finished(kPage);
  EXPECT_EQ(view.take(), Calls{"kept-copy " + kPage});
  EXPECT_TRUE(loads.retryPlanned());

  loads.started(kPage);  // the copy itself
  loads.committed();
  loads.progressed(1.0);
  loads.finished(kPage);
  EXPECT_EQ(view.take(), (Calls{"document-closed", "copy-shown"}));
  EXPECT_TRUE(loads.showingKeptCopy());

  loads.started(kPage);  // a try, which fails again
  EXPECT_TRUE(loads.failed(kPage, offline.get(), false));
  loads.finished(kPage);
  EXPECT_EQ(view.take(), (Calls{"started " + kPage, "copy-stays " + kPage}));
  EXPECT_TRUE(loads.retryPlanned());

  loads.started(kPage);  // the network is back
  loads.committed();
  loads.finished(kPage);
  EXPECT_EQ(view.take(), (Calls{"started " + kPage, "document-closed", "copy-gone", "stopped " + kPage}));
  EXPECT_FALSE(loads.showingKeptCopy());

  // A failure the network does not explain shows the error page, copy or not.
  loads.started(kOther);
  view.take();
  const auto refused = ioError(G_IO_ERROR_PERMISSION_DENIED);
  EXPECT_TRUE(loads.failed(kOther, refused.get(), true));
  EXPECT_EQ(view.take(), Calls{"error-page " + kOther});
}

TEST_F(PageLoadsTest, ACrashUnderTheKeptCopyLoadsThePageAgain) {
  view.hasCopy = true;
  const auto offline = ioError(G_IO_ERROR_NETWORK_UNREACHABLE);
  loads.started(kPage);
  loads.failed(kPage, offline.get(), false);
  loads.finished(kPage);
  loads.started(kPage);
  loads.committed();
  loads.finished(kPage);
  view.take();
  loads.webProcessTerminated(WEBKIT_WEB_PROCESS_CRASHED, kPage);
  EXPECT_EQ(view.take(), (std::vector<std::string>{"document-closed", "copy-gone", "load " + kPage}));
  EXPECT_FALSE(loads.showingKeptCopy());
}

TEST_F(PageLoadsTest, ACrashReloadsOnceAndASecondWithinTenSecondsShowsTheErrorPage) {
  loads.webProcessTerminated(WEBKIT_WEB_PROCESS_TERMINATED_BY_API, kPage);
  EXPECT_EQ(view.take(), std::vector<std::string>{"document-closed"});  // the client's own doing

  loads.webProcessTerminated(WEBKIT_WEB_PROCESS_CRASHED, kPage);
  EXPECT_EQ(view.take(), (std::vector<std::string>{"document-closed", "load " + kPage}));
  clock.advance(11s);
  loads.webProcessTerminated(WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT, kPage);
  EXPECT_EQ(view.take(), (std::vector<std::string>{"document-closed", "load " + kPage}));
  clock.advance(9s);
  loads.webProcessTerminated(WEBKIT_WEB_PROCESS_CRASHED, kPage);
  EXPECT_EQ(view.take(), (std::vector<std::string>{"document-closed", "error-page " + kPage}));
  EXPECT_NE(view.lastErrorPage.find("This page stopped working"), std::string::npos);
}

}  // namespace
}  // namespace lorvane

// Started while the service or the network is away: the main view says so in
// plain words, with the engine's words small beneath, and the home page
// comes back by itself once the service answers or the network returns.
#include "home_client_fixture.h"

#include "support/manual_clock.h"
#include "support/switched_network.h"
#include "webview/load_retry.h"

namespace lorvane::home_client_test {
namespace {

const std::string kWww = "www.lorvane.localhost";

using test::SwitchedNetwork;

class OfflineStartTest : public HomeClientTest {
 protected:
  // The client's timers (the load retry's among them) fire only when a test
  // moves this on; it is the clock from the fixture's set-up on.
  test::ManualClock clock_;

  // What the main view shows in place of the home page.
  json errorPage() {
    return evaluate("(() => { const h = document.querySelector('h2'), r = document.getElementById('reason'),"
                    "  d = document.getElementById('detail');"
                    "  return h && r ? {heading: h.textContent, reason: r.textContent, detail: d ? d.textContent : ''}"
                    "               : null; })()");
  }

  json waitForErrorPage() {
    json page;
    test::runLoopUntil([&] { return !(page = errorPage()).is_null(); }, 20s);
    return page;
  }
};

TEST_F(OfflineStartTest, AServiceThatDidNotAnswerIsSaidSoAndTheHomePageComesBackByItself) {
  // Online, as the system says (the tests' own network has no route out,
  // which the system's monitor calls offline).
  SwitchedNetwork network;
  service_->control().setMode(kWww, HostMode::Down);
  openMainView(/*waitForItsContent=*/false);
  const json page = waitForErrorPage();
  ASSERT_FALSE(page.is_null()) << "no error page";
  EXPECT_EQ(page["heading"], "The service did not answer");
  EXPECT_EQ(page["reason"], "Lorvane will try again in a moment.");
  EXPECT_FALSE(page["detail"].get<std::string>().empty()) << "the engine's words are kept, small";
  // Tried again and again while the service stays away, one load at a time:
  // each try is a new document, which the marker of the last one is not in.
  for (const auto delay : {LoadRetry::delays()[0], LoadRetry::delays()[1]}) {
    evaluate("window.beforeTheTry = true");
    clock_.advance(delay);
    ASSERT_TRUE(test::runLoopUntil(
        [&] { return evaluate("window.beforeTheTry === undefined") == true && !errorPage().is_null(); }, 20s));
    EXPECT_EQ(errorPage()["heading"], "The service did not answer");
  }

  service_->control().setMode(kWww, HostMode::Up);
  clock_.advance(LoadRetry::delays()[2]);
  waitForContent(20s);
}

TEST_F(OfflineStartTest, OfflineIsSaidSoAndTheNetworksReturnBringsTheHomePageBack) {
  // The clock does not move: only the network's return can bring the page
  // back.
  SwitchedNetwork network;
  network.set(false);
  service_->control().setMode(kWww, HostMode::Down);
  openMainView(/*waitForItsContent=*/false);
  const json page = waitForErrorPage();
  ASSERT_FALSE(page.is_null()) << "no error page";
  EXPECT_EQ(page["heading"], "You are offline");
  EXPECT_EQ(page["reason"], "Lorvane will load this page again by itself as soon as the network is back.");

  service_->control().setMode(kWww, HostMode::Up);
  network.set(true);
  waitForContent(20s);
}

}  // namespace
}  // namespace lorvane::home_client_test

// Trying a failed page again by itself: when, how often, and never twice at
// once, with the system's network switched by hand.
#include "webview/load_retry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/manual_clock.h"
#include "support/switched_network.h"
#include "support/test_environment.h"

namespace lorvane {
namespace {

using namespace std::chrono_literals;

using test::SwitchedNetwork;

struct Loads {
  std::vector<std::string> urls;
  LoadRetry::Load recorder() {
    return [this](const std::string& url) { urls.push_back(url); };
  }
};

const std::string kPage = "http://www.lorvane.localhost:47800/app/recents";

TEST(LoadRetryTest, BacksOffAfterEachFailureAndStartsOverAfterASuccess) {
  test::ManualClock clock;
  SwitchedNetwork network;
  Loads loads;
  LoadRetry retry(loads.recorder());
  for (auto expected : {5s, 10s, 30s, 60s, 60s}) {
    retry.failed(kPage);
    EXPECT_EQ(retry.plannedDelay(), expected);
    const std::size_t before = loads.urls.size();
    clock.advance(expected - 1ms);
    EXPECT_EQ(loads.urls.size(), before) << "tried early";
    clock.advance(1ms);
    ASSERT_EQ(loads.urls.size(), before + 1);
    EXPECT_FALSE(retry.waiting());
    retry.started();  // the try's own load
  }
  EXPECT_EQ(loads.urls, std::vector<std::string>(5, kPage));
  retry.succeeded();
  retry.failed(kPage);
  EXPECT_EQ(retry.plannedDelay(), 5s);
}

// The person pressing Reload while a try is planned: theirs is the one load.
TEST(LoadRetryTest, ALoadStartedMeanwhileTakesThePlannedTrysPlace) {
  test::ManualClock clock;
  SwitchedNetwork network;
  network.set(false);
  Loads loads;
  LoadRetry retry(loads.recorder());
  retry.failed(kPage);
  retry.started();
  EXPECT_FALSE(retry.waiting());
  network.set(true);
  clock.advance(3 * LoadRetry::delays()[0]);
  EXPECT_TRUE(loads.urls.empty());
}

TEST(LoadRetryTest, TheNetworksReturnTriesAtOnceAndOnlyOnce) {
  SwitchedNetwork network;
  network.set(false);
  Loads loads;
  test::ManualClock clock;  // the timer does not fire within the test
  LoadRetry retry(loads.recorder());
  retry.failed(kPage);
  network.set(false);  // the monitor repeating itself
  EXPECT_TRUE(loads.urls.empty());
  network.set(true);
  network.set(true);
  EXPECT_EQ(loads.urls, std::vector<std::string>{kPage});
  // The watch on the network ends with the wait.
  EXPECT_TRUE(test::runLoopUntil([&] { return network.listening() == 0; }, 1s));
}

// Online, a failure is the service's: the network's changes do not hurry the
// timer, which is the only thing that tries again.
TEST(LoadRetryTest, AServiceThatDidNotAnswerIsTriedOnTheTimerAlone) {
  test::ManualClock clock;
  SwitchedNetwork network;
  Loads loads;
  LoadRetry retry(loads.recorder());
  retry.failed(kPage);
  network.set(true);
  EXPECT_TRUE(loads.urls.empty());
  clock.advance(LoadRetry::delays()[0]);
  EXPECT_EQ(loads.urls.size(), 1u);
}

TEST(LoadRetryTest, NothingIsTriedOnceTheOwnerHasGone) {
  test::ManualClock clock;
  SwitchedNetwork network;
  network.set(false);
  Loads loads;
  {
    LoadRetry retry(loads.recorder());
    retry.failed(kPage);
  }
  network.set(true);
  clock.advance(3 * LoadRetry::delays()[0]);
  EXPECT_TRUE(loads.urls.empty());
  EXPECT_EQ(network.listening(), 0u);
}

}  // namespace
}  // namespace lorvane

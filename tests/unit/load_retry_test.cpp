// Trying a failed page again by itself: when, how often, and never twice at
// once, with the system's network switched by hand.
#include "webview/load_retry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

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
  SwitchedNetwork network;
  Loads loads;
  LoadRetry retry(loads.recorder(), {40ms, 80ms, 120ms});
  for (auto expected : {40ms, 80ms, 120ms, 120ms}) {
    retry.failed(kPage);
    EXPECT_EQ(retry.plannedDelay(), expected);
    const std::size_t before = loads.urls.size();
    ASSERT_TRUE(test::runLoopUntil([&] { return loads.urls.size() == before + 1; }, 2s));
    EXPECT_FALSE(retry.waiting());
    retry.started();  // the try's own load
  }
  EXPECT_EQ(loads.urls, std::vector<std::string>(4, kPage));
  retry.succeeded();
  retry.failed(kPage);
  EXPECT_EQ(retry.plannedDelay(), 40ms);
}

// The person pressing Reload while a try is planned: theirs is the one load.
TEST(LoadRetryTest, ALoadStartedMeanwhileTakesThePlannedTrysPlace) {
  SwitchedNetwork network;
  network.set(false);
  Loads loads;
  LoadRetry retry(loads.recorder(), {50ms});
  retry.failed(kPage);
  retry.started();
  EXPECT_FALSE(retry.waiting());
  network.set(true);
  test::runLoopUntil([] { return false; }, 150ms);
  EXPECT_TRUE(loads.urls.empty());
}

TEST(LoadRetryTest, TheNetworksReturnTriesAtOnceAndOnlyOnce) {
  SwitchedNetwork network;
  network.set(false);
  Loads loads;
  LoadRetry retry(loads.recorder(), {60s});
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
  SwitchedNetwork network;
  Loads loads;
  LoadRetry retry(loads.recorder(), {100ms});
  retry.failed(kPage);
  network.set(true);
  EXPECT_TRUE(loads.urls.empty());
  EXPECT_TRUE(test::runLoopUntil([&] { return loads.urls.size() == 1; }, 2s));
}

TEST(LoadRetryTest, NothingIsTriedOnceTheOwnerHasGone) {
  SwitchedNetwork network;
  network.set(false);
  Loads loads;
  {
    LoadRetry retry(loads.recorder(), {30ms});
    retry.failed(kPage);
  }
  network.set(true);
  test::runLoopUntil([] { return false; }, 120ms);
  EXPECT_TRUE(loads.urls.empty());
  EXPECT_EQ(network.listening(), 0u);
}

}  // namespace
}  // namespace lorvane

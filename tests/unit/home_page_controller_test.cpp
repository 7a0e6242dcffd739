#include "pages/home/controller.h"

#include <gtest/gtest.h>

#include <malloc.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/main_loop.h"
#include "platform/timer_set.h"
#include "ruvo_common_method_channel.h"
#include "support/expect_nothing_within.h"
#include "support/manual_clock.h"
#include "support/test_environment.h"

namespace lorvane {
namespace {

using namespace std::chrono_literals;

// Bytes the process's heap has handed out and not had back (0 where the
// sanitizer's allocator stands in for it).
std::size_t heapInUse() { return mallinfo2().uordblks; }

TEST(HomePageControllerTest, LoadingStartsTrueAndEachLoadStartEndsItTwentySecondsLaterWhateverHappens) {
  test::ManualClock clock;
  HomePageController controller;
  EXPECT_TRUE(controller.isLoading.get());
  EXPECT_EQ(controller.progress.get(), 0.0);

  controller.onWebViewLoadStart("http://a/1");
  clock.advance(5s);
  controller.onWebViewLoadStart("http://a/2");
  clock.advance(14s);
  EXPECT_TRUE(controller.isLoading.get());
  clock.advance(1s);  // 20 s after the first start
  EXPECT_FALSE(controller.isLoading.get());

  // A load stop in between does not cancel a timer: the next start's timer
  // still ends that later load.
  controller.onWebViewLoadStart("http://a/3");
  controller.onWebViewLoadStop("http://a/3");
  EXPECT_FALSE(controller.isLoading.get());
  EXPECT_EQ(controller.progress.get(), 1.0);
  controller.onWebViewLoadStart("http://a/4");
  EXPECT_TRUE(controller.isLoading.get());
  EXPECT_EQ(controller.progress.get(), 0.0);
  clock.advance(20s);
  EXPECT_FALSE(controller.isLoading.get());
  EXPECT_EQ(controller.progress.get(), 0.0);  // the fallback leaves progress alone
}

// The loading fallback belongs to its controller: one that is gone is not
// called 20 s later.
TEST(HomePageControllerTest, TheLoadingTimerGoesWithItsController) {
  test::ManualClock clock;
  auto controller = std::make_unique<HomePageController>();
  controller->onWebViewLoadStart("http://a/1");
  controller.reset();
  clock.advance(20s);  // would write to a freed controller

  TimerSet set;
  int fired = 0;
  {
    TimerSet owner;
    owner.start(10ms, [&] { ++fired; });
    owner.start(20ms, [&] { ++fired; });
    set.start(10ms, [&] { ++fired; });
    EXPECT_EQ(owner.pending(), 2u);
  }
  clock.advance(100ms);
  EXPECT_EQ(fired, 1) << "only the timer whose owner is still there fired";
  EXPECT_EQ(set.pending(), 0u);
}

// Without a page to ask, the token is asked for again each second. A timer
// that will never fire (its controller went) takes the waiting try with it,
// whichever of the two goes first: the heap comes back to its size however
// many tries were left waiting (and the sanitizer round's leak checker finds
// nothing of them either).
TEST(HomePageControllerTest, ATokenFetchWaitingForItsNextTryIsFreedWithItsTimer) {
  const auto leaveATryWaiting = [](bool timersFirst) {
    auto timers = std::make_unique<test::ManualClock>();
    auto controller = std::make_unique<HomePageController>();
    controller->onWebViewCreated(nullptr);  // no view: the first try finds no token
    if (timersFirst) timers.reset();
    controller.reset();
    timers.reset();
  };
  constexpr int kTries = 1000;
  for (const bool timersFirst : {false, true}) {
    SCOPED_TRACE(timersFirst ? "the timers went first" : "the controller went first");
    leaveATryWaiting(timersFirst);  // what the first time allocates for good
    const std::size_t before = heapInUse();
    for (int i = 0; i < kTries; ++i) leaveATryWaiting(timersFirst);
    const std::size_t after = heapInUse();
    // A try's frame alone is larger than this share of it.
    EXPECT_LT(after, before + kTries * 32) << "the heap grew by " << (after - before) << " bytes";
  }
}

TEST(HomePageControllerTest, ProgressIsThePercentAsAFraction) {
  test::ManualClock clock;
  HomePageController controller;
  std::vector<double> seen;
  controller.progress.listen([&](const double& value) { seen.push_back(value); });
  for (int percent : {0, 45, 100}) controller.onWebViewProgressChanged(percent);
  EXPECT_EQ(seen, (std::vector<double>{0.45, 1.0}));  // 0 is no change from the start
  EXPECT_DOUBLE_EQ(controller.progress.get(), 1.0);
}

TEST(HomePageControllerTest, ASignInReturnFiresTheEventHidesTheWindowAndCancels) {
  test::ManualClock clock;
  HomePageController controller;
  std::vector<EventNotification> events;
  EventBus::onEvent([&](const EventNotification& n) { events.push_back(n); });
  int hidden = 0;
  auto decision = test::await(controller.onWebViewShouldOverrideUrlLoading(
      {"http://www.lorvane.localhost:47800/app/login/return?action=login&state=abc"}, [&] { ++hidden; }));
  EXPECT_EQ(decision, NavigationDecision::cancel);
  EXPECT_EQ(hidden, 1);
  ASSERT_TRUE(test::runLoopUntil([&] { return !events.empty(); }));
  EXPECT_EQ(events[0].type, EventType::loggedInWithThirdParty);
  EXPECT_EQ(*events[0].data, (nlohmann::json{{"state", "abc"}}));

  // An ordinary page gets no decision and nothing is hidden.
  auto none = test::await(controller.onWebViewShouldOverrideUrlLoading(
      {"http://www.lorvane.localhost:47800/app/recents?state=abc"}, [&] { ++hidden; }));
  EXPECT_EQ(none, std::nullopt);
  EXPECT_EQ(hidden, 1);
}

// The plug-in's side of the settings launch: each answer waits a few turns.
class SettingsPlatform : public RuvoCommonPlatform {
 public:
  std::optional<bool> started = true;
  std::vector<std::string> asked;

  Task<std::optional<std::string>> getPlatformVersion() override { co_return std::nullopt; }
  Task<std::optional<std::string>> getSystemRegion() override { co_return std::nullopt; }
  Task<EncodableValue> getScreenSize() override { co_return EncodableValue(); }
  Task<void> showAbout() override { co_return; }
  Task<std::optional<bool>> openPrivacyAndSecurity(std::optional<std::string> type) override {
    asked.push_back(type.value_or(""));
    for (int i = 0; i < 3; ++i) co_await nextIteration();
    co_return started;
  }
};

TEST(HomePageControllerTest, OneSettingsLaunchAtATimeAndAnExplanationWhenNoneStarted) {
  auto platform = std::make_shared<SettingsPlatform>();
  RuvoCommonPlatform::setInstance(platform);
  test::ManualClock clock;
  HomePageController::Seams seams;
  int explained = 0;
  bool explanationOpen = false;
  seams.explainPrivacySettings = [&]() -> Task<void> {
    ++explained;
    explanationOpen = true;
    while (explanationOpen) co_await nextIteration();
  };
  HomePageController controller(seams);

  // A page asking five times in a row starts one launch.
  for (int i = 0; i < 5; ++i) controller.onWebViewOpenPrivacyAndSecurity("Privacy_Microphone");
  ASSERT_TRUE(test::runLoopUntil(test::nothingReady)) << "the launch did not end";
  EXPECT_EQ(platform->asked, std::vector<std::string>{"Privacy_Microphone"});
  EXPECT_EQ(explained, 0);

  // Once it is over, the next request asks again; where nothing could be
  // started the person is told what to open, once, however often the page asks.
  platform->started = false;
  for (int i = 0; i < 5; ++i) controller.onWebViewOpenPrivacyAndSecurity("Privacy_Microphone");
  ASSERT_TRUE(test::runLoopUntil([&] { return explained == 1; }));
  for (int i = 0; i < 5; ++i) controller.onWebViewOpenPrivacyAndSecurity("Privacy_Microphone");
  // The explanation stays open (its wait keeps the loop busy) until the test closes it.
  test::expectNothingWithin(50ms, [&] { return platform->asked.size() > 2 || explained > 1; },
                            "asked again while the explanation was open");
  EXPECT_EQ(platform->asked.size(), 2u);
  EXPECT_EQ(explained, 1);
  explanationOpen = false;
  ASSERT_TRUE(test::runLoopUntil(test::nothingReady)) << "the explanation did not end";
  controller.onWebViewOpenPrivacyAndSecurity("");
  ASSERT_TRUE(test::runLoopUntil([&] { return explained == 2; }));
  EXPECT_EQ(platform->asked, (std::vector<std::string>{"Privacy_Microphone", "Privacy_Microphone", ""}));
  explanationOpen = false;
  ASSERT_TRUE(test::runLoopUntil(test::nothingReady)) << "the explanation did not end";
  RuvoCommonPlatform::setInstance(std::make_shared<MethodChannelRuvoCommon>());
}

TEST(HomePageControllerTest, RegistrationKeepsTheFirstControllerAndSubscribesOnce) {
  auto first = std::make_unique<HomePageController>();
  HomePageController* firstPointer = first.get();
  EXPECT_EQ(&HomePageController::registerOnce(std::move(first)), firstPointer);
  EXPECT_EQ(&HomePageController::registerOnce(std::make_unique<HomePageController>()), firstPointer);
  EXPECT_EQ(&HomePageController::registered(), firstPointer);
  firstPointer->onInit();  // a second on-init adds no second subscription
  HomePageController::resetForTesting();
}

}  // namespace
}  // namespace lorvane

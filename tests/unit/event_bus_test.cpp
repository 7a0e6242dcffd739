/*
 * Checks the bus through a real main loop: a test subscribes listeners, fires events and then runs
 * the loop until the result shows, because firing only queues the delivery. Together the cases pin
 * the order of delivery, who counts as a listener of an event, the data it carries, and what a
 * throwing listener does to the rest.
 */
#include "global/event.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_environment.h"

namespace lorvane {
namespace {

TEST(EventBusTest, DeliversAfterTheFiringCodeReturnedInSubscriptionOrder) {
  std::vector<std::string> trace;
  EventBus::onEvent([&](const EventNotification& n) { trace.push_back("first " + toString(n.type)); });
  EventBus::onEvent([&](const EventNotification& n) { trace.push_back("second " + toString(n.type)); });
  EventBus::fireEvent({EventType::about, std::nullopt});
  EventBus::fireEvent({EventType::clearCache, std::nullopt});
  trace.push_back("fired");
  // Two events times two listeners plus "fired" make five entries. The first event reaches both
  // listeners before the second event reaches either.
  ASSERT_TRUE(test::runLoopUntil([&] { return trace.size() == 5; }));
  EXPECT_EQ(trace, (std::vector<std::string>{"fired", "first EventType.about", "second EventType.about",
                                             "first EventType.clearCache", "second EventType.clearCache"}));
}

TEST(EventBusTest, NothingIsBufferedForLaterListeners) {
  EventBus::fireEvent({EventType::about, std::nullopt});
  // Drains the loop first, so the first event is gone before anybody subscribes.
  ASSERT_TRUE(test::runLoopUntil(test::nothingReady)) << "the event was not delivered";
  int received = 0;
  EventBus::onEvent([&](const EventNotification&) { ++received; });
  // Fired before this listener existed, delivered after it subscribed: still not its event.
  EventBus::fireEvent({EventType::clearCache, std::nullopt});
  // Adds 100 so that a wrong delivery shows in the total: 101 would mean this late listener was
  // served too.
  EventBus::onEvent([&](const EventNotification&) { received += 100; });
  ASSERT_TRUE(test::runLoopUntil(test::nothingReady)) << "the event was not delivered";
  EXPECT_EQ(received, 1);
}

TEST(EventBusTest, CarriesTheSignInState) {
  std::optional<nlohmann::json> data;
  EventBus::onEvent([&](const EventNotification& n) { data = n.data; });
  EventBus::fireEvent({EventType::loggedInWithThirdParty, nlohmann::json{{"state", "abc"}}});
  ASSERT_TRUE(test::runLoopUntil([&] { return data.has_value(); }));
  EXPECT_EQ((*data)["state"], "abc");
  EXPECT_EQ(toString(EventType::loggedInWithThirdParty), "EventType.loggedInWithThirdParty");
}

TEST(EventBusTest, AFailingListenerDoesNotStopTheOthers) {
  std::vector<std::string> reported;
  setUncaughtAsyncErrorHandler([&](std::exception_ptr) { reported.push_back("reported"); });
  bool secondRan = false;
  EventBus::onEvent([](const EventNotification&) { throw std::runtime_error("listener failed"); });
  EventBus::onEvent([&](const EventNotification&) { secondRan = true; });
  EventBus::fireEvent({EventType::about, std::nullopt});
  ASSERT_TRUE(test::runLoopUntil([&] { return secondRan; }));
  EXPECT_EQ(reported.size(), 1u);
  // The handler refers to the local `reported`, so it must not outlive the test.
  setUncaughtAsyncErrorHandler(nullptr);
}

}  // namespace
}  // namespace lorvane

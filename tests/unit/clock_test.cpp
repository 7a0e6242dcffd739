// The client's clock: its timers in the program (GLib's), and the tests'
// manual clock that every timer test relies on.
#include "platform/clock.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/main_loop.h"
#include "platform/task.h"
#include "platform/timer_set.h"
#include "support/manual_clock.h"
#include "support/test_environment.h"

namespace lorvane {
namespace {

using namespace std::chrono_literals;

// A timer dropped before it fires never fires, and one may drop itself (and
// what it captured) from within its own callback.
TEST(ClockTest, TheSystemClocksTimersFireOnceUnlessDroppedEvenFromWithin) {
  int dropped = 0;
  std::unique_ptr<Clock::Timer> early = Clock::current().start(1ms, [&] { ++dropped; });
  early.reset();
  std::unique_ptr<Clock::Timer> self;
  auto captured = std::make_shared<int>(0);
  std::weak_ptr<int> watch = captured;
  int fired = 0;
  self = Clock::current().start(1ms, [&, captured = std::move(captured)] {
    ++fired;
    self.reset();
    ++*captured;  // still there until the callback returns
  });
  ASSERT_TRUE(test::runLoopUntil([&] { return fired == 1; }));
  EXPECT_TRUE(watch.expired()) << "what the timer captured went with it";
  test::runLoopUntil([] { return false; }, 20ms);
  EXPECT_EQ(fired, 1);
  EXPECT_EQ(dropped, 0);
}

TEST(ClockTest, AManualClockStandsInWhileItExists) {
  Clock* system = &Clock::current();
  {
    test::ManualClock clock;
    EXPECT_EQ(&Clock::current(), &clock);
    const auto monotonic = clock.monotonic();
    const auto wall = clock.wall();
    clock.advance(90min);
    EXPECT_EQ(clock.monotonic() - monotonic, 90min);
    EXPECT_EQ(clock.wall() - wall, 90min);
  }
  EXPECT_EQ(&Clock::current(), system);
}

// Each timer fires at its own time, earliest first and in the order started
// when due together; one started on the way (directly or from the main loop)
// fires within the same advance when it falls due in it.
TEST(ClockTest, AdvanceFiresEveryTimerDueInOrderEachAtItsOwnTime) {
  test::ManualClock clock;
  const auto start = clock.monotonic();
  std::vector<std::string> fired;
  auto note = [&](const std::string& name) {
    fired.push_back(name + "@" + std::to_string((clock.monotonic() - start) / 1ms));
  };
  TimerSet timers;
  timers.start(30ms, [&] { note("c"); });
  timers.start(10ms, [&] {
    note("a");
    timers.start(5ms, [&] { note("a+5"); });
    // Started from the main loop, after this callback has returned.
    runOnMainLoop([&] { timers.start(1ms, [&] { note("a+idle+1"); }); });
  });
  timers.start(10ms, [&] { note("b"); });
  timers.start(100ms, [&] { note("late"); });
  clock.advance(30ms);
  EXPECT_EQ(fired, (std::vector<std::string>{"a@10", "b@10", "a+idle+1@11", "a+5@15", "c@30"}));
  EXPECT_EQ(clock.untilNext(), 70ms);
  clock.advance(69ms);
  EXPECT_EQ(fired.size(), 5u);
  clock.advance(1ms);
  EXPECT_EQ(fired.back(), "late@100");
  EXPECT_EQ(clock.pending(), 0u);
  EXPECT_EQ(clock.untilNext(), std::nullopt);
}

TEST(ClockTest, ADelayResumesAtItsTimeAndNotBefore) {
  test::ManualClock clock;
  bool resumed = false;
  auto waiting = [&]() -> Task<void> {
    co_await delay(8s);
    resumed = true;
  };
  Task<void> task = waiting();
  clock.advance(8s - 1ms);
  EXPECT_FALSE(resumed);
  clock.advance(1ms);
  EXPECT_TRUE(resumed);
  EXPECT_TRUE(task.done());
}

// The local time is the wall time in the zone of the moment set.
TEST(ClockTest, SetNowPutsTheWallTimeAndTheZone) {
  test::ManualClock clock;
  GRefPtr<GTimeZone> zone = adoptGRef(g_time_zone_new_identifier("+05:30"));
  clock.setNow(adoptGRef(g_date_time_new(zone.get(), 2024, 2, 29, 23, 59, 30)).get());
  clock.advance(45s);
  GRefPtr<GDateTime> now = clock.localNow();
  GUniquePtr<char> text(g_date_time_format(now.get(), "%Y-%m-%d %H:%M:%S %z"));
  EXPECT_STREQ(text.get(), "2024-03-01 00:00:15 +0530");
  EXPECT_EQ(unixSeconds(), g_date_time_to_unix(now.get()));
}

}  // namespace
}  // namespace lorvane

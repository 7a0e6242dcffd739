// The one wait of the tests and the benches: what every caller relies on when
// it turns the loop (a condition nothing signals is still seen, the deadline
// holds whatever the pace, nothing is left on the loop afterwards) and when
// it awaits on a running loop (one question at a time).
#include "support/main_loop_wait.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <glib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <stdexcept>
#include <thread>

#include "platform/main_loop.h"
#include "platform/task.h"
#include "support/expect_nothing_within.h"

namespace lorvane {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Sets `flag` from a main-loop timer 20 ms from now.
void setSoon(bool& flag) {
  g_timeout_add_once(20, [](gpointer data) { *static_cast<bool*>(data) = true; }, &flag);
}

// Dispatches whatever is still attached to the default context and ready;
// whether there was anything.
bool anythingLeftOnTheLoop() {
  std::this_thread::sleep_for(30ms);  // longer than any wake-up interval
  bool dispatched = false;
  while (g_main_context_iteration(nullptr, FALSE)) dispatched = true;
  return dispatched;
}

TEST(MainLoopWaitTest, AFlagAnotherThreadSetsIsSeenThoughNothingWakesTheLoop) {
  std::atomic<bool> set{false};
  std::thread setter([&] {
    std::this_thread::sleep_for(20ms);
    set = true;
  });
  const auto started = Clock::now();
  // Nothing else is attached to the loop: without a wake-up of its own the
  // wait would sleep in poll until its deadline.
  const bool seen = test::runLoopUntil([&] { return set.load(); }, 60s);
  const auto waited = Clock::now() - started;
  setter.join();
  EXPECT_TRUE(seen);
  EXPECT_LT(waited, 30s);
}

TEST(MainLoopWaitTest, TheDeadlineHoldsAndNothingStaysOnTheLoop) {
  struct Case {
    const char* what;
    std::chrono::milliseconds timeout, every;
  };
  for (const Case& c : {Case{"asked after every turn", 50ms, 0ms}, Case{"a pace longer than the wait", 50ms, 60s}}) {
    SCOPED_TRACE(c.what);
    const auto started = Clock::now();
    EXPECT_FALSE(test::runLoopUntil([] { return false; }, c.timeout, c.every));
    const auto waited = Clock::now() - started;
    EXPECT_GE(waited, c.timeout);
    EXPECT_LT(waited, 30s);
    EXPECT_FALSE(anythingLeftOnTheLoop());
  }
}

TEST(MainLoopWaitTest, AConditionThatThrowsEndsTheWaitWithItsErrorAndLeavesNothingBehind) {
  int asked = 0;
  EXPECT_THROW(test::runLoopUntil(
                   [&] {
                     if (++asked == 2) throw std::runtime_error("the page went away");
                     return false;
                   },
                   60s),
               std::runtime_error);
  EXPECT_EQ(asked, 2);
  EXPECT_FALSE(anythingLeftOnTheLoop());
}

TEST(MainLoopWaitTest, AConditionWithAPaceIsAskedNoMoreOftenThanThat) {
  // The loop is kept busy meanwhile, as a page's messages keep it.
  const guint busy = g_timeout_add(1, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  int asked = 0;
  const auto started = Clock::now();
  test::runLoopUntil(
      [&] {
        ++asked;
        return Clock::now() - started >= 300ms;
      },
      10s, 100ms);
  g_source_remove(busy);
  // At once, then at 100, 200 and 300 ms; a slow machine asks fewer times.
  EXPECT_GE(asked, 2);
  EXPECT_LE(asked, 4);
}

TEST(MainLoopWaitTest, AnAwaitedConditionIsAskedOneQuestionAtATime) {
  int inFlight = 0, mostInFlight = 0, asked = 0;
  std::function<Task<bool>()> pageSays = [&]() -> Task<bool> {
    ++asked;
    mostInFlight = std::max(mostInFlight, ++inFlight);
    co_await delay(15ms);  // a round trip to the page, longer than the pace
    --inFlight;
    co_return asked == 4;
  };
  EXPECT_TRUE(test::await(test::eventually(pageSays, 10s, 1ms), 20s));
  EXPECT_EQ(asked, 4);
  EXPECT_EQ(mostInFlight, 1);
}

TEST(MainLoopWaitTest, AnAwaitedConditionThatNeverHoldsGivesFalseAtTheDeadline) {
  int asked = 0;
  const auto started = Clock::now();
  const bool held = test::await(test::eventually([&] { return ++asked < 0; }, 100ms, 20ms), 20s);
  EXPECT_FALSE(held);
  EXPECT_GE(Clock::now() - started, 100ms);
  EXPECT_GE(asked, 2);
}

// The check of an absence: it fails when the thing happens, whether it was
// there already or came while the loop turned, and only then; when nothing
// happens it has looked for the whole time.
TEST(MainLoopWaitTest, NothingWithinFailsOnlyWhenTheThingHappens) {
  bool happened = true;
  EXPECT_NONFATAL_FAILURE(test::expectNothingWithin(50ms, [&] { return happened; }, "there at once"), "there at once");

  happened = false;
  setSoon(happened);
  bool quiet = true;
  EXPECT_NONFATAL_FAILURE(quiet = test::expectNothingWithin(10s, [&] { return happened; }, "came later"), "came later");
  EXPECT_FALSE(quiet);

  int asked = 0;
  const auto started = Clock::now();
  EXPECT_TRUE(test::expectNothingWithin(50ms, [&] { return ++asked < 0; }, "never"));
  EXPECT_GE(Clock::now() - started, 50ms);
  EXPECT_GE(asked, 2);

  // The same on a running loop, awaited.
  happened = false;
  setSoon(happened);
  EXPECT_NONFATAL_FAILURE(
      quiet = test::await(test::expectNothingWithinAwaited(10s, [&] { return happened; }, "came to a coroutine"), 20s),
      "came to a coroutine");
  EXPECT_FALSE(quiet);
  EXPECT_TRUE(test::await(test::expectNothingWithinAwaited(50ms, [] { return false; }, "never"), 20s));
}

}  // namespace
}  // namespace lorvane

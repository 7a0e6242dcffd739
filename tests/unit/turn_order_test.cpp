// Work that ends out of order handed on in the order it began: what keeps
// the handlers of long bridge messages, read side by side, in the order
// the messages came.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "platform/task.h"
#include "platform/turn_order.h"
#include "support/main_loop_wait.h"

namespace lorvane {
namespace {

using namespace std::chrono_literals;

// Each job takes its ticket at once, then "reads" until the test lets it
// go on, then awaits its turn.
struct Jobs {
  TurnOrder order;
  std::vector<int> handled;
  std::vector<std::optional<bool>> mayGoOn;  // nullopt: still reading; false: gives up without its turn

  Task<void> job(int n) {
    TurnOrder::Ticket ticket = order.take();
    while (!mayGoOn[n]) co_await nextIteration();
    if (!*mayGoOn[n]) co_return;  // its ticket passes the turn as it goes
    co_await ticket.turn();
    handled.push_back(n);
  }
};

TEST(TurnOrderTest, JobsThatEndOutOfOrderAreHandedOnInTheOrderTheyBegan) {
  Jobs jobs;
  jobs.mayGoOn.resize(5);
  for (int n = 0; n < 5; ++n) detach(jobs.job(n));
  // The last ones finish first; none goes before those that began earlier.
  jobs.mayGoOn[4] = true;
  jobs.mayGoOn[2] = true;
  jobs.mayGoOn[3] = true;
  test::runLoopUntil([] { return false; }, 50ms);
  EXPECT_TRUE(jobs.handled.empty());
  jobs.mayGoOn[1] = false;  // one that fails while reading holds nobody up
  jobs.mayGoOn[0] = true;
  ASSERT_TRUE(test::runLoopUntil([&] { return jobs.handled.size() == 4; }, 5s));
  EXPECT_EQ(jobs.handled, (std::vector<int>{0, 2, 3, 4}));

  // A job that begins after all those went has its turn at once.
  jobs.mayGoOn.push_back(true);
  Task<void> last = jobs.job(5);
  ASSERT_TRUE(test::runLoopUntil([&] { return jobs.handled.size() == 5; }, 5s));
  EXPECT_EQ(jobs.handled.back(), 5);
}

}  // namespace
}  // namespace lorvane

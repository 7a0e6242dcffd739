// The burst rule of the UI-framework errors over time, on the main loop.
#include "app/repeat_coalescer.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "support/manual_clock.h"

namespace lorvane {
namespace {

using namespace std::chrono_literals;

struct Shipped {
  std::string message;
  std::optional<std::string> stack;
};

class RepeatCoalescerTest : public testing::Test {
 protected:
  static constexpr auto kWindow = 200ms;
  void wait(std::chrono::milliseconds duration) { clock.advance(duration); }

  test::ManualClock clock;
  std::vector<Shipped> shipped;
  RepeatCoalescer coalescer{kWindow, [this](const std::string& message, const std::optional<std::string>& stack) {
                              shipped.push_back({message, stack});
                            }};
};

TEST_F(RepeatCoalescerTest, AStormThatKeepsGoingIsShippedOncePerWindowAndEveryRepeatIsCounted) {
  int added = 0;
  const auto until = clock.monotonic() + 3 * kWindow;
  while (clock.monotonic() < until) {
    coalescer.add("storm", "#0 stack " + std::to_string(++added));
    wait(10ms);
  }
  wait(2 * kWindow);  // the last window closes, the one after it stays quiet
  ASSERT_GE(shipped.size(), 3u);
  EXPECT_LE(shipped.size(), 5u);  // about one per window, not one per event
  EXPECT_EQ(shipped[0].message, "storm");
  EXPECT_EQ(shipped[0].stack, "#0 stack 1");
  int counted = 1;
  const std::regex summary("storm \\(repeated (\\d+) times?\\)");
  for (std::size_t i = 1; i < shipped.size(); ++i) {
    std::smatch match;
    ASSERT_TRUE(std::regex_match(shipped[i].message, match, summary)) << shipped[i].message;
    counted += std::stoi(match[1]);
  }
  EXPECT_EQ(counted, added);
  EXPECT_EQ(shipped.back().stack, "#0 stack " + std::to_string(added));  // the last repeat's
}

TEST_F(RepeatCoalescerTest, TextsAreCountedApartAndAQuietWindowForgetsOne) {
  coalescer.add("a", std::nullopt);
  coalescer.add("b", std::nullopt);
  coalescer.add("a", std::nullopt);
  EXPECT_EQ(shipped.size(), 2u);  // both first ones at once
  wait(kWindow + 100ms);
  ASSERT_EQ(shipped.size(), 3u);
  EXPECT_EQ(shipped[2].message, "a (repeated 1 time)");
  wait(kWindow + 100ms);  // a's second window passes without a repeat
  coalescer.add("a", std::nullopt);
  coalescer.add("b", std::nullopt);
  ASSERT_EQ(shipped.size(), 5u);
  EXPECT_EQ(shipped[3].message, "a");
  EXPECT_EQ(shipped[4].message, "b");
}

}  // namespace
}  // namespace lorvane

// When the client asks a page's web process to collect its script heap:
// after enough bridge traffic, once the bridge went quiet, once per burst.
#include "webview/script_heap_release.h"

#include <gtest/gtest.h>

#include "support/manual_clock.h"

namespace lorvane {
namespace {

using namespace std::chrono_literals;

constexpr auto kQuiet = ScriptHeapRelease::kQuiet;

TEST(ScriptHeapReleaseTest, AsksOnceAfterABurstHasGoneQuiet) {
  test::ManualClock clock;
  int asked = 0;
  ScriptHeapRelease release([&] { ++asked; }, 1000);
  release.moved(400);
  release.moved(400);
  EXPECT_FALSE(release.planned()) << "too little traffic for a collection";
  // A burst whose parts keep coming postpones the collection.
  for (int part = 0; part < 5; ++part) {
    release.moved(400);
    clock.advance(kQuiet / 2);
  }
  EXPECT_EQ(asked, 0);
  clock.advance(kQuiet / 2 - 1ms);
  EXPECT_EQ(asked, 0) << "asked before the bridge had been quiet for long enough";
  clock.advance(1ms);
  ASSERT_EQ(asked, 1);
  EXPECT_FALSE(release.planned());
  // Counting starts over after a collection.
  release.moved(900);
  clock.advance(2 * kQuiet);
  EXPECT_EQ(asked, 1);
  release.moved(100);
  clock.advance(kQuiet);
  ASSERT_EQ(asked, 2);
}

// A page whose traffic never stops still gets its collection, and not
// before: asked once the bridge has been quiet for the quiet period or the
// longest postponement is over, whichever the traffic's pace allowed first.
TEST(ScriptHeapReleaseTest, SteadyTrafficPostponesItOnlySoLong) {
  test::ManualClock clock;
  int asked = 0;
  std::chrono::microseconds firstMove{}, lastMove{}, quietBefore{}, sinceFirstMove{};
  ScriptHeapRelease release(
      [&] {
        ++asked;
        quietBefore = clock.monotonic() - lastMove;
        sinceFirstMove = clock.monotonic() - firstMove;
      },
      100);
  const auto start = clock.monotonic();
  firstMove = start;
  while (asked == 0 && clock.monotonic() - start < 15 * ScriptHeapRelease::kLongestPostponement) {
    lastMove = clock.monotonic();
    release.moved(100);
    clock.advance(kQuiet / 4);
  }
  EXPECT_EQ(asked, 1);
  EXPECT_TRUE(quietBefore >= kQuiet || sinceFirstMove >= ScriptHeapRelease::kLongestPostponement)
      << "asked " << std::chrono::duration_cast<std::chrono::milliseconds>(sinceFirstMove).count()
      << " ms after the first move, "
      << std::chrono::duration_cast<std::chrono::milliseconds>(quietBefore).count() << " ms after the last";
}

// The owner (a view's controller) may go with a collection planned.
TEST(ScriptHeapReleaseTest, NothingIsAskedAfterItsOwnerWent) {
  test::ManualClock clock;
  int asked = 0;
  {
    ScriptHeapRelease release([&] { ++asked; }, 10);
    release.moved(100);
    EXPECT_TRUE(release.planned());
  }
  clock.advance(5 * kQuiet);
  EXPECT_EQ(asked, 0);
  EXPECT_EQ(clock.pending(), 0u);
}

}  // namespace
}  // namespace lorvane

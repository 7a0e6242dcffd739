// When the client asks a page's web process to collect its script heap:
// after enough bridge traffic, once the bridge went quiet, once per burst.
#include "webview/script_heap_release.h"

#include <gtest/gtest.h>

#include "support/test_environment.h"

namespace lorvane {
namespace {

using namespace std::chrono_literals;

TEST(ScriptHeapReleaseTest, AsksOnceAfterABurstHasGoneQuiet) {
  int asked = 0;
  ScriptHeapRelease release([&] { ++asked; }, 1000, 60ms, 10s);
  release.moved(400);
  release.moved(400);
  EXPECT_FALSE(release.planned()) << "too little traffic for a collection";
  // A burst whose parts keep coming postpones the collection.
  for (int part = 0; part < 5; ++part) {
    release.moved(400);
    test::runLoopUntil([] { return false; }, 20ms);
  }
  EXPECT_EQ(asked, 0);
  ASSERT_TRUE(test::runLoopUntil([&] { return asked == 1; }, 2s));
  EXPECT_FALSE(release.planned());
  // Counting starts over after a collection.
  release.moved(900);
  test::runLoopUntil([] { return false; }, 150ms);
  EXPECT_EQ(asked, 1);
  release.moved(100);
  ASSERT_TRUE(test::runLoopUntil([&] { return asked == 2; }, 2s));
}

// A page whose traffic never stops still gets its collection, and not
// before: asked once the bridge has been quiet for the quiet period or the
// longest postponement is over, whichever the traffic's pace allowed first.
TEST(ScriptHeapReleaseTest, SteadyTrafficPostponesItOnlySoLong) {
  using Clock = std::chrono::steady_clock;
  int asked = 0;
  Clock::time_point firstMove, lastMove;
  Clock::duration quietBefore{}, sinceFirstMove{};
  ScriptHeapRelease release(
      [&] {
        ++asked;
        quietBefore = Clock::now() - lastMove;
        sinceFirstMove = Clock::now() - firstMove;
      },
      100, 80ms, 200ms);
  const auto start = Clock::now();
  firstMove = start;
  while (asked == 0 && Clock::now() - start < 3s) {
    lastMove = Clock::now();
    release.moved(100);
    test::runLoopUntil([] { return false; }, 20ms);
  }
  EXPECT_EQ(asked, 1);
  EXPECT_TRUE(quietBefore >= 80ms || sinceFirstMove >= 200ms)
      << "asked " << std::chrono::duration_cast<std::chrono::milliseconds>(sinceFirstMove).count()
      << " ms after the first move, "
      << std::chrono::duration_cast<std::chrono::milliseconds>(quietBefore).count() << " ms after the last";
}

// The owner (a view's controller) may go with a collection planned.
TEST(ScriptHeapReleaseTest, NothingIsAskedAfterItsOwnerWent) {
  int asked = 0;
  {
    ScriptHeapRelease release([&] { ++asked; }, 10, 20ms, 1s);
    release.moved(100);
    EXPECT_TRUE(release.planned());
  }
  test::runLoopUntil([] { return false; }, 100ms);
  EXPECT_EQ(asked, 0);
}

}  // namespace
}  // namespace lorvane

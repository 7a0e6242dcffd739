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

// A page whose traffic never stops still gets its collection.
TEST(ScriptHeapReleaseTest, SteadyTrafficPostponesItOnlySoLong) {
  int asked = 0;
  ScriptHeapRelease release([&] { ++asked; }, 100, 80ms, 200ms);
  const auto start = std::chrono::steady_clock::now();
  while (asked == 0 && std::chrono::steady_clock::now() - start < 3s) {
    release.moved(100);
    test::runLoopUntil([] { return false; }, 20ms);
  }
  EXPECT_EQ(asked, 1);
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

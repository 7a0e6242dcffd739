// The sanitizer build's leak checker is on: memory that nothing points to any
// more when a test process ends fails that process. A slow climb of memory
// over a week starts as one such block per action; without the checker no
// test would ever notice it.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>

namespace lorvane {
namespace {

#if defined(__SANITIZE_ADDRESS__)

// Out of line, so that no pointer to the blocks stays in the caller's
// registers; all but the last lose their only pointer at once.
[[gnu::noinline]] void dropBlocks() {
  void* volatile block = nullptr;
  for (int i = 0; i < 64; ++i) block = std::malloc(1024);
  block = nullptr;
}

TEST(LeakCheckDeathTest, BlocksNothingPointsToFailTheProcessThatLostThem) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        dropBlocks();
        std::exit(0);
      },
      [](int status) { return !(WIFEXITED(status) && WEXITSTATUS(status) == 0); },
      "LeakSanitizer: detected memory leaks");
}

#endif

}  // namespace
}  // namespace lorvane

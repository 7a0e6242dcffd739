// The sanitizer build's leak checker is on: memory that nothing points to any
// more when a test process ends fails that process. A slow climb of memory
// over a week starts as one such block per action; without the checker no
// test would ever notice it.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <functional>
#include <string>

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

// The engine's objects that the client makes through the engine's own
// constructors are the client's to release: losing them must fail the test
// as any other lost block does, whatever the suppressions say of the
// engine's own allocations.
struct LostEngineObject {
  const char* what;
  std::function<void()> make;
};

[[gnu::noinline]] void lose(const std::function<void()>& make) {
  for (int i = 0; i < 50; ++i) make();
}

TEST(LeakCheckDeathTest, EngineObjectsTheClientLostFailTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const LostEngineObject objects[] = {
      {"user script",
       [] {
         webkit_user_script_new("window.lost = 1;", WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
       }},
      {"user style sheet",
       [] {
         webkit_user_style_sheet_new("body { color: red; }", WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                     WEBKIT_USER_STYLE_LEVEL_USER, nullptr, nullptr);
       }},
      {"user message", [] { webkit_user_message_new("lost", nullptr); }},
  };
  for (const auto& object : objects) {
    SCOPED_TRACE(object.what);
    EXPECT_EXIT(
        {
          lose(object.make);
          std::exit(0);
        },
        [](int status) { return !(WIFEXITED(status) && WEXITSTATUS(status) == 0); },
        "LeakSanitizer: detected memory leaks");
  }
}

#endif

}  // namespace
}  // namespace lorvane

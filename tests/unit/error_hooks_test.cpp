#include "app/error_hooks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "helpers/logger_helper.h"
#include "platform/task.h"
#include "support/test_environment.h"

namespace lorvane {
namespace {

struct RemoteRecord {
  std::string message;
  std::string tag;
  std::optional<std::string> stack;
};

class ErrorHooksTest : public testing::Test {
 protected:
  void SetUp() override {
    test::await(logger().init(test::testRoot() + "/logs", LogLevel::debug));
    setRemoteErrorSink([this](const std::string& message, const std::string& tag,
                              const std::optional<std::string>& stack) { remote.push_back({message, tag, stack}); });
    installErrorHooks();
  }
  std::string localLog() { return test::readFile(logger().logFilePath()); }

  std::vector<RemoteRecord> remote;
};

TEST_F(ErrorHooksTest, ToolkitCriticalIsLoggedLocallyAndSentWithItsTag) {
  g_log_structured("Gtk", G_LOG_LEVEL_CRITICAL, "MESSAGE", "gtk_widget_show: assertion 'GTK_IS_WIDGET (widget)' failed");
  ASSERT_EQ(remote.size(), 1u);
  EXPECT_EQ(remote[0].tag, kUiFrameworkErrorTag);
  EXPECT_EQ(remote[0].message, "Gtk: gtk_widget_show: assertion 'GTK_IS_WIDGET (widget)' failed");
  ASSERT_TRUE(remote[0].stack.has_value());
  EXPECT_FALSE(remote[0].stack->empty());
  EXPECT_NE(localLog().find("[ERROR] UI framework error | error: Gtk: gtk_widget_show"), std::string::npos) << localLog();
}

TEST_F(ErrorHooksTest, InformationalMessagesAreNotErrors) {
  g_log_structured("Gtk", G_LOG_LEVEL_MESSAGE, "MESSAGE", "just saying");
  g_log_structured("Gtk", G_LOG_LEVEL_DEBUG, "MESSAGE", "debugging");
  EXPECT_TRUE(remote.empty());
}

TEST_F(ErrorHooksTest, UncaughtAsyncErrorIsLoggedLocallyButNotSent) {
  auto failing = []() -> Task<void> {
    co_await std::suspend_never{};
    throw std::runtime_error("background job failed");
  };
  { (void)failing(); }
  EXPECT_TRUE(remote.empty());
  EXPECT_NE(localLog().find("[ERROR] Uncaught async error | error: background job failed"), std::string::npos)
      << localLog();
}

TEST_F(ErrorHooksTest, MainContextErrorJoinsDescriptionAndStackAndSendsWithoutStack) {
  handleMainContextError("std::logic_error: bad state", "#0 main\n#1 start");
  ASSERT_EQ(remote.size(), 1u);
  EXPECT_EQ(remote[0].tag, kMainContextErrorTag);
  EXPECT_EQ(remote[0].message, "std::logic_error: bad state\n#0 main\n#1 start");
  EXPECT_FALSE(remote[0].stack.has_value());
  EXPECT_NE(std::string(kMainContextErrorTag), std::string(kUiFrameworkErrorTag));
  EXPECT_NE(localLog().find("bad state"), std::string::npos);
}

TEST(ErrorHooksDeathTest, AnEscapingExceptionIsRecordedBeforeTheProcessEnds) {
  const std::string dir = test::testRoot() + "/death-logs";
  EXPECT_DEATH(
      {
        test::await(logger().init(dir, LogLevel::error));
        installErrorHooks();
        std::terminate();
      },
      "");
  GDir* d = g_dir_open(dir.c_str(), 0, nullptr);
  ASSERT_NE(d, nullptr);
  const std::string file = dir + "/" + g_dir_read_name(d);
  g_dir_close(d);
  EXPECT_NE(test::readFile(file).find("[ERROR] Uncaught error | error: terminate called"), std::string::npos)
      << test::readFile(file);
}

}  // namespace
}  // namespace lorvane

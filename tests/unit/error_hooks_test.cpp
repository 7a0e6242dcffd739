#include "app/error_hooks.h"

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "helpers/logger_helper.h"
#include "platform/task.h"
#include "support/manual_clock.h"
#include "support/test_environment.h"

namespace lorvane {
namespace {

using namespace std::chrono_literals;

// One call of the remote sink, with the thread it ran on, which lets a test prove that the hook
// moved the work to the main loop.
struct RemoteRecord {
  std::string message;
  std::string tag;
  std::optional<std::string> stack;
  RemoteDelivery delivery;
  std::thread::id thread;
};

class ErrorHooksTest : public testing::Test {
 protected:
  void SetUp() override {
    test::await(logger().init(test::testRoot() + "/logs", LogLevel::debug));
    setRemoteErrorSink([this](const std::string& message, const std::string& tag,
                              const std::optional<std::string>& stack, RemoteDelivery delivery) {
      std::lock_guard lock(mutex);
      remote.push_back({message, tag, stack, delivery, std::this_thread::get_id()});
    });
    installErrorHooks();
    resetErrorRepeatsForTesting();
  }
  void TearDown() override { setRemoteErrorSink(nullptr); }

  std::string localLog() { return test::readFile(logger().logFilePath()); }
  std::size_t remoteCount() {
    std::lock_guard lock(mutex);
    return remote.size();
  }
  // Lets what the hooks handed to the main loop happen: the loop has caught
  // up with it.
  static void settle() { test::runLoopUntil(test::nothingReady); }

  test::ManualClock clock;  // the repeat windows'
  // Guards `remote`. The tests read the list without it once the loop has stopped and the worker
  // threads are joined.
  std::mutex mutex;
  std::vector<RemoteRecord> remote;
};

TEST_F(ErrorHooksTest, ToolkitCriticalIsLoggedLocallyAndSentWithItsTag) {
  g_log_structured("Gtk", G_LOG_LEVEL_CRITICAL, "MESSAGE", "gtk_widget_show: assertion 'GTK_IS_WIDGET (widget)' failed");
  // The record arrives from the main loop and not during the log call, so the test must run the
  // loop. ASSERT, since the lines below index remote[0].
  ASSERT_TRUE(test::runLoopUntil([&] { return remoteCount() == 1; }));
  EXPECT_EQ(remote[0].tag, kUiFrameworkErrorTag);
  EXPECT_EQ(remote[0].message, "Gtk: gtk_widget_show: assertion 'GTK_IS_WIDGET (widget)' failed");
  EXPECT_EQ(remote[0].delivery, RemoteDelivery::background);
  ASSERT_TRUE(remote[0].stack.has_value());
  EXPECT_FALSE(remote[0].stack->empty());
  EXPECT_NE(localLog().find("[ERROR] UI framework error | error: Gtk: gtk_widget_show"), std::string::npos) << localLog();
}

// Warnings of any library are no errors of the client: GLib's default writer
// shows them, nothing more.
TEST_F(ErrorHooksTest, OnlyCriticalsAreTheToolkitsErrors) {
  struct Case {
    GLogLevelFlags level;
    // Has to differ between the cases, because the log keeps the entries of earlier cases and is
    // searched for this text.
    std::string text;
    std::string localEntry;  // "" for none
    bool sent;
  };
  const std::vector<Case> cases{
      {G_LOG_LEVEL_CRITICAL, "a critical", "[ERROR] UI framework error | error: Gdk: a critical", true},
      {G_LOG_LEVEL_WARNING, "a warning", "", false},
      {G_LOG_LEVEL_MESSAGE, "just saying", "", false},
      {G_LOG_LEVEL_INFO, "for your information", "", false},
      {G_LOG_LEVEL_DEBUG, "debugging", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Records add up over the cases, so each case compares with the count before it.
    const std::size_t before = remoteCount();
    g_log_structured("Gdk", c.level, "MESSAGE", "%s", c.text.c_str());
    // That nothing is sent can only be seen by giving the loop time to send it.
    settle();
    EXPECT_EQ(remoteCount() - before, c.sent ? 1u : 0u);
    const std::string log = localLog();
    if (c.localEntry.empty()) {
      EXPECT_EQ(log.find(c.text), std::string::npos) << log;
    } else {
      EXPECT_NE(log.find(c.localEntry), std::string::npos) << log;
    }
  }
}

// Libraries log from their own worker threads; the hook may touch the local
// and remote logs only on the main loop.
TEST_F(ErrorHooksTest, CriticalsFromOtherThreadsAreHandledOnTheMainLoopAndNoneIsLost) {
  // The clock stands still: every repeat is still being counted when the test looks.
  constexpr int kThreads = 4;
  constexpr int kEach = 25;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      g_log_structured("GLib-GIO", G_LOG_LEVEL_CRITICAL, "MESSAGE", "worker %d failed", t);
      for (int i = 0; i < kEach; ++i) g_log_structured("GLib-GIO", G_LOG_LEVEL_CRITICAL, "MESSAGE", "shared failure");
    });
  }
  for (auto& thread : threads) thread.join();
  ASSERT_TRUE(test::runLoopUntil([&] { return remoteCount() == kThreads + 1; }));
  settle();
  ASSERT_EQ(remoteCount(), kThreads + 1u);
  std::vector<std::string> messages;
  for (const auto& record : remote) {
    EXPECT_EQ(record.thread, std::this_thread::get_id()) << record.message;
    EXPECT_TRUE(record.stack.has_value() && !record.stack->empty()) << record.message;
    messages.push_back(record.message);
  }
  std::sort(messages.begin(), messages.end());
  EXPECT_EQ(messages, (std::vector<std::string>{"GLib-GIO: shared failure", "GLib-GIO: worker 0 failed",
                                                "GLib-GIO: worker 1 failed", "GLib-GIO: worker 2 failed",
                                                "GLib-GIO: worker 3 failed"}));
  // Locally every one of them is there.
  const std::string log = localLog();
  std::size_t entries = 0;
  for (auto at = log.find("GLib-GIO: shared failure"); at != std::string::npos;
       at = log.find("GLib-GIO: shared failure", at + 1)) {
    ++entries;
  }
  EXPECT_EQ(entries, static_cast<std::size_t>(kThreads * kEach));
}

TEST_F(ErrorHooksTest, ABurstOfOneCriticalIsSentOnceThenWithItsCount) {
  for (int i = 0; i < 50; ++i) g_log_structured("Gtk", G_LOG_LEVEL_CRITICAL, "MESSAGE", "storm");
  g_log_structured("Gtk", G_LOG_LEVEL_CRITICAL, "MESSAGE", "another");
  ASSERT_TRUE(test::runLoopUntil([&] { return remoteCount() == 2; }));
  clock.advance(kRepeatWindow);  // every record handed to the main loop is handled first
  ASSERT_TRUE(test::runLoopUntil([&] { return remoteCount() == 3; }, 3s));
  clock.advance(kRepeatWindow);  // the windows close without further repeats
  ASSERT_EQ(remoteCount(), 3u);
  EXPECT_EQ(remote[0].message, "Gtk: storm");
  EXPECT_EQ(remote[1].message, "Gtk: another");
  EXPECT_EQ(remote[2].message, "Gtk: storm (repeated 49 times)");
  EXPECT_EQ(remote[2].tag, kUiFrameworkErrorTag);
}

TEST_F(ErrorHooksTest, WhatTheHandlingLogsItselfDoesNotComeBack) {
  setRemoteErrorSink([this](const std::string& message, const std::string& tag,
                            const std::optional<std::string>& stack, RemoteDelivery delivery) {
    remote.push_back({message, tag, stack, delivery, std::this_thread::get_id()});
    g_log_structured("Gtk", G_LOG_LEVEL_CRITICAL, "MESSAGE", "raised while sending");
  });
  g_log_structured("Gtk", G_LOG_LEVEL_CRITICAL, "MESSAGE", "first");
  settle();
  ASSERT_EQ(remote.size(), 1u);
  EXPECT_EQ(remote[0].message, "Gtk: first");
}

TEST_F(ErrorHooksTest, UncaughtAsyncErrorIsLoggedLocallyButNotSent) {
  // The co_await makes the lambda a coroutine, so the exception ends up in the Task instead of
  // reaching the caller. suspend_never does not pause, so the error exists as soon as the call
  // returns, and the Task is then dropped without anyone reading its result.
  auto failing = []() -> Task<void> {
    co_await std::suspend_never{};
    throw std::runtime_error("background job failed");
  };
  { (void)failing(); }
  // No loop is run first: the local entry must already be there once the Task is gone.
  EXPECT_TRUE(remote.empty());
  EXPECT_NE(localLog().find("[ERROR] Uncaught async error | error: background job failed"), std::string::npos)
      << localLog();
}

// Called directly, with no loop run before the checks, because a record marked beforeExit cannot
// count on a later turn of the loop. The stack goes into the message after a line break, so the
// separate stack field stays empty.
TEST_F(ErrorHooksTest, MainContextErrorJoinsDescriptionAndStackAndSendsItBeforeReturning) {
  handleMainContextError("std::logic_error: bad state", "#0 main\n#1 start");
  ASSERT_EQ(remote.size(), 1u);
  EXPECT_EQ(remote[0].tag, kMainContextErrorTag);
  EXPECT_EQ(remote[0].message, "std::logic_error: bad state\n#0 main\n#1 start");
  EXPECT_FALSE(remote[0].stack.has_value());
  EXPECT_EQ(remote[0].delivery, RemoteDelivery::beforeExit);
  EXPECT_NE(std::string(kMainContextErrorTag), std::string(kUiFrameworkErrorTag));
  EXPECT_NE(localLog().find("bad state"), std::string::npos);
}

// The sink of the death tests: says on standard error what reached it and on
// which thread, for the parent to match.
void announceRecords() {
  // Set by the first call, so announceRecords must be called on the thread that will run the main
  // loop. Being static, it can be used in the sink without a capture.
  static const std::thread::id mainThread = std::this_thread::get_id();
  setRemoteErrorSink([](const std::string& message, const std::string& tag, const std::optional<std::string>&,
                        RemoteDelivery delivery) {
    std::fprintf(stderr, "record %s %s: %s (%s)\n", delivery == RemoteDelivery::beforeExit ? "before exit" : "later",
                 tag.c_str(), message.c_str(), std::this_thread::get_id() == mainThread ? "main loop" : "other thread");
  });
}

TEST(ErrorHooksDeathTest, AnEscapingExceptionIsRecordedBeforeTheProcessEnds) {
  const std::string dir = test::testRoot() + "/death-logs";
  // The block runs in a child process, and the pattern is matched against what that child wrote to
  // standard error. The "#0 " after the line break stands for the first stack frame, so a record
  // without a stack does not match.
  EXPECT_DEATH(
      {
        test::await(logger().init(dir, LogLevel::error));
        announceRecords();
        installErrorHooks();
        std::terminate();
      },
      "record before exit main-context-error: terminate called without an active exception\n#0 ");
  // The logger was set up in the child only, so the parent does not know the file's name and takes
  // the first entry of a folder that this test has for itself.
  GDir* d = g_dir_open(dir.c_str(), 0, nullptr);
  ASSERT_NE(d, nullptr);
  const std::string file = dir + "/" + g_dir_read_name(d);
  g_dir_close(d);
  EXPECT_NE(test::readFile(file).find("[ERROR] Uncaught error | error: terminate called"), std::string::npos)
      << test::readFile(file);
}

// GLib aborts right after a fatal message; its record cannot wait for the
// main loop.
TEST(ErrorHooksDeathTest, AFatalToolkitErrorIsRecordedBeforeGLibAborts) {
  // GLib treats G_LOG_LEVEL_ERROR as fatal by itself, while a critical is fatal only with the
  // extra flag, so the hook has to recognise both forms.
  for (const GLogLevelFlags level : {G_LOG_LEVEL_ERROR, static_cast<GLogLevelFlags>(G_LOG_LEVEL_CRITICAL | G_LOG_FLAG_FATAL)}) {
    SCOPED_TRACE(level);
    // The loop is never run here: the fatal message is raised on the main thread, and its record
    // must be made within the log call. The brackets are escaped because the text is a pattern.
    EXPECT_DEATH(
        {
          announceRecords();
          installErrorHooks();
          g_log_structured("Gtk", level, "MESSAGE", "cannot go on");
        },
        "record before exit ui-framework-error: Gtk: cannot go on \\(main loop\\)");
  }
}

// A fatal message of a library's own thread: the record is made on the main
// loop, which owns the local and remote logs, before GLib aborts.
TEST(ErrorHooksDeathTest, AFatalErrorOfAnotherThreadIsRecordedByTheMainLoop) {
  // A folder of its own, so that the first entry found below is the log of this test.
  const std::string dir = test::testRoot() + "/fatal-thread-logs";
  // The main thread runs its loop while the worker fails, so it is free to make the record the
  // worker waits for. The 10 seconds are only an upper limit, as GLib ends the process well before
  // that.
  EXPECT_DEATH(
      {
        test::await(logger().init(dir, LogLevel::error));
        announceRecords();
        installErrorHooks();
        std::thread worker([] { g_log_structured("GLib-GIO", G_LOG_LEVEL_ERROR, "MESSAGE", "worker gave up"); });
        test::runLoopUntil([] { return false; }, 10s);
        worker.join();
      },
      "record before exit ui-framework-error: GLib-GIO: worker gave up \\(main loop\\)");
  GDir* d = g_dir_open(dir.c_str(), 0, nullptr);
  ASSERT_NE(d, nullptr);
  const std::string file = dir + "/" + g_dir_read_name(d);
  g_dir_close(d);
  EXPECT_NE(test::readFile(file).find("GLib-GIO: worker gave up"), std::string::npos) << test::readFile(file);
}

// A main loop that does not come (here it waits for the failing thread) holds
// the end up only for a bounded time, and nothing is recorded off its thread.
TEST(ErrorHooksDeathTest, AFatalErrorOfAnotherThreadEndsTheProcessWhenTheMainLoopIsStuck) {
  // An exit status that tells a record made on the worker's thread from the expected end by a
  // signal.
  constexpr int kRecordedOffTheMainLoop = 3;
  // Main waits in join and its loop never runs, so the worker can end the process only by giving
  // up its wait. A sink call leaves with status 3 and a return from join with 0; neither is an end
  // by signal, so both fail the test. "worker gave up" on standard error is GLib's own output,
  // since the sink prints nothing.
  EXPECT_EXIT(
      {
        installErrorHooks();
        setRemoteErrorSink([](const std::string&, const std::string&, const std::optional<std::string>&,
                              RemoteDelivery) { _exit(kRecordedOffTheMainLoop); });
        std::thread worker([] { g_log_structured("GLib-GIO", G_LOG_LEVEL_ERROR, "MESSAGE", "worker gave up"); });
        worker.join();
        std::exit(0);
      },
      // GLib ends a fatal message with a trap or an abort.
      [](int status) { return WIFSIGNALED(status); }, "worker gave up");
}

}  // namespace
}  // namespace lorvane

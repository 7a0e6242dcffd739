#include "app/error_hooks.h"

#include <glib.h>

#include <atomic>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>
#include <utility>

#include "app/repeat_coalescer.h"
#include "helpers/aliyun_sls_helper.h"
#include "helpers/logger_helper.h"
#include "platform/main_loop.h"
#include "platform/task.h"

namespace lorvane {
namespace {

RemoteErrorSink& remoteSink() {
  static RemoteErrorSink sink;
  return sink;
}

void sendRemote(const std::string& message, const std::string& tag, const std::optional<std::string>& stack,
                RemoteDelivery delivery) {
  if (auto& sink = remoteSink()) {
    try {
      sink(message, tag, stack, delivery);
    } catch (...) {
      // Remote logging never fails towards its caller.
    }
  }
}

std::unique_ptr<RepeatCoalescer> makeUiErrorCoalescer(std::chrono::milliseconds window) {
  return std::make_unique<RepeatCoalescer>(window, [](const std::string& message, const std::optional<std::string>& stack) {
    sendRemote(message, kUiFrameworkErrorTag, stack, RemoteDelivery::background);
  });
}

// Main loop only.
std::unique_ptr<RepeatCoalescer>& uiErrorCoalescer() {
  static std::unique_ptr<RepeatCoalescer> coalescer = makeUiErrorCoalescer(kRepeatWindow);
  return coalescer;
}

std::string describe(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown exception";
  }
}

// Frames with their source lines, in the form the remote log keeps.
std::string currentStackTrace() { return AliyunSLSHelper::currentStackTrace(); }

// Set while this thread handles a log message: whatever the handling logs
// itself is shown as usual but does not loop back into the hook.
thread_local bool handlingLogMessage = false;

class HandlingLogMessage {
 public:
  HandlingLogMessage() : before_(std::exchange(handlingLogMessage, true)) {}
  ~HandlingLogMessage() { handlingLogMessage = before_; }

 private:
  bool before_;
};

std::string messageText(const GLogField* fields, gsize count) {
  std::string domain;
  std::string message;
  for (gsize i = 0; i < count; ++i) {
    if (fields[i].length >= 0) continue;  // not a text
    if (g_strcmp0(fields[i].key, "MESSAGE") == 0) message = static_cast<const char*>(fields[i].value);
    if (g_strcmp0(fields[i].key, "GLIB_DOMAIN") == 0) domain = static_cast<const char*>(fields[i].value);
  }
  return domain.empty() ? message : domain + ": " + message;
}

// The thread that installed the hooks: the main loop's, which owns the local
// log and the remote log's state.
GThread*& mainThread() {
  static GThread* thread = nullptr;
  return thread;
}

// A fatal message of another thread: its record is made by the main loop
// while this thread waits, as long as the record may take and a little more.
// A main loop that does not come in time (it may be the one stuck) leaves the
// message to the default writer alone: the local and remote logs are never
// touched from this thread.
void recordFatalOnMainLoop(std::string text, std::string stack) {
  struct Handover {
    GMutex mutex;
    GCond recorded;
    bool done = false;
    Handover() {
      g_mutex_init(&mutex);
      g_cond_init(&recorded);
    }
    ~Handover() {
      g_cond_clear(&recorded);
      g_mutex_clear(&mutex);
    }
  };
  // Shared: the main loop may come after this thread stopped waiting.
  auto handover = std::make_shared<Handover>();
  runOnMainLoop([handover, text = std::move(text), stack = std::move(stack)] {
    {
      HandlingLogMessage handling;
      handleUiFrameworkError(text, stack, RemoteDelivery::beforeExit);
    }
    g_mutex_lock(&handover->mutex);
    handover->done = true;
    g_cond_signal(&handover->recorded);
    g_mutex_unlock(&handover->mutex);
  });
  const gint64 deadline =
      g_get_monotonic_time() + 2 * std::chrono::duration_cast<std::chrono::microseconds>(kLastRecordLimit).count();
  g_mutex_lock(&handover->mutex);
  while (!handover->done) {
    if (!g_cond_wait_until(&handover->recorded, &handover->mutex, deadline)) break;
  }
  g_mutex_unlock(&handover->mutex);
}

// GLib and GTK report their mistakes through the structured log, from any
// thread of any library. Criticals (and errors, which abort) are the UI
// framework's errors. Warnings are not: they stay with the default writer,
// which shows them on the console, where the local log would put its warning
// entries too. The writer may run on a library's worker thread, so it only
// captures the text and the stack trace there and hands them to the main
// loop, which owns the local log and the remote log's state.
GLogWriterOutput logWriter(GLogLevelFlags level, const GLogField* fields, gsize count, gpointer) {
  const bool error = level & (G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_ERROR);
  if (handlingLogMessage || !error) return g_log_writer_default(level, fields, count, nullptr);

  HandlingLogMessage handling;
  std::string text = messageText(fields, count);
  // GLib ends the process right after a fatal message (the default writer
  // itself aborts), so its record has to be out before that.
  if (level & (G_LOG_LEVEL_ERROR | G_LOG_FLAG_FATAL)) {
    if (g_thread_self() == mainThread()) {
      handleUiFrameworkError(text, currentStackTrace(), RemoteDelivery::beforeExit);
    } else {
      recordFatalOnMainLoop(std::move(text), currentStackTrace());
    }
    return g_log_writer_default(level, fields, count, nullptr);
  }
  const GLogWriterOutput result = g_log_writer_default(level, fields, count, nullptr);
  runOnMainLoop([text = std::move(text), stack = currentStackTrace()] {
    HandlingLogMessage handling;
    handleUiFrameworkError(text, stack);
  });
  return result;
}

void onTerminate() {
  // A failure while reporting the first one ends the process at once.
  static std::atomic_flag entered;
  if (entered.test_and_set()) std::abort();
  std::string description = "terminate called without an active exception";
  if (auto error = std::current_exception()) description = describe(error);
  handleMainContextError(description, currentStackTrace());
  std::abort();
}

}  // namespace

void setRemoteErrorSink(RemoteErrorSink sink) { remoteSink() = std::move(sink); }

void resetErrorRepeatsForTesting() { uiErrorCoalescer() = makeUiErrorCoalescer(kRepeatWindow); }

void handleUiFrameworkError(const std::string& exceptionText, const std::optional<std::string>& stackTrace,
                            RemoteDelivery delivery) {
  logger().e("UI framework error", exceptionText);
  if (delivery == RemoteDelivery::beforeExit) {
    sendRemote(exceptionText, kUiFrameworkErrorTag, stackTrace, delivery);
  } else {
    uiErrorCoalescer()->add(exceptionText, stackTrace);
  }
}

void handleUncaughtAsyncError(const std::string& errorText) { logger().e("Uncaught async error", errorText); }

// The process ends right after this: the record goes out before it returns.
void handleMainContextError(const std::string& description, const std::string& stackTrace) {
  const std::string text = description + "\n" + stackTrace;
  logger().e("Uncaught error", text);
  sendRemote(text, kMainContextErrorTag, std::nullopt, RemoteDelivery::beforeExit);
}

void installErrorHooks() {
  mainThread() = g_thread_self();
  g_log_set_writer_func(logWriter, nullptr, nullptr);
  setUncaughtAsyncErrorHandler([](std::exception_ptr error) {
    const std::string text = describe(error);
    handleUncaughtAsyncError(text);
    // The default reporting still takes place.
    g_printerr("Uncaught async error: %s\n", text.c_str());
  });
  std::set_terminate(onTerminate);
}

}  // namespace lorvane

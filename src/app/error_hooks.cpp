#include "app/error_hooks.h"

#include <glib.h>

#include <cstdlib>
#include <exception>
#include <string>

#include "helpers/aliyun_sls_helper.h"
#include "helpers/logger_helper.h"
#include "platform/task.h"

namespace lorvane {
namespace {

RemoteErrorSink& remoteSink() {
  static RemoteErrorSink sink;
  return sink;
}

void sendRemote(const std::string& message, const std::string& tag, const std::optional<std::string>& stack) {
  if (auto& sink = remoteSink()) {
    try {
      sink(message, tag, stack);
    } catch (...) {
      // Remote logging never fails towards its caller.
    }
  }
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

// GTK and GLib report their errors through the structured log: criticals
// and warnings from the toolkit are the UI framework's caught errors.
GLogWriterOutput logWriter(GLogLevelFlags level, const GLogField* fields, gsize count, gpointer) {
  GLogWriterOutput result = g_log_writer_default(level, fields, count, nullptr);
  // A message raised while handling one must not loop back into the hook.
  static bool handling = false;
  if (!handling && (level & (G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING | G_LOG_LEVEL_ERROR))) {
    handling = true;
    std::string domain;
    std::string message;
    for (gsize i = 0; i < count; ++i) {
      if (g_strcmp0(fields[i].key, "MESSAGE") == 0 && fields[i].length < 0) message = static_cast<const char*>(fields[i].value);
      if (g_strcmp0(fields[i].key, "GLIB_DOMAIN") == 0 && fields[i].length < 0) domain = static_cast<const char*>(fields[i].value);
    }
    handleUiFrameworkError(domain.empty() ? message : domain + ": " + message, currentStackTrace());
    handling = false;
  }
  return result;
}

void onTerminate() {
  std::string description = "terminate called without an active exception";
  if (auto error = std::current_exception()) description = describe(error);
  handleMainContextError(description, currentStackTrace());
  std::abort();
}

}  // namespace

void setRemoteErrorSink(RemoteErrorSink sink) { remoteSink() = std::move(sink); }

void handleUiFrameworkError(const std::string& exceptionText, const std::optional<std::string>& stackTrace) {
  logger().e("UI framework error", exceptionText);
  sendRemote(exceptionText, kUiFrameworkErrorTag, stackTrace);
}

void handleUncaughtAsyncError(const std::string& errorText) { logger().e("Uncaught async error", errorText); }

void handleMainContextError(const std::string& description, const std::string& stackTrace) {
  const std::string text = description + "\n" + stackTrace;
  logger().e("Uncaught error", text);
  sendRemote(text, kMainContextErrorTag, std::nullopt);
}

void installErrorHooks() {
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

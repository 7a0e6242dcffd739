// The three hooks that catch otherwise unhandled errors:
//  1. GLib and GTK criticals (the UI framework's errors), via the GLib log
//     writer, from whichever thread logged them: shown as usual, logged
//     locally and sent remotely; a burst of the same one is sent once with
//     its count;
//  2. exceptions that escape a task nobody awaited: logged locally only, and
//     still printed by the default reporting;
//  3. an exception that would terminate the process: logged locally and sent
//     remotely as description and stack trace, then the process aborts.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace lorvane {

// Tags of the remote records, one per hook that sends.
inline constexpr const char* kUiFrameworkErrorTag = "ui-framework-error";
inline constexpr const char* kMainContextErrorTag = "main-context-error";

// How a hook's remote record leaves.
enum class RemoteDelivery {
  // In the background; the hook goes on at once.
  background,
  // Before the hook goes on, within kLastRecordLimit: the process ends right
  // after (an uncaught exception, a fatal GLib error), and a background
  // request would never start.
  beforeExit,
};
// How long the last record may hold up the end of the process.
inline constexpr std::chrono::milliseconds kLastRecordLimit{1000};

// Identical UI-framework errors within this window are sent once, then once
// more with their count (see RepeatCoalescer).
inline constexpr std::chrono::milliseconds kRepeatWindow{10000};

// Where the hooks send remote error records (message, tag, stack trace).
// The remote log client plugs in here once it exists.
using RemoteErrorSink = std::function<void(const std::string& message, const std::string& tag,
                                           const std::optional<std::string>& stack, RemoteDelivery delivery)>;
void setRemoteErrorSink(RemoteErrorSink sink);

void installErrorHooks();

// Hook bodies, callable directly by tests. handleUiFrameworkError runs on the
// main loop (the log writer hands each record there) unless the process is
// about to end.
void handleUiFrameworkError(const std::string& exceptionText, const std::optional<std::string>& stackTrace,
                            RemoteDelivery delivery = RemoteDelivery::background);
void handleUncaughtAsyncError(const std::string& errorText);
void handleMainContextError(const std::string& description, const std::string& stackTrace);

// For tests: forgets the UI-framework errors seen so far (their windows are
// the clock's timers).
void resetErrorRepeatsForTesting();

}  // namespace lorvane

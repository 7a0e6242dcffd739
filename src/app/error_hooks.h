// The three hooks that catch otherwise unhandled errors:
//  1. GTK and GLib criticals and warnings (the UI framework's errors), via the
//     GLib log writer: shown as usual, logged locally and sent remotely;
//  2. exceptions that escape a task nobody awaited: logged locally only, and
//     still printed by the default reporting;
//  3. an exception that would terminate the process: logged locally and sent
//     remotely as description and stack trace, then the process aborts.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace lorvane {

// Tags of the remote records, one per hook that sends.
inline constexpr const char* kUiFrameworkErrorTag = "ui-framework-error";
inline constexpr const char* kMainContextErrorTag = "main-context-error";

// Where the hooks send remote error records (message, tag, stack trace).
// The remote log client plugs in here once it exists.
using RemoteErrorSink =
    std::function<void(const std::string& message, const std::string& tag, const std::optional<std::string>& stack)>;
void setRemoteErrorSink(RemoteErrorSink sink);

void installErrorHooks();

// Hook bodies, callable directly by tests.
void handleUiFrameworkError(const std::string& exceptionText, const std::optional<std::string>& stackTrace);
void handleUncaughtAsyncError(const std::string& errorText);
void handleMainContextError(const std::string& description, const std::string& stackTrace);

}  // namespace lorvane

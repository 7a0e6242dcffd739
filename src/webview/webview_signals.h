// Connects a web view's engine signals to the operations of its controller.
#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <string>

#include "platform/task.h"
#include "webview/webview_controller.h"

namespace lorvane {

void wireWebViewSignals(WebKitWebView* view);
// Connects the page-bridge handlers of the view's own content manager.
void wireBridgeHandlers(WebKitUserContentManager* manager, WebKitWebView* view);
// Context-wide events: downloads and the scheme that answers intercepted
// requests.
void wireWebContext(WebKitWebContext* context);

// The kind of a failed load as the controller tells them apart.
LoadErrorKind loadErrorKind(const GError* error);

// Asks the person whether a page outside the service may use what it asks
// for (true: allow). The default is the client's own allow/deny dialog.
using PermissionAsker = std::function<Task<bool>(WebKitWebView* view, const std::string& question)>;
void setPermissionAskerForTesting(PermissionAsker asker);

// The clock of the guard against a web process that keeps dying (monotonic
// microseconds, g_get_monotonic_time by default): a test moves it past the
// guard's window instead of waiting for it.
using MonotonicClock = std::function<gint64()>;
void setCrashLoopClockForTesting(MonotonicClock clock);

}  // namespace lorvane

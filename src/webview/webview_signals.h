// The engine glue: every signal of a view and of the shared web context,
// translated into a call of the view's events (ViewEvents, which the view's
// controller answers). The decisions are the controller's; what is here only
// reads the engine's arguments and carries out the answer.
#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <string>

#include "platform/task.h"

namespace lorvane {

// Connects every signal of `view` to the owner of its events, which the view
// keeps already (keepViewEvents; the factory calls this once the view's
// controller is attached).
void connectViewSignals(WebKitWebView* view);

// Context-wide events: downloads and the scheme that answers intercepted
// requests. They name only the view, whose events' owner answers.
void wireWebContext(WebKitWebContext* context);

// Asks the person whether a page outside the service may use what it asks
// for (true: allow). The default is the client's own allow/deny dialog.
using PermissionAsker = std::function<Task<bool>(WebKitWebView* view, const std::string& question)>;
void setPermissionAskerForTesting(PermissionAsker asker);

}  // namespace lorvane

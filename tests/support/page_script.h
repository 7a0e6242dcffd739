// Looking into the client's web views from the integration tests.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <nlohmann/json.hpp>
#include <string>

#include "platform/g_ref_ptr.h"
#include "platform/task.h"

namespace lorvane::test {

// The first web view in `widget` or below it; null when there is none.
WebKitWebView* webViewIn(GtkWidget* widget);

// The value of a script's last expression, as JSON. A script error fails
// the task with "script failed: " and the engine's message.
Task<nlohmann::json> evaluateScript(GRefPtr<WebKitWebView> view, std::string script);

// Runs `body` as an async function in the page and yields what it resolves
// with, as JSON; fails like evaluateScript.
Task<nlohmann::json> callAsyncFunction(GRefPtr<WebKitWebView> view, std::string body);

}  // namespace lorvane::test

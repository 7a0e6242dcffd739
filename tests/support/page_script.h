// Looking into the client's web views from the integration tests: the one
// way a test runs a script in a page and waits for its value.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

#include "platform/g_ref_ptr.h"
#include "platform/task.h"
#include "support/client_lookup.h"

namespace lorvane::test {

// A JavaScript exception or an engine failure while evaluating a script.
class ScriptError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A JavaScript value as JSON: null for none, undefined, a function or what
// does not serialise.
nlohmann::json jsonOf(JSCValue* value);

// The value of a script's last expression, as JSON (undefined and functions
// give null), running the main context meanwhile. A script error throws
// ScriptError with the engine's message; no value within `timeout` throws
// std::runtime_error.
nlohmann::json evaluate(WebKitWebView* view, const std::string& script,
                        std::chrono::milliseconds timeout = std::chrono::seconds(15));

// Runs `body` as the body of an async function in the page and yields what
// its promise resolves with, as JSON; a rejection throws ScriptError, like a
// script error above.
nlohmann::json callAsync(WebKitWebView* view, const std::string& body,
                         std::chrono::milliseconds timeout = std::chrono::seconds(15));

// evaluate() for a test that runs on the application's own loop, as a
// coroutine; it waits as long as the caller does.
Task<nlohmann::json> evaluateScript(GRefPtr<WebKitWebView> view, std::string script);

}  // namespace lorvane::test

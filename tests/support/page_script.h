// Looking into the client's web views from the integration tests and the
// engine benches: the one way they run a script in a page and wait for its
// value.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <functional>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

#include "platform/g_ref_ptr.h"
#include "platform/task.h"
#include "support/client_lookup.h"
#include "support/main_loop_wait.h"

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

// evaluate() and callAsync() for code that runs on the application's own
// loop, as coroutines that go on when the page has answered. A script that
// fails yields the error's text (a string) instead of throwing, so that a
// walk goes on and the check that reads the value reports it.
// The view is held until the answer has come.
Task<nlohmann::json> evaluateScript(WebKitWebView* view, std::string script);
Task<nlohmann::json> callAsyncScript(WebKitWebView* view, std::string body);

// Whether the script's value became true within `timeout`, asked as
// eventually() asks (the next question `every` after the last answer). The
// view is looked up for every question, as a page may come and go; none
// counts as not yet.
Task<bool> eventuallyTrue(std::function<WebKitWebView*()> view, std::string script,
                          std::chrono::milliseconds timeout = std::chrono::seconds(30),
                          std::chrono::milliseconds every = std::chrono::milliseconds(50));

}  // namespace lorvane::test

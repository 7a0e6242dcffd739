// The names the client and its web-process extension (webext/) agree on.
// Both processes include this header; it needs nothing else.
#pragma once

namespace lorvane::web_process {

// The user message the extension sends the view for each console message.
inline constexpr const char* kConsoleMessageName = "lorvane.console-message";
// The web application's own copy of the request hook script, which would
// replace the injected one; the extension sends its requests to the
// intercept scheme, where the view's controller answers with a stub.
inline constexpr const char* kBlockedScriptName = "ajaxhook.ade23bc2.js";
inline constexpr const char* kInterceptScheme = "lorvane-intercept";

}  // namespace lorvane::web_process

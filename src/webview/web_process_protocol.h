// The names the client and its web-process extension (webext/) agree on.
// Both processes include this header; it needs nothing else.
#pragma once

namespace lorvane::web_process {

// The user message the extension sends the view for each console message.
inline constexpr const char* kConsoleMessageName = "lorvane.console-message";
// The user message the view sends its page's extension when the page's
// script heap holds what a burst of bridge traffic left behind: collect it
// and give the freed memory back to the system.
inline constexpr const char* kReleaseMemoryName = "lorvane.release-memory";
// The web application's own copy of the request hook script, which would
// replace the injected one; the extension sends its requests to the
// intercept scheme, where the view's controller answers with a stub.
inline constexpr const char* kBlockedScriptName = "ajaxhook.ade23bc2.js";
inline constexpr const char* kInterceptScheme = "lorvane-intercept";
// The stamp of the document a page-bridge message comes from. The extension
// gives each new main-frame document a random stamp, as the window property
// kDocumentStampProperty, before any of its scripts run, and tells the view
// the document's address with it (user message kDocumentCreatedName, "(ss)":
// stamp, address). The page script's bridge posts every message as
// {kDocumentStampProperty: stamp, kStampedMessageProperty: message}. A
// document learns no stamp but its own, so it can speak only for itself.
inline constexpr const char* kDocumentCreatedName = "lorvane.document-created";
inline constexpr const char* kDocumentStampProperty = "lorvaneDocument";
inline constexpr const char* kStampedMessageProperty = "message";
// The user message the view sends its page's extension before it shows a kept
// copy of a page ("as": the addresses of the copy's resources; empty when the
// page is loaded from the network again). The extension sends the requests
// for those addresses to the kept-copy scheme, "http://host/path" as
// "lorvane-kept://host/path" (so that addresses relative to a style sheet
// stay on it), where the view answers from the copy.
inline constexpr const char* kServeKeptName = "lorvane.serve-kept";
inline constexpr const char* kKeptScheme = "lorvane-kept";

}  // namespace lorvane::web_process

// What the home page controller's files share, and nothing outside them
// includes: the one place that knows how the web application keeps its
// signed-in user in the page.
#pragma once

#include <memory>
#include <string>

#include "platform/task.h"
#include "webview/webview_controller.h"

namespace lorvane::home_controller {

// The page's local-storage key of the signed-in user's API token.
inline constexpr const char* kTokenStorageKey = "passport_api_token";

// The token the page holds, as it holds it (quotes included); empty when it
// holds none. Throws when the page's storage cannot be read (no page script).
// Defined with the rest of the signed-in user, in controller_session.cpp.
Task<std::string> readPageToken(std::shared_ptr<WebViewController> controller);

}  // namespace lorvane::home_controller

// The page a web view shows in place of one it could not show: a heading,
// the reason, and a Reload button that loads the address again.
#pragma once

#include <string>

namespace lorvane {

// The HTML of the page. `heading` and `reason` are plain texts (escaped
// here); `url` is what the Reload button loads.
std::string webViewErrorPage(const std::string& url, const std::string& heading, const std::string& reason);

}  // namespace lorvane

// The page a web view shows in place of one it could not show: a heading,
// the reason in plain words, the technical detail small beneath, and a
// Reload button that loads the address again.
#pragma once

#include <string>

namespace lorvane {

// The HTML of the page. `heading`, `reason` and `detail` are plain texts
// (escaped here; an empty detail is left out); `url` is what the Reload
// button loads.
std::string webViewErrorPage(const std::string& url, const std::string& heading, const std::string& reason,
                             const std::string& detail = "");

}  // namespace lorvane

// Where a navigation of the main view (or of a pop-up a page opened) may go:
// in place, into a pop-up window, or nowhere because it completes a sign-in
// with an outside identity provider.
#pragma once

#include <optional>
#include <string>

namespace lorvane {

struct NavigationRuleOutcome {
  enum class Kind {
    none,          // no decision: the view's controller decides
    openInPopup,   // show the address in a new pop-up window, cancel here
    signInReturn,  // a finished sign-in: tell the app, hide, cancel here
  };
  Kind kind = Kind::none;
  std::string state;  // the sign-in state, for signInReturn
};

NavigationRuleOutcome decideNavigation(const std::optional<std::string>& url);

// The parts of the rules, for their own tests.
bool isDocumentAnalysisPage(const std::string& path, const std::string& query);
bool isDownloadPage(const std::string& path);
bool isSiteRoot(const std::string& path);

}  // namespace lorvane

// The main view: its arrival, its loading state, and the navigation rules
// for its links (a pop-up, the end of a sign-in).
#include "helpers/logger_helper.h"
#include "pages/home/controller.h"
#include "pages/home/navigation_rules.h"
#include "webview/webview_helper.h"

namespace lorvane {

void HomePageController::onWebViewCreated(std::shared_ptr<WebViewController> controller) {
  logger().w("onWebViewCreated: " + (controller ? controller->toString() : std::string("null")));
  webViewController_ = std::move(controller);
  detach(fetchUserApiTokenFromLocalStorage());
}

void HomePageController::onWebViewLoadStart(const std::string& url) {
  logger().w("onWebViewLoadStart: " + url);
  isLoading.set(true);
  progress.set(0.0);
  // Not cancelled by later events: every load start ends the loading state
  // 20 s later, whatever happened in between, so the launch screen cannot
  // stay forever. Only the controller's end takes its timers with it.
  timers_.start(std::chrono::seconds(20), [this] { isLoading.set(false); });
}

void HomePageController::onWebViewLoadStop(const std::string& url) {
  logger().w("onWebViewLoadStop: " + url);
  isLoading.set(false);
  progress.set(1.0);
}

void HomePageController::onWebViewProgressChanged(int percent) { progress.set(percent / 100.0); }

Task<std::optional<NavigationDecision>> HomePageController::onWebViewShouldOverrideUrlLoading(
    const NavigationAction& action, std::function<void()> hideWindow) {
  const auto outcome = decideNavigation(action.url.empty() ? std::nullopt : std::optional<std::string>(action.url));
  switch (outcome.kind) {
    case NavigationRuleOutcome::Kind::openInPopup: {
      detach(WebViewHelper::openWebPage(action.url));
      co_return NavigationDecision::cancel;
    }
    case NavigationRuleOutcome::Kind::signInReturn:
      EventBus::fireEvent({EventType::loggedInWithThirdParty, nlohmann::json{{"state", outcome.state}}});
      if (hideWindow) hideWindow();
      co_return NavigationDecision::cancel;
    case NavigationRuleOutcome::Kind::none:
      break;
  }
  co_return std::nullopt;
}

}  // namespace lorvane

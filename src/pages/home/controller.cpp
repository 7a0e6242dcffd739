#include "pages/home/controller.h"

#include <glib.h>

#include <sstream>


namespace lorvane {
namespace {

std::unique_ptr<HomePageController>& registeredSlot() {
  static std::unique_ptr<HomePageController> controller;
  return controller;
}

}  // namespace

HomePageController::HomePageController() : HomePageController(Seams{}) {}

HomePageController::HomePageController(Seams seams) : seams_(std::move(seams)) {
  if (!seams_.startTimer) {
    seams_.startTimer = [this](std::chrono::milliseconds delay, std::function<void()> fire) {
      timers_.start(delay, std::move(fire));
    };
  } else {
    // A test's timers may outlive the controller; what fires after it is gone
    // does nothing, as the main loop's timers are removed with it.
    seams_.startTimer = [start = std::move(seams_.startTimer), alive = std::weak_ptr<void>(lifetime_)](
                            std::chrono::milliseconds delay, std::function<void()> fire) {
      start(delay, [alive, fire = std::move(fire)] {
        if (!alive.expired()) fire();
      });
    };
  }
}

HomePageController& HomePageController::registered() {
  if (!registeredSlot()) throw std::logic_error("HomePageController is not registered");
  return *registeredSlot();
}

HomePageController& HomePageController::registerOnce(std::unique_ptr<HomePageController> controller) {
  // A later registration keeps the controller of the first one.
  if (!registeredSlot()) {
    registeredSlot() = std::move(controller);
    registeredSlot()->onInit();
  }
  return *registeredSlot();
}

bool HomePageController::isRegistered() { return registeredSlot() != nullptr; }

void HomePageController::resetForTesting() { registeredSlot().reset(); }

void HomePageController::onInit() {
  if (subscribed_) return;
  subscribed_ = true;
  EventBus::onEvent([this](const EventNotification& notification) { onEvent(notification); });
}

WebViewCallbacks HomePageController::webViewCallbacks() {
  WebViewCallbacks callbacks;
  callbacks.onWebViewDownloadFile = [this](std::vector<std::uint8_t> bytes, std::optional<std::string> filename,
                                           std::optional<std::string> extension, GtkWindow* requester) {
    return onWebViewDownloadFile(std::move(bytes), std::move(filename), std::move(extension), requester);
  };
  callbacks.onWebViewChooseDownloadPath = [this](std::optional<std::string> filename,
                                                 std::optional<std::string> extension, GtkWindow* requester) {
    return chooseDownloadPath(std::move(filename), std::move(extension), requester);
  };
  callbacks.onWebViewInterceptRequest = [this](std::optional<WebViewInterceptRequest> request) {
    return onWebViewInterceptRequest(std::move(request));
  };
  callbacks.onWebViewMicrophonePermissionDenied = [this] { return onWebViewMicrophonePermissionDenied(); };
  callbacks.onWebViewOpenPrivacyAndSecurity = [this](const std::string& type) {
    onWebViewOpenPrivacyAndSecurity(type);
  };
  callbacks.onWebViewShouldOverrideUrlLoading = [this](const NavigationAction& action, std::function<void()> hide) {
    return onWebViewShouldOverrideUrlLoading(action, std::move(hide));
  };
  callbacks.onWebViewLoadStart = [this](const std::string& url) { onWebViewLoadStart(url); };
  callbacks.onWebViewLoadStop = [this](const std::string& url) { onWebViewLoadStop(url); };
  callbacks.onWebViewProgressChanged = [this](int percent) { onProgressChanged(percent); };
  return callbacks;
}

std::string HomePageController::toString() const {
  std::ostringstream text;
  text << "HomePageController@" << static_cast<const void*>(this);
  return text.str();
}

}  // namespace lorvane

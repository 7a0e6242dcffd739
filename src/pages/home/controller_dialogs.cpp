// Placeholder: the tray's dialogs land with their own change.
#include "pages/home/controller.h"

namespace lorvane {

void HomePageController::onEvent(const EventNotification&) {}
Task<void> HomePageController::showAboutDialog() { co_return; }
Task<void> HomePageController::showClearCacheDialog() { co_return; }
Task<void> HomePageController::clear() { co_return; }
Task<std::optional<std::string>> HomePageController::onWebViewMicrophonePermissionDenied() { co_return std::nullopt; }
void HomePageController::onWebViewOpenPrivacyAndSecurity(const std::string&) {}

}  // namespace lorvane

/*
 * Hands five requests of a pop-up's view to the client of the page that opened it. Nothing is
 * awaited or changed here: each method returns the opener's own task, so its result or its
 * exception reaches the caller directly.
 */
#include "webview/popup_client.h"

namespace lorvane {

// Each forwards the opener's task as it is: the opener's client outlives
// the pop-up's (this object holds it).

Task<void> PopupClient::onWebViewDownloadFile(std::vector<std::uint8_t> bytes, std::optional<std::string> filename,
                                              std::optional<std::string> extension, GtkWindow* requester) {
  // The bytes are moved on, so a large export is not copied on its way; `requester` stays the
  // window the caller named.
  return opener_->onWebViewDownloadFile(std::move(bytes), std::move(filename), std::move(extension), requester);
}

Task<std::optional<std::string>> PopupClient::onWebViewChooseDownloadPath(std::optional<std::string> filename,
                                                                          std::optional<std::string> extension,
                                                                          GtkWindow* requester) {
  return opener_->onWebViewChooseDownloadPath(std::move(filename), std::move(extension), requester);
}

Task<std::optional<WebViewInterceptResponse>> PopupClient::onWebViewInterceptRequest(
    std::optional<WebViewInterceptRequest> request) {
  return opener_->onWebViewInterceptRequest(std::move(request));
}

Task<std::optional<std::string>> PopupClient::onWebViewMicrophonePermissionDenied() {
  return opener_->onWebViewMicrophonePermissionDenied();
}

Task<std::optional<NavigationDecision>> PopupClient::onWebViewShouldOverrideUrlLoading(const NavigationAction& action,
                                                                                       HideWindow hideWindow) {
  // `action` goes on by reference, not as a copy, while `hideWindow` is handed over, so the
  // opener's decision hides the window the caller meant.
  return opener_->onWebViewShouldOverrideUrlLoading(action, std::move(hideWindow));
}

}  // namespace lorvane

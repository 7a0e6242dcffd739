// The client of a pop-up window's view: the window a page opened by itself
// (a sign-in, a provider's page) acts for the page that opened it, so its
// navigations, exports and content requests go to that page's client. Its
// loads are its own: the opener's loading state is not the pop-up's.
#pragma once

#include <memory>

#include "webview/webview_client.h"

namespace lorvane {

class PopupClient final : public WebViewClient {
 public:
  explicit PopupClient(std::shared_ptr<WebViewClient> opener) : opener_(std::move(opener)) {}

  Task<void> onWebViewDownloadFile(std::vector<std::uint8_t> bytes, std::optional<std::string> filename,
                                   std::optional<std::string> extension, GtkWindow* requester) override;
  Task<std::optional<std::string>> onWebViewChooseDownloadPath(std::optional<std::string> filename,
                                                               std::optional<std::string> extension,
                                                               GtkWindow* requester) override;
  Task<std::optional<WebViewInterceptResponse>> onWebViewInterceptRequest(
      std::optional<WebViewInterceptRequest> request) override;
  Task<std::optional<std::string>> onWebViewMicrophonePermissionDenied() override;
  Task<std::optional<NavigationDecision>> onWebViewShouldOverrideUrlLoading(const NavigationAction& action,
                                                                            HideWindow hideWindow) override;

 private:
  std::shared_ptr<WebViewClient> opener_;
};

}  // namespace lorvane

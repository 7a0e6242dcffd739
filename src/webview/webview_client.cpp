#include "webview/webview_client.h"

namespace lorvane {

Task<void> WebViewClient::onWebViewDownloadFile(std::vector<std::uint8_t>, std::optional<std::string>,
                                                std::optional<std::string>, GtkWindow*) {
  co_return;
}

Task<std::optional<std::string>> WebViewClient::onWebViewChooseDownloadPath(std::optional<std::string>,
                                                                            std::optional<std::string>, GtkWindow*) {
  // Reads as a cancelled dialog: startStreamedDownload then answers the page null and keeps no
  // download.
  co_return std::nullopt;
}

void WebViewClient::onWebViewDownloadFailed(const std::string&, const std::string&, GtkWindow*) {}

Task<std::optional<WebViewInterceptResponse>> WebViewClient::onWebViewInterceptRequest(
    std::optional<WebViewInterceptRequest>) {
  co_return std::nullopt;
}

Task<std::optional<std::string>> WebViewClient::onWebViewMicrophonePermissionDenied() { co_return std::nullopt; }

void WebViewClient::onWebViewOpenPrivacyAndSecurity(const std::string&) {}

Task<std::optional<NavigationDecision>> WebViewClient::onWebViewShouldOverrideUrlLoading(const NavigationAction&,
                                                                                         HideWindow) {
  // No decision; shouldOverrideUrlLoading turns it into allow.
  co_return std::nullopt;
}

void WebViewClient::onWebViewLoadStart(const std::string&) {}
void WebViewClient::onWebViewLoadStop(const std::string&) {}
void WebViewClient::onWebViewProgressChanged(int) {}

Task<std::optional<std::int64_t>> WebViewClient::onWebViewKeptPageUser() { co_return std::nullopt; }
std::optional<KeptPage> WebViewClient::onWebViewKeptPage(const std::string&) { return std::nullopt; }
void WebViewClient::onWebViewKeptPageShown(std::optional<KeptPage>) {}

}  // namespace lorvane

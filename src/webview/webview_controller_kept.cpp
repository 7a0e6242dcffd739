// The main view without a network: the copy kept of a page shown in place of
// the error page, at the failed page's own address (so its origin, storage,
// cookies and bridge are the page's), its resources answered from the copy.
#include <string>
#include <utility>
#include <vector>

#include "helpers/logger_helper.h"
#include "helpers/page_copy_store.h"
#include "platform/gio_async.h"
#include "webview/web_process_protocol.h"
#include "webview/webview_controller.h"

namespace lorvane {


bool WebViewController::loadKeptCopy(const std::string& url) {
  std::optional<KeptPage> page = client_->onWebViewKeptPage(url);
  if (!page || !engineController()) return false;
  logger().i("WebViewController: showing the copy kept of " + page->url + " for " + url);
  std::string document = std::move(page->document);
  std::vector<std::string> addresses = page->resources;
  keptPage_ = std::move(page);
  detach(showKeptCopy(url, std::move(document), std::move(addresses)));
  return true;
}

Task<void> WebViewController::showKeptCopy(std::string url, std::string document, std::vector<std::string> addresses) {
  auto self = shared_from_this();
  GRefPtr<WebKitWebView> view(engineController());
  if (!view) co_return;
  GVariantBuilder list;
  g_variant_builder_init(&list, G_VARIANT_TYPE("as"));
  for (const std::string& address : addresses) g_variant_builder_add(&list, "s", address.c_str());
  WebKitUserMessage* message = webkit_user_message_new(web_process::kServeKeptName, g_variant_builder_end(&list));
  // The copy's first requests follow its document at once: the extension
  // must know its addresses before.
  GRefPtr<GAsyncResult> result = co_await gioAsync([&](GAsyncReadyCallback callback, gpointer data) {
    webkit_web_view_send_message_to_page(view.get(), message, nullptr, callback, data);
  });
  GUniqueOutPtr<GError> error;
  auto reply = adoptGRef(webkit_web_view_send_message_to_page_finish(view.get(), result.get(), error.outPtr()));
  if (!reply) logger().w(std::string("WebViewController: the page's extension did not answer: ") + error->message);
  // The page's own address as its base: its origin, storage and relative
  // addresses are the page's.
  webkit_web_view_load_alternate_html(view.get(), document.c_str(), url.c_str(), url.c_str());
}

void WebViewController::serveKept(const std::vector<std::string>& addresses) {
  WebKitWebView* view = engineController();
  if (!view) return;
  GVariantBuilder list;
  g_variant_builder_init(&list, G_VARIANT_TYPE("as"));
  for (const std::string& address : addresses) g_variant_builder_add(&list, "s", address.c_str());
  webkit_web_view_send_message_to_page(view, webkit_user_message_new(web_process::kServeKeptName, g_variant_builder_end(&list)),
                                       nullptr, nullptr, nullptr);
}

void WebViewController::keptCopyShown(bool shown) {
  if (!shown) keptPage_.reset();
  client_->onWebViewKeptPageShown(shown ? keptPage_ : std::nullopt);
}

void WebViewController::keptCopyStays(const std::string&) {
  if (keptPage_) serveKept(keptPage_->resources);
}

std::optional<LocalResponse> WebViewController::keptResource(const std::string& keptUrl) {
  if (!keptPage_ || !loads_.showingKeptCopy()) return std::nullopt;
  const std::string prefix = std::string(web_process::kKeptScheme) + "://";
  if (!keptUrl.starts_with(prefix)) return std::nullopt;
  const std::string rest = keptUrl.substr(prefix.size());
  for (const char* scheme : {"https://", "http://"}) {
    if (auto found = PageCopyStore::resource(scheme + rest, keptPage_->userId)) {
      // Fonts and scripts of another of the service's hosts are read across
      // origins, as from the network.
      return LocalResponse{std::move(found->body), found->contentType, {{"Access-Control-Allow-Origin", "*"}}};
    }
  }
  return std::nullopt;
}

}  // namespace lorvane

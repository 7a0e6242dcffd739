#include "webview/webview_controller.h"

#include <cstdio>
#include <sstream>
#include <stdexcept>

#include "generated/build_settings.h"
#include "helpers/data_url.h"
#include "helpers/logger_helper.h"
#include "platform/ascii_text.h"
#include "platform/base64.h"
#include "platform/gio_async.h"
#include "platform/mime_types.h"
#include "webview/popup_window.h"
#include "webview/web_process_protocol.h"
#include "webview/webview_helper.h"
#include "webview/webview_urls.h"

namespace lorvane {
namespace {

using nlohmann::json;

constexpr const char* kControllerKey = "lorvane-webview-controller";

std::string dumpJson(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

bool startsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }


}  // namespace

WebViewController::WebViewController(WebViewCallbacks callbacks) : callbacks_(std::move(callbacks)) {}

WebViewController::~WebViewController() = default;

std::shared_ptr<WebViewController> WebViewController::fromView(WebKitWebView* view) {
  if (!view) return nullptr;
  auto* holder = static_cast<std::shared_ptr<WebViewController>*>(g_object_get_data(G_OBJECT(view), kControllerKey));
  return holder ? *holder : nullptr;
}

void WebViewController::attach(WebKitWebView* view, std::shared_ptr<WebViewController> controller) {
  g_object_set_data_full(G_OBJECT(view), kControllerKey, new std::shared_ptr<WebViewController>(std::move(controller)),
                         [](gpointer data) { delete static_cast<std::shared_ptr<WebViewController>*>(data); });
}

std::string WebViewController::toString() const {
  std::ostringstream text;
  text << "WebViewController@" << static_cast<const void*>(this);
  return text.str();
}

WebKitWebView* WebViewController::engineController() {
  if (!engineController_ && popupWindow_) engineController_.reset(popupWindow_->webView());
  return engineController_.get();
}

std::string WebViewController::currentPageUrl() {
  WebKitWebView* view = engineController();
  const char* uri = view ? webkit_web_view_get_uri(view) : nullptr;
  return uri ? uri : "";
}

void WebViewController::hidePopupWindow() {
  if (popupWindow_) popupWindow_->hide();
}

// ---------------------------------------------------------------------------
// Page-bridge handlers and page-function calls

void WebViewController::addJavaScriptHandler() {
  WebKitWebView* view = engineController();
  if (!view) return;
  WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(view);
  for (const char* name : {kHandlerDownloadBob, kHandlerInterceptRequest, kHandlerOpenPrivacyAndSecurity}) {
    if (registeredHandlers_.contains(name)) continue;
    if (!webkit_user_content_manager_register_script_message_handler_with_reply(manager, name, nullptr)) continue;
    registeredHandlers_.insert(name);
  }
}

Task<std::optional<json>> WebViewController::evaluateJavascript(const std::string& functionName,
                                                                const std::optional<json>& argument) {
  const std::string argumentText = argument ? dumpJson(*argument) : "";
  GRefPtr<WebKitWebView> view(engineController());
  if (!view) co_return std::nullopt;
  const std::string script =
      argumentText.empty() ? functionName + "();" : functionName + "(" + argumentText + ");";
  GRefPtr<GAsyncResult> result = co_await gioAsync([&](GAsyncReadyCallback callback, gpointer data) {
    webkit_web_view_evaluate_javascript(view.get(), script.c_str(), -1, nullptr, nullptr, nullptr, callback, data);
  });
  GUniqueOutPtr<GError> error;
  auto value = adoptGRef(webkit_web_view_evaluate_javascript_finish(view.get(), result.get(), error.outPtr()));
  if (!value) throw std::runtime_error(functionName + ": " + (error ? error->message : "evaluation failed"));
  if (jsc_value_is_undefined(value.get()) || jsc_value_is_null(value.get())) co_return std::nullopt;
  GUniquePtr<char> text(jsc_value_to_json(value.get(), 0));
  if (!text) co_return std::nullopt;
  co_return json::parse(text.get(), nullptr, false);
}

namespace {
std::optional<std::vector<WebViewHookLocalStorageItem>> readLocalStorageItems(const std::optional<json>& value) {
  if (!value || value->is_null()) return std::nullopt;
  if (!value->is_array()) throw std::runtime_error("localStorage items are not a list");
  std::vector<WebViewHookLocalStorageItem> items;
  for (const auto& element : *value) items.push_back(WebViewHookLocalStorageItem::fromJson(element));
  return items;
}
}  // namespace

Task<std::optional<std::vector<WebViewHookLocalStorageItem>>> WebViewController::getLocalStorages(
    const std::vector<std::string>& keys) {
  co_return readLocalStorageItems(co_await evaluateJavascript("flutterGetLocalStorages", json(keys)));
}

Task<std::optional<std::vector<WebViewHookLocalStorageItem>>> WebViewController::setLocalStorages(
    const std::vector<WebViewHookLocalStorageItem>& items) {
  json list = json::array();
  for (const auto& item : items) list.push_back(json::parse(item.toJson().dump()));
  json argument{{"items", list}, {"echo", true}};
  co_return readLocalStorageItems(co_await evaluateJavascript("flutterSetLocalStorages", argument));
}

Task<void> WebViewController::loadUrl(const std::string& url) {
  if (WebKitWebView* view = engineController()) webkit_web_view_load_uri(view, url.c_str());
  co_return;
}

Task<void> WebViewController::reload() {
  if (WebKitWebView* view = engineController()) webkit_web_view_reload(view);
  co_return;
}

Task<nlohmann::ordered_json> WebViewController::handleBridgeCall(const std::string& handler, json arguments) {
  if (handler == kHandlerInterceptRequest) {
    auto reply = co_await flutterInterceptRequest(std::move(arguments));
    if (!reply) co_return nullptr;
    co_return std::move(*reply).toJson();
  }
  if (handler == kHandlerDownloadBob) {
    co_await flutterDownloadBob(arguments);
    co_return nullptr;
  }
  if (handler == kHandlerOpenPrivacyAndSecurity) {
    flutterOpenPrivacyAndSecurity(arguments);
    co_return nullptr;
  }
  co_return nullptr;
}

bool WebViewController::callerIsServicePage(const char* handler) {
  const std::string page = currentPageUrl();
  if (isServiceHost(hostOf(page))) return true;
  logger().e(std::string(handler) + ": refused a call from a page outside the service, page: " + page);
  return false;
}

Task<std::optional<WebViewInterceptResponse>> WebViewController::flutterInterceptRequest(json arguments) {
  // Only the service's own pages may feed the response cache.
  if (!callerIsServicePage(kHandlerInterceptRequest)) co_return std::nullopt;
  // Every message that cannot be read is named in the log the same way, so
  // a page sending garbage is seen, whatever shape the garbage has.
  const auto refuse = [](const std::string& why) { logger().e("WebViewInterceptRequest fromJson error: " + why); };
  if (!arguments.is_array() || arguments.empty()) {
    refuse("no message");
    co_return std::nullopt;
  }
  if (!arguments[0].is_object()) {
    refuse("message is not an object");
    co_return std::nullopt;
  }
  json message = std::move(arguments[0]);
  auto url = message.find("url");
  if (url == message.end() || !url->is_string()) {
    refuse("\"url\" is not a text");
    co_return std::nullopt;
  }
  *url = normalizeUrl(url->get<std::string>());
  std::optional<WebViewInterceptRequest> request;
  try {
    request = WebViewInterceptRequest::fromJson(std::move(message));
  } catch (const std::exception& e) {
    refuse(e.what());
  }
  if (!callbacks_.onWebViewInterceptRequest) co_return std::nullopt;
  auto reply = co_await callbacks_.onWebViewInterceptRequest(std::move(request));
  co_return reply;
}

void WebViewController::flutterOpenPrivacyAndSecurity(const json& arguments) {
  // A page of another site (a provider's page in a pop-up) has no business
  // starting the desktop's settings.
  if (!callerIsServicePage(kHandlerOpenPrivacyAndSecurity)) return;
  std::string type;
  if (arguments.is_array() && !arguments.empty() && arguments[0].is_object()) {
    auto it = arguments[0].find("type");
    if (it != arguments[0].end() && it->is_string()) type = it->get<std::string>();
  }
  if (callbacks_.onWebViewOpenPrivacyAndSecurity) callbacks_.onWebViewOpenPrivacyAndSecurity(type);
}

// ---------------------------------------------------------------------------
// Downloads

Task<void> WebViewController::downloadBlob(const std::string& url, std::optional<std::string> filename,
                                           std::optional<std::string> mimeType) {
  if (!startsWith(url, "blob")) co_return;
  const WebViewHookDownloadRequest request{std::move(filename), url, std::move(mimeType), std::nullopt};
  // The page answers later through the "flutterDownloadBob" handler.
  Task<std::optional<json>> call = evaluateJavascript("flutterDownloadBob", json::parse(request.toJson().dump()));
  (void)call;
  co_return;
}

bool WebViewController::onNavigationResponse(const std::string& url, std::optional<std::string> suggestedFilename,
                                             std::optional<std::string> mimeType) {
  if (!startsWith(url, "blob:")) return true;
  Task<void> download = downloadBlob(url, std::move(suggestedFilename), std::move(mimeType));
  (void)download;
  return false;
}

Task<void> WebViewController::flutterDownloadBob(const json& arguments) {
  // Only the service's exports reach the save dialog: another site's page
  // must not offer the person bytes and a name of its choosing.
  if (!callerIsServicePage(kHandlerDownloadBob)) co_return;
  if (!arguments.is_array() || arguments.empty()) throw std::runtime_error("flutterDownloadBob: no download request");
  const auto request = WebViewHookDownloadRequest::fromJson(arguments[0]);
  std::vector<std::uint8_t> bytes;
  if (request.base64) {
    auto decoded = decodeBase64(*request.base64);
    if (!decoded) throw std::runtime_error("flutterDownloadBob: the download's data is not valid Base64");
    bytes = std::move(*decoded);
  }
  std::string filename = request.filename.value_or("");
  const std::optional<std::string> mimeType = request.mimeType ? request.mimeType : detectMimeType(bytes, filename);
  const std::string extension = extensionForMimeType(mimeType.value_or("")).value_or("");
  if (filename.empty() || filename == "Unknown") {
    WebKitWebView* view = engineController();
    const char* title = view ? webkit_web_view_get_title(view) : nullptr;
    filename = title ? title : "";
  }
  if (callbacks_.onWebViewDownloadFile) co_await callbacks_.onWebViewDownloadFile(std::move(bytes), filename, extension);
}

Task<void> WebViewController::onDownloadStartRequest(const std::string& url, std::optional<std::string> mimeType) {
  if (!startsWith(url, "data:image/")) co_return;
  const std::string extension = extensionForMimeType(mimeType.value_or("")).value_or("");
  auto decoded = decodeImageDataUrl(url);
  if (!decoded) co_return;  // nothing to save
  std::vector<std::uint8_t> bytes = std::move(*decoded);
  std::optional<std::string> filename;
  if (WebKitWebView* view = engineController()) {
    if (const char* title = webkit_web_view_get_title(view)) filename = title;
  }
  if (callbacks_.onWebViewDownloadFile) co_await callbacks_.onWebViewDownloadFile(std::move(bytes), filename, extension);
}

// ---------------------------------------------------------------------------
// Engine events

void WebViewController::onWebViewCreated(WebKitWebView* view) {
  engineController_.reset(view);
  addJavaScriptHandler();
}

void WebViewController::onBrowserCreated() { addJavaScriptHandler(); }

void WebViewController::onExit() {
  std::puts("Browser closed!");
  std::fflush(stdout);
}

void WebViewController::onLoadStart(const std::string& url) {
  addJavaScriptHandler();
  if (callbacks_.onWebViewLoadStart) callbacks_.onWebViewLoadStart(url);
  loadStartUrl_ = url;
}

void WebViewController::onLoadStop(const std::string& url) {
  if (callbacks_.onWebViewLoadStop) callbacks_.onWebViewLoadStop(url);
}

void WebViewController::onProgressChanged(int percent) {
  if (callbacks_.onWebViewProgressChanged) callbacks_.onWebViewProgressChanged(percent);
}

Task<NavigationDecision> WebViewController::shouldOverrideUrlLoading(const NavigationAction& action) {
  auto self = shared_from_this();
  if (callbacks_.onWebViewShouldOverrideUrlLoading) {
    std::weak_ptr<WebViewController> weak = self;
    auto hide = [weak] {
      if (auto controller = weak.lock()) controller->hidePopupWindow();
    };
    if (auto decision = co_await callbacks_.onWebViewShouldOverrideUrlLoading(action, hide)) co_return *decision;
  }
  if (cancelNextNavigation_) {
    cancelNextNavigation_ = false;
    co_return NavigationDecision::cancel;
  }
  co_return NavigationDecision::allow;
}

bool WebViewController::onCreateWindow(const std::string& url) {
  if (url.empty() || url == "about:blank") return true;
  // The engine keeps the requesting view where it is when no new view is
  // returned, so there is no fallback navigation to cancel: the flag that
  // would cancel it stays clear, or the next real navigation would be lost.
  WebViewCallbacks popupCallbacks;
  popupCallbacks.onWebViewShouldOverrideUrlLoading = callbacks_.onWebViewShouldOverrideUrlLoading;
  popupCallbacks.onWebViewDownloadFile = callbacks_.onWebViewDownloadFile;
  popupCallbacks.onWebViewInterceptRequest = callbacks_.onWebViewInterceptRequest;
  popupCallbacks.onWebViewMicrophonePermissionDenied = callbacks_.onWebViewMicrophonePermissionDenied;
  Task<void> open = WebViewHelper::openWebPage(url, std::move(popupCallbacks));
  (void)open;
  return false;
}

void WebViewController::onConsoleMessage(const std::string& message) {
  if (message.find("notallowederror") == std::string::npos ||
      message.find("possibly because the user denied permission") == std::string::npos) {
    return;
  }
  logger().w("onWebViewMicrophonePermissionDenied: " + message);
  auto notify = [](std::shared_ptr<WebViewController> self) -> Task<void> {
    std::optional<std::string> text;
    if (self->callbacks_.onWebViewMicrophonePermissionDenied) {
      text = co_await self->callbacks_.onWebViewMicrophonePermissionDenied();
    }
    std::optional<json> argument;
    if (text && !text->empty()) argument = json{{"message", *text}};
    // Not awaited: the page's notice blocks in its alert.
    Task<std::optional<json>> call = self->evaluateJavascript("flutterMicrophonePermissionDeniedNotification", argument);
    (void)call;
  };
  Task<void> task = notify(shared_from_this());
  (void)task;
}

void WebViewController::onReceivedError(const std::string& url, LoadErrorKind kind, const std::string& description) {
  if (startsWith(url, "data:")) return;
  logger().e("onReceivedError: " + description + ", url: " + url);
  if (kind == LoadErrorKind::cancelled && startsWith(url, appleSignInAuthorizeUrl())) {
    hidePopupWindow();
    return;
  }
  if (kind == LoadErrorKind::notConnectedToInternet || kind == LoadErrorKind::connectionAborted ||
      kind == LoadErrorKind::hostLookupFailed) {
    if (callbacks_.onWebViewLoadStop) callbacks_.onWebViewLoadStop(url);
    return;
  }
  if (loadStartUrl_ && *loadStartUrl_ == url && callbacks_.onWebViewLoadStop) callbacks_.onWebViewLoadStop(url);
}

PermissionAnswer WebViewController::onPermissionRequest(const std::string& originUrl) {
  return isServiceHost(hostOf(originUrl)) ? PermissionAnswer::grant : PermissionAnswer::prompt;
}

std::optional<LocalResponse> WebViewController::shouldInterceptRequest(const std::string& url) {
  if (url.find(web_process::kBlockedScriptName) == std::string::npos) return std::nullopt;
  return LocalResponse{"console.warn(\"ajaxhook blocked\")", "", {{"Content-Type", "application/javascript"}}};
}

}  // namespace lorvane

#include "webview/webview_controller.h"

#include <cstdio>
#include <sstream>
#include <stdexcept>
#include <utility>

#include "generated/build_settings.h"
#include "helpers/logger_helper.h"
#include "i18n/i18n.h"
#include "platform/ascii_text.h"
#include "platform/gio_async.h"
#include "platform/network_status.h"
#include "webview/bridge_arguments.h"
#include "webview/popup_client.h"
#include "webview/web_process_protocol.h"
#include "webview/webview_urls.h"

namespace lorvane {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

}  // namespace

const std::array<WebViewController::BridgeHandler, 3>& WebViewController::bridgeHandlers() {
  // The names are what the page script calls, so they must match it letter for letter. Only the
  // request handler sets the last field, which makes quitting wait for a response report that has
  // already arrived.
  static const std::array<BridgeHandler, 3> table = {{
      {"flutterDownloadBob", &WebViewController::flutterDownloadBob},
      {"flutterInterceptRequest", &WebViewController::flutterInterceptRequest, true},
      {"flutterOpenPrivacyAndSecurity", &WebViewController::flutterOpenPrivacyAndSecurity},
  }};
  return table;
}

// A null client is replaced by one that does nothing, so client_ is never null after construction
// and is called without a check throughout.
WebViewController::WebViewController(std::shared_ptr<WebViewClient> client, OpenPopup openPopup)
    : client_(client ? std::move(client) : std::make_shared<WebViewClient>()), openPopup_(std::move(openPopup)) {}

WebViewController::~WebViewController() = default;

// Turns the table's member pointers into plain functions bound to this controller. They capture a
// raw `this`, so they must not be called once the controller is gone.
std::vector<WebViewBridge::Handler> WebViewController::boundBridgeHandlers() {
  std::vector<WebViewBridge::Handler> handlers;
  for (const BridgeHandler& row : bridgeHandlers()) {
    // The bridge holds this controller while one of its messages is
    // answered (attach), so the handler finds it there.
    auto handle = [this, member = row.handle](std::string sender, json arguments) {
      return (this->*member)(std::move(sender), std::move(arguments));
    };
    handlers.push_back({row.name, std::move(handle), row.finishedBeforeExit});
  }
  return handlers;
}

std::shared_ptr<WebViewController> WebViewController::fromView(WebKitWebView* view) {
  return std::dynamic_pointer_cast<WebViewController>(viewEventsOf(view));
}

void WebViewController::attach(WebKitWebView* view, std::shared_ptr<WebViewController> controller) {
  WebViewController& self = *controller;
  keepViewEvents(view, std::move(controller));
  self.engineController_.reset(view);
  self.bridge_.attach(view, self.weak_from_this());
  self.capture_.attach(view);
}

std::string WebViewController::toString() const {
  std::ostringstream text;
  text << "WebViewController@" << static_cast<const void*>(this);
  return text.str();
}

// May be null, so each use in this class tests the result first.
WebKitWebView* WebViewController::engineController() { return engineController_.get(); }

std::string WebViewController::currentPageUrl() {
  WebKitWebView* view = engineController();
  // WebKit gives a null address while nothing has been loaded, and a std::string must not be built
  // from null; both that and a missing view become "".
  const char* uri = view ? webkit_web_view_get_uri(view) : nullptr;
  return uri ? uri : "";
}

GtkWindow* WebViewController::window() {
  WebKitWebView* view = engineController();
  GtkWidget* toplevel = view ? gtk_widget_get_toplevel(GTK_WIDGET(view)) : nullptr;
  // gtk_widget_get_toplevel returns the topmost ancestor even when that is no window, such as the
  // view itself while it has no parent. The checks turn those cases into null, so a dialog is
  // never given a false parent.
  return toplevel && GTK_IS_WINDOW(toplevel) && gtk_widget_is_toplevel(toplevel) ? GTK_WINDOW(toplevel) : nullptr;
}

void WebViewController::hidePopupWindow() {
  if (hideWindow_) hideWindow_();
}

// ---------------------------------------------------------------------------
// Page-bridge handlers and page-function calls

Task<std::optional<json>> WebViewController::evaluateJavascript(std::string functionName,
                                                                const std::optional<ordered_json>& argument) {
  // `argument` is read before the first suspension only: the caller's may be
  // a temporary of a call nobody waits for.
  const std::string argumentText = argument ? jsonText(*argument) : "";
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
  // No answer from the page stays distinct from an empty list: null gives nothing, [] gives a list
  // with no items.
  if (!value || value->is_null()) return std::nullopt;
  if (!value->is_array()) throw std::runtime_error("localStorage items are not a list");
  std::vector<WebViewHookLocalStorageItem> items;
  for (const auto& element : *value) items.push_back(WebViewHookLocalStorageItem::fromJson(element));
  return items;
}
}  // namespace

Task<std::optional<std::vector<WebViewHookLocalStorageItem>>> WebViewController::getLocalStorages(
    const std::vector<std::string>& keys) {
  co_return readLocalStorageItems(co_await evaluateJavascript("flutterGetLocalStorages", ordered_json(keys)));
}

Task<std::optional<std::vector<WebViewHookLocalStorageItem>>> WebViewController::setLocalStorages(
    const std::vector<WebViewHookLocalStorageItem>& items) {
  // Made an array explicitly, because a default JSON value is null: without items the page still
  // receives "items": [].
  ordered_json list = ordered_json::array();
  for (const auto& item : items) list.push_back(item.toJson());
  ordered_json argument{{"items", std::move(list)}, {"echo", true}};
  co_return readLocalStorageItems(co_await evaluateJavascript("flutterSetLocalStorages", argument));
}

Task<void> WebViewController::loadUrl(const std::string& url) {
  // Only starts the load; the task is done before the page is. How the load goes is reported
  // through onLoadChanged and onLoadFailed.
  if (WebKitWebView* view = engineController()) webkit_web_view_load_uri(view, url.c_str());
  co_return;
}

Task<void> WebViewController::reload() {
  if (WebKitWebView* view = engineController()) webkit_web_view_reload(view);
  co_return;
}

// Judges the address the message arrived with, not currentPageUrl(), since the view may have moved
// to another page meanwhile. Handlers call this before touching their arguments and answer a
// refused page with null, so the reason appears only in the log.
bool WebViewController::callerIsServicePage(const char* handler, const std::string& sender) {
  if (isServicePage(sender)) return true;
  logger().e(std::string(handler) + ": refused a call from a page outside the service, page: " + sender);
  return false;
}

Task<ordered_json> WebViewController::flutterInterceptRequest(std::string sender, json arguments) {
  // Only the service's own pages may feed the response cache.
  if (!callerIsServicePage("flutterInterceptRequest", sender)) co_return nullptr;
  // Every message that cannot be read is named in the log the same way, so
  // a page sending garbage is seen, whatever shape the garbage has.
  const auto refuse = [](const std::string& why) { logger().e("WebViewInterceptRequest fromJson error: " + why); };
  if (!arguments.is_array() || arguments.empty()) {
    refuse("no message");
    co_return nullptr;
  }
  if (!arguments[0].is_object()) {
    refuse("message is not an object");
    co_return nullptr;
  }
  // Moved out of the list, because a report may carry a large response that would otherwise be
  // copied.
  json message = std::move(arguments[0]);
  // The address is checked here because it is normalized in place before the message is parsed;
  // the request the client sees therefore holds the normalized form.
  auto url = message.find("url");
  if (url == message.end() || !url->is_string()) {
    refuse("\"url\" is not a text");
    co_return nullptr;
  }
  *url = normalizeUrl(url->get<std::string>());
  std::optional<WebViewInterceptRequest> request;
  // A message that fails to parse is logged but not dropped: `request` stays empty and the client
  // is still asked, with nothing. The malformed shapes above are answered null without reaching
  // the client.
  try {
    request = WebViewInterceptRequest::fromJson(std::move(message));
  } catch (const std::exception& e) {
    refuse(e.what());
  }
  auto reply = co_await client_->onWebViewInterceptRequest(std::move(request));
  if (!reply) co_return nullptr;
  co_return std::move(*reply).toJson();
}

Task<ordered_json> WebViewController::flutterOpenPrivacyAndSecurity(std::string sender, json arguments) {
  // A page of another site (a provider's page in a pop-up) has no business
  // starting the desktop's settings.
  if (!callerIsServicePage("flutterOpenPrivacyAndSecurity", sender)) co_return nullptr;
  // Stays "" when the message has no readable type; the client is called all the same.
  std::string type;
  if (arguments.is_array() && !arguments.empty() && arguments[0].is_object()) {
    auto it = arguments[0].find("type");
    if (it != arguments[0].end() && it->is_string()) type = it->get<std::string>();
  }
  client_->onWebViewOpenPrivacyAndSecurity(type);
  co_return nullptr;
}

// ---------------------------------------------------------------------------
// Downloads (PageDownloads), and what they ask of the view

Task<void> WebViewController::downloadBlob(const std::string& url, std::optional<std::string> filename,
                                           std::optional<std::string> mimeType) {
  downloads_.readBlob(url, std::move(filename), std::move(mimeType));
  co_return;
}

bool WebViewController::onNavigationResponse(const std::string& url, std::optional<std::string> suggestedFilename,
                                             std::optional<std::string> mimeType) {
  return downloads_.navigationResponse(url, std::move(suggestedFilename), std::move(mimeType));
}

Task<ordered_json> WebViewController::flutterDownloadBob(std::string sender, json arguments) {
  // Only the service's exports reach the save dialog: another site's page
  // must not offer the person bytes and a name of its choosing.
  if (!callerIsServicePage("flutterDownloadBob", sender)) co_return nullptr;
  // The downloads are this controller's: it stays until the piece is written.
  auto self = shared_from_this();
  Task<ordered_json> answering = downloads_.answer(std::move(arguments));
  ordered_json reply = co_await answering;
  co_return reply;
}

Task<void> WebViewController::onDownloadStartRequest(const std::string& url) {
  return downloads_.engineDownload(url);
}

void WebViewController::callPageFunction(const std::string& name, ordered_json argument) {
  detach(evaluateJavascript(name, argument));
}

std::optional<std::string> WebViewController::pageTitle() {
  WebKitWebView* view = engineController();
  const char* title = view ? webkit_web_view_get_title(view) : nullptr;
  return title ? std::optional<std::string>(title) : std::nullopt;
}

Task<void> WebViewController::saveDownload(std::vector<std::uint8_t> bytes, std::optional<std::string> filename,
                                           std::optional<std::string> extension) {
  return client_->onWebViewDownloadFile(std::move(bytes), std::move(filename), std::move(extension), window());
}

Task<std::optional<std::string>> WebViewController::chooseDownloadPath(std::optional<std::string> filename,
                                                                       std::optional<std::string> extension) {
  return client_->onWebViewChooseDownloadPath(std::move(filename), std::move(extension), window());
}

void WebViewController::downloadFailed(const std::string& path, const std::string& reason) {
  client_->onWebViewDownloadFailed(path, reason, window());
}

// ---------------------------------------------------------------------------
// Engine events

void WebViewController::onWebViewCreated(WebKitWebView* view) {
  engineController_.reset(view);
  // Registration is asked for here, in onBrowserCreated and at each page start. Repeating it is
  // harmless, since the bridge registers each handler once.
  bridge_.registerHandlers();
}

void WebViewController::onBrowserCreated() { bridge_.registerHandlers(); }

void WebViewController::onExit() {
  std::puts("Browser closed!");
  // Flushed at once, because stdout is buffered when it goes to a pipe and a reader would
  // otherwise see the line late.
  std::fflush(stdout);
}

void WebViewController::onLoadChanged(WebKitLoadEvent event) {
  if (!engineController()) return;
  const std::string url = currentPageUrl();
  if (event == WEBKIT_LOAD_STARTED) {
    loads_.started(url);
  } else if (event == WEBKIT_LOAD_COMMITTED) {
    committedPageUrl_ = url;
    loads_.committed();
    capture_.documentCommitted(!loads_.showingOwnPage());
  } else if (event == WEBKIT_LOAD_FINISHED) {
    loads_.finished(url);
  }
}

void WebViewController::onDocumentCreated(std::string stamp, std::string url) {
  bridge_.documentCreated(std::move(stamp), std::move(url));
}

void WebViewController::onEstimatedLoadProgress(double progress) { loads_.progressed(progress); }

bool WebViewController::onLoadFailed(const std::string& url, const GError* error) {
  // The error is reported before the load rules decide what follows, so a pop-up may already be
  // hidden when loads_.failed runs. `error` must not be null here; its message is read directly.
  onReceivedError(url, loadErrorKind(error), error->message);
  return loads_.failed(url, error, NetworkStatus::current().available());
}

void WebViewController::onWebProcessTerminated(WebKitWebProcessTerminationReason reason) {
  if (!engineController()) return;
  loads_.webProcessTerminated(reason, currentPageUrl());
}

// ---------------------------------------------------------------------------
// The load rules' answers

void WebViewController::loadPage(const std::string& url) {
  // The page from the network again: its requests are the network's.
  if (loads_.showingKeptCopy()) serveKept({});
  if (WebKitWebView* view = engineController()) webkit_web_view_load_uri(view, url.c_str());
}

void WebViewController::loadErrorPage(const std::string& url, const std::string& html) {
  if (WebKitWebView* view = engineController()) {
    // The failed address is given as the content's address, so the view keeps showing it while the
    // error page is displayed.
    webkit_web_view_load_alternate_html(view, html.c_str(), url.c_str(), nullptr);
  }
}

void WebViewController::pageLoadStarted(const std::string& url) {
  if (loads_.showingKeptCopy()) serveKept({});
  bridge_.registerHandlers();
  client_->onWebViewLoadStart(url);
  loadStartUrl_ = url;
}

void WebViewController::pageLoadStopped(const std::string& url) {
  client_->onWebViewLoadStop(url);
  capture_.pageLoaded(url);
}

void WebViewController::pageLoadProgressed(int percent) { client_->onWebViewProgressChanged(percent); }

void WebViewController::documentClosed() {
  bridge_.newDocument();
  downloads_.documentClosed();
}

// ---------------------------------------------------------------------------
// Navigation, windows, console, permissions

Task<NavigationDecision> WebViewController::shouldOverrideUrlLoading(const NavigationAction& action) {
  // The strong share covers the wait for the client. The hide function gets only a weak one,
  // because the client may keep it: it then neither prolongs the controller's life nor fails when
  // called late.
  auto self = shared_from_this();
  std::weak_ptr<WebViewController> weak = self;
  auto hide = [weak] {
    if (auto controller = weak.lock()) controller->hidePopupWindow();
  };
  Task<std::optional<NavigationDecision>> deciding = client_->onWebViewShouldOverrideUrlLoading(action, hide);
  if (auto decision = co_await deciding) co_return *decision;
  co_return NavigationDecision::allow;
}

bool WebViewController::onCreateWindow(const std::string& url) {
  // No pop-up is opened for a window without a real address; true tells the caller that this
  // request was not dealt with here.
  if (url.empty() || url == "about:blank") return true;
  // The engine keeps the requesting view where it is when no new view is
  // returned, so there is no fallback navigation to cancel.
  if (openPopup_) openPopup_(url, std::make_shared<PopupClient>(client_));
  return false;
}

void WebViewController::onConsoleMessage(const std::string& message) {
  // Both phrases must occur, and the search is case-sensitive, so the message has to arrive in
  // lower case for the first to match.
  if (message.find("notallowederror") == std::string::npos ||
      message.find("possibly because the user denied permission") == std::string::npos) {
    return;
  }
  logger().w("onWebViewMicrophonePermissionDenied: " + message);
  // The controller is passed as a parameter rather than captured: a coroutine copies its
  // parameters into its own frame, whereas captures live in the lambda object, which is gone when
  // this method returns.
  auto notify = [](std::shared_ptr<WebViewController> self) -> Task<void> {
    Task<std::optional<std::string>> asking = self->client_->onWebViewMicrophonePermissionDenied();
    std::optional<std::string> text = co_await asking;
    // Left unset when the client has no text, so the page's function is called without an
    // argument.
    std::optional<ordered_json> argument;
    if (text && !text->empty()) argument = ordered_json{{"message", *text}};
    // Not awaited: the page's notice blocks in its alert.
    detach(self->evaluateJavascript("flutterMicrophonePermissionDeniedNotification", argument));
  };
  detach(notify(shared_from_this()));
}

void WebViewController::onReceivedError(const std::string& url, LoadErrorKind kind, const std::string& description) {
  if (url.starts_with("data:")) return;
  logger().e("onReceivedError: " + description + ", url: " + url);
  // A cancelled sign-in load means the pop-up has done its work or was given up, so its window is
  // hidden and no load stop is reported.
  if (kind == LoadErrorKind::cancelled && url.starts_with(appleSignInAuthorizeUrl())) {
    hidePopupWindow();
    return;
  }
  // Without a connection a stop is reported whatever the address was. For other errors, further
  // down, it is reported only if the failed address is the one the last page load started with.
  if (kind == LoadErrorKind::notConnectedToInternet || kind == LoadErrorKind::connectionAborted ||
      kind == LoadErrorKind::hostLookupFailed) {
    client_->onWebViewLoadStop(url);
    return;
  }
  if (loadStartUrl_ && *loadStartUrl_ == url) client_->onWebViewLoadStop(url);
}

PermissionAnswer WebViewController::onPermissionRequest(const std::string& originUrl) {
  // Only the service's pages get the permission unasked; for any other origin the person decides.
  return isServicePage(originUrl) ? PermissionAnswer::grant : PermissionAnswer::prompt;
}

std::optional<LocalResponse> WebViewController::shouldInterceptRequest(const std::string& url) {
  // The name may stand anywhere in the address, so a path or query around it makes no difference.
  // Nothing returned means the request goes its normal way.
  if (url.find(web_process::kBlockedScriptName) == std::string::npos) return std::nullopt;
  // Answers with a small valid script instead of an error, so the page's script element still
  // loads and the console shows that the original was blocked.
  return LocalResponse{"console.warn(\"ajaxhook blocked\")", "", {{"Content-Type", "application/javascript"}}};
}

}  // namespace lorvane

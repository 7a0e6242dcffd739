// The wrapper around one web view: it receives every engine event of its
// view, handles the generic ones (page-bridge handlers, script calls, errors,
// new windows, permissions, the blocked script) and routes the rest by
// callback to the home page's controller. It is also the only way to act on
// a page: page-function calls, localStorage, load, reload.
//
// One controller serves the main view; each pop-up window has its own, which
// lives as long as the window.
#pragma once

#include <webkit2/webkit2.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "models/webview_hook_models.h"
#include "platform/g_ref_ptr.h"
#include "platform/task.h"

namespace lorvane {

class PopupWindow;

enum class NavigationDecision { allow, cancel };

struct NavigationAction {
  std::string url;  // "" when the request has none
};

// A locally made response that replaces a resource request.
struct LocalResponse {
  std::string body;
  std::string contentType;
  std::vector<std::pair<std::string, std::string>> headers;
};

struct WebViewCallbacks {
  using HideWindow = std::function<void()>;

  std::function<Task<void>(std::vector<std::uint8_t> bytes, std::optional<std::string> filename,
                           std::optional<std::string> extension)>
      onWebViewDownloadFile;
  // A reply may need the cache store's worker (a large record), so it is a
  // task; the report is handed over whole, so that a large response in it is
  // moved rather than copied.
  std::function<Task<std::optional<WebViewInterceptResponse>>(std::optional<WebViewInterceptRequest>)>
      onWebViewInterceptRequest;
  std::function<Task<std::optional<std::string>>()> onWebViewMicrophonePermissionDenied;
  std::function<void(const std::string& type)> onWebViewOpenPrivacyAndSecurity;
  std::function<Task<std::optional<NavigationDecision>>(const NavigationAction&, HideWindow)>
      onWebViewShouldOverrideUrlLoading;
  // Main view only.
  std::function<void(const std::string& url)> onWebViewLoadStart;
  std::function<void(const std::string& url)> onWebViewLoadStop;
  std::function<void(int percent)> onWebViewProgressChanged;
};

// The kinds of load error the controller tells apart.
enum class LoadErrorKind { cancelled, notConnectedToInternet, connectionAborted, hostLookupFailed, other };

enum class PermissionAnswer { grant, deny, prompt };

class WebViewController : public std::enable_shared_from_this<WebViewController> {
 public:
  static constexpr const char* kHandlerDownloadBob = "flutterDownloadBob";
  static constexpr const char* kHandlerInterceptRequest = "flutterInterceptRequest";
  static constexpr const char* kHandlerOpenPrivacyAndSecurity = "flutterOpenPrivacyAndSecurity";

  explicit WebViewController(WebViewCallbacks callbacks);
  ~WebViewController();
  WebViewController(const WebViewController&) = delete;
  WebViewController& operator=(const WebViewController&) = delete;

  // --- Operations for other parts of the client (all do nothing while the
  // view does not exist yet).
  Task<std::optional<std::vector<WebViewHookLocalStorageItem>>> getLocalStorages(const std::vector<std::string>& keys);
  Task<std::optional<std::vector<WebViewHookLocalStorageItem>>> setLocalStorages(
      const std::vector<WebViewHookLocalStorageItem>& items);
  Task<void> loadUrl(const std::string& url);
  Task<void> reload();
  Task<void> downloadBlob(const std::string& url, std::optional<std::string> filename,
                          std::optional<std::string> mimeType);
  // Calls a page function with an optional JSON argument and yields the
  // value of the call, or nothing.
  Task<std::optional<nlohmann::json>> evaluateJavascript(const std::string& functionName,
                                                         const std::optional<nlohmann::json>& argument);

  // --- Engine events.
  void onWebViewCreated(WebKitWebView* view);
  void onBrowserCreated();
  void onExit();
  void onLoadStart(const std::string& url);
  void onLoadStop(const std::string& url);
  void onProgressChanged(int percent);
  Task<NavigationDecision> shouldOverrideUrlLoading(const NavigationAction& action);
  // true: handled, nothing opened; false: the address went to a pop-up.
  bool onCreateWindow(const std::string& url);
  void onConsoleMessage(const std::string& message);
  void onReceivedError(const std::string& url, LoadErrorKind kind, const std::string& description);
  PermissionAnswer onPermissionRequest(const std::string& originUrl);
  std::optional<LocalResponse> shouldInterceptRequest(const std::string& url);
  // Whether the engine should go on showing the response (blob responses
  // are turned into downloads instead).
  bool onNavigationResponse(const std::string& url, std::optional<std::string> suggestedFilename,
                            std::optional<std::string> mimeType);
  Task<void> onDownloadStartRequest(const std::string& url, std::optional<std::string> mimeType);

  // --- Page-bridge handlers; `arguments` is the list the page passed, handed
  // over whole (a report may hold a large response). The reply keeps the key
  // order the handler wrote.
  Task<nlohmann::ordered_json> handleBridgeCall(const std::string& handler, nlohmann::json arguments);
  Task<std::optional<WebViewInterceptResponse>> flutterInterceptRequest(nlohmann::json arguments);
  Task<void> flutterDownloadBob(const nlohmann::json& arguments);
  void flutterOpenPrivacyAndSecurity(const nlohmann::json& arguments);

  // The view (main view, or the pop-up window's once it exists).
  WebKitWebView* engineController();
  const std::optional<std::string>& loadStartUrl() const { return loadStartUrl_; }
  bool cancelNextNavigation() const { return cancelNextNavigation_; }
  const std::set<std::string>& registeredHandlers() const { return registeredHandlers_; }

  // The pop-up window this controller shows its page in (pop-ups only).
  void attachPopupWindow(PopupWindow* window) { popupWindow_ = window; }
  void hidePopupWindow();

  // The controller of a view, as the engine's signals find it.
  static std::shared_ptr<WebViewController> fromView(WebKitWebView* view);
  // Binds controller and view: the view keeps the controller alive and its
  // signals reach it.
  static void attach(WebKitWebView* view, std::shared_ptr<WebViewController> controller);

  std::string toString() const;

 private:
  void addJavaScriptHandler();
  std::string currentPageUrl();
  // Whether the view shows a page of the service; logs the refusal when not.
  bool callerIsServicePage(const char* handler);

  WebViewCallbacks callbacks_;
  GWeakPtr<WebKitWebView> engineController_;
  PopupWindow* popupWindow_ = nullptr;
  bool cancelNextNavigation_ = false;
  std::optional<std::string> loadStartUrl_;
  std::set<std::string> registeredHandlers_;
};

}  // namespace lorvane

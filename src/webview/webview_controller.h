// The owner of one web view. It holds everything the client knows about its
// view (the load in progress, the last crash, the bridge's open transfers),
// connects every signal of the view and of its content manager in one block
// with itself as the user data (webview_signals.cpp), handles the generic
// events itself and routes the rest by callback to the home page's
// controller. It is also the only way to act on a page: page-function
// calls, localStorage, load, reload.
//
// The page bridge is one table of handlers (bridgeHandlers()): it registers
// them, connects their messages and dispatches each message; a message is
// read in webview_bridge.cpp.
//
// One controller serves the main view; each pop-up window has its own, which
// lives as long as the window.
#pragma once

#include <webkit2/webkit2.h>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "models/webview_hook_models.h"
#include "platform/g_ref_ptr.h"
#include "platform/task.h"
#include "platform/timer_set.h"
#include "webview/bridge_transfer.h"
#include "webview/load_retry.h"
#include "webview/script_heap_release.h"
#include "webview/streamed_download.h"

namespace lorvane {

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

  // `requester`: the window of the view whose page asked (nothing when the
  // view is in none), for the save dialog to open over.
  std::function<Task<void>(std::vector<std::uint8_t> bytes, std::optional<std::string> filename,
                           std::optional<std::string> extension, GtkWindow* requester)>
      onWebViewDownloadFile;
  // Where an export that comes in pieces (too large for one message) is to
  // be saved: the save dialog's answer, nothing when it was cancelled.
  std::function<Task<std::optional<std::string>>(std::optional<std::string> filename,
                                                 std::optional<std::string> extension, GtkWindow* requester)>
      onWebViewChooseDownloadPath;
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

// The kind of a failed load as the controller tells them apart.
LoadErrorKind loadErrorKind(const GError* error);

// What a failed page load means to the person, and so what the error page
// says: the device has no network (a name that does not resolve, a network
// out of reach, or the system saying it is offline), the service did not
// answer (refused, reset, timed out), or something else. The first two are
// tried again by themselves.
enum class LoadFailure { noNetwork, serviceDidNotAnswer, other };
LoadFailure loadFailureOf(const GError* error, bool networkAvailable);

enum class PermissionAnswer { grant, deny, prompt };

// The clock of the guard against a web process that keeps dying (monotonic
// microseconds, g_get_monotonic_time by default): a test moves it past the
// guard's window instead of waiting for it.
using MonotonicClock = std::function<gint64()>;
void setCrashLoopClockForTesting(MonotonicClock clock);

class WebViewController : public std::enable_shared_from_this<WebViewController> {
 public:
  // One page-bridge handler: the name the page script calls it by, and the
  // operation that answers its messages. The reply keeps the key order the
  // handler wrote. `sender` is the address of the page that sent the message,
  // as it was when the message arrived: the view may have moved on since.
  struct BridgeHandler {
    const char* name;
    Task<nlohmann::ordered_json> (WebViewController::*handle)(std::string sender, nlohmann::json arguments);
    // Whether quitting waits for a message that has arrived whole until it
    // is handled (a response report on its way into the store).
    bool finishedBeforeExit = false;
  };
  static const std::array<BridgeHandler, 3>& bridgeHandlers();
  // What a handler's message signal carries: this controller and its row.
  struct BridgeBinding {
    WebViewController* controller = nullptr;
    const BridgeHandler* handler = nullptr;
  };

  // Opens an address in a pop-up window of its own, with the callbacks that
  // pop-ups pass on (the factory's openWebPage).
  using OpenPopup = std::function<void(const std::string& url, WebViewCallbacks callbacks)>;

  WebViewController(WebViewCallbacks callbacks, OpenPopup openPopup);
  ~WebViewController();
  WebViewController(const WebViewController&) = delete;
  WebViewController& operator=(const WebViewController&) = delete;

  // Binds controller and view: the view keeps the controller alive, and
  // every signal of the view and of its content manager reaches it.
  static void attach(WebKitWebView* view, std::shared_ptr<WebViewController> controller);
  // The controller of a view, for the context-wide events (downloads, the
  // intercept scheme), which name only the view.
  static std::shared_ptr<WebViewController> fromView(WebKitWebView* view);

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
                                                         const std::optional<nlohmann::ordered_json>& argument);

  // --- Engine events, as webview_signals.cpp translates them.
  void onWebViewCreated(WebKitWebView* view);
  void onBrowserCreated();
  void onExit();
  void onLoadChanged(WebKitLoadEvent event);
  void onEstimatedLoadProgress(double progress);
  // Whether the failure was answered here (the error page shown); false
  // leaves the view on its page, loaded.
  bool onLoadFailed(const std::string& url, const GError* error);
  void onWebProcessTerminated(WebKitWebProcessTerminationReason reason);
  Task<NavigationDecision> shouldOverrideUrlLoading(const NavigationAction& action);
  // true: handled, nothing opened; false: the address went to a pop-up.
  bool onCreateWindow(const std::string& url);
  void onConsoleMessage(const std::string& message);
  PermissionAnswer onPermissionRequest(const std::string& originUrl);
  std::optional<LocalResponse> shouldInterceptRequest(const std::string& url);
  // Whether the engine should go on showing the response (blob responses
  // are turned into downloads instead).
  bool onNavigationResponse(const std::string& url, std::optional<std::string> suggestedFilename,
                            std::optional<std::string> mimeType);
  // A download the engine was asked for: an image's data address is saved,
  // anything else is not.
  Task<void> onDownloadStartRequest(const std::string& url);

  // --- The page bridge: one message of the page, answered through `reply`
  // exactly once (webview_bridge.cpp), and its dispatch to the handler.
  Task<void> answerBridgeMessage(const BridgeHandler& handler, GRefPtr<JSCValue> value,
                                 WebKitScriptMessageReply* reply);

  // The view (main view, or the pop-up window's), and the window it is in.
  WebKitWebView* engineController();
  GtkWindow* window();
  const std::optional<std::string>& loadStartUrl() const { return loadStartUrl_; }
  const std::set<std::string>& registeredHandlers() const { return registeredHandlers_; }

  // How the pop-up window this controller shows its page in is hidden for
  // good (pop-ups only; nothing once the window is gone).
  void setHideWindow(std::function<void()> hide) { hideWindow_ = std::move(hide); }
  void hidePopupWindow();

  std::string toString() const;

 private:
  // The handlers of the table. `arguments` is the list the page passed,
  // handed over whole (a report may hold a large response).
  Task<nlohmann::ordered_json> flutterInterceptRequest(std::string sender, nlohmann::json arguments);
  Task<nlohmann::ordered_json> flutterDownloadBob(std::string sender, nlohmann::json arguments);
  Task<nlohmann::ordered_json> flutterOpenPrivacyAndSecurity(std::string sender, nlohmann::json arguments);
  Task<nlohmann::ordered_json> startStreamedDownload(WebViewHookDownloadRequest request);
  Task<nlohmann::ordered_json> continueStreamedDownload(std::int64_t number, nlohmann::json piece);
  std::pair<std::string, std::string> downloadNameAndExtension(const WebViewHookDownloadRequest& request,
                                                               const std::vector<std::uint8_t>& firstBytes);

  void onLoadStart(const std::string& url);
  void onLoadStop(const std::string& url);
  void onReceivedError(const std::string& url, LoadErrorKind kind, const std::string& description);
  // `detail`, the technical cause, is shown small beneath the plain words.
  void showErrorPage(const std::string& url, const std::string& heading, const std::string& reason,
                     const std::string& detail = "");
  void addJavaScriptHandler();
  // Connects the view's and its content manager's signals (webview_signals.cpp).
  void connectSignals(WebKitWebView* view);
  std::string currentPageUrl();
  // Whether `sender` is a page of the service; logs the refusal when not.
  static bool callerIsServicePage(const char* handler, const std::string& sender);

  WebViewCallbacks callbacks_;
  OpenPopup openPopup_;
  GWeakPtr<WebKitWebView> engineController_;
  GWeakPtr<WebKitUserContentManager> contentManager_;
  std::function<void()> hideWindow_;
  std::optional<std::string> loadStartUrl_;
  std::set<std::string> registeredHandlers_;

  // What the view's load events mean. The engine reports the end of a
  // failed load as a finished load (carrying the address of the page still
  // shown), and the page shown for a failure or a crash is a load of its
  // own. Neither is a page load: the error rules decide what a failure ends,
  // and the error page neither starts nor stops loading.
  struct LoadState {
    bool failed = false;            // the current load failed; its finish is not a load stop
    bool errorPagePending = false;  // the error page was asked for and has not started yet
    std::string errorPageUrl;       // the address it stands in for
    bool showingErrorPage = false;  // the events of that load are not reported
  } load_;
  // A page that failed for want of the network or of the service is loaded
  // again by itself.
  LoadRetry retry_{[this](const std::string& url) { tryAgain(url); }};
  void tryAgain(const std::string& url);
  // When the view's web process last went away (monotonic microseconds).
  std::optional<gint64> lastCrash_;
  // The view's long bridge messages and replies, in parts.
  BridgeInbound bridgeInbound_;
  BridgeOutbound bridgeOutbound_;
  // What long messages leave in the page's script heap is collected once
  // the bridge went quiet.
  ScriptHeapRelease heapRelease_{[this] { askPageToReleaseMemory(); }};
  void askPageToReleaseMemory();
  // Counts the documents the view has shown: a new one (or the end of the
  // web process) closes the old one's transfers, which nothing will finish.
  std::uint64_t document_ = 0;
  // Exports coming in pieces, by the number the page continues them with.
  std::map<std::int64_t, std::shared_ptr<StreamedDownload>> downloads_;
  std::int64_t nextDownload_ = 1;
  void forgetDocumentTransfers();
  void sweepAbandonedTransfersWhileWaiting();
  TimerSet bridgeSweeps_;
  bool sweepArmed_ = false;
  // The user data of each bridge handler's signal, one per row.
  std::array<BridgeBinding, 3> bridgeBindings_;
};

}  // namespace lorvane

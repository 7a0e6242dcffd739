// The owner of one web view. It holds everything the client knows about its
// view and is the only way to act on its page (page-function calls,
// localStorage, load, reload). It is made of four parts, each in a file of
// its own: the engine glue (webview_signals.cpp) translates every signal of
// the view into a call of the controller's events (ViewEvents); the page
// bridge (WebViewBridge) answers the page's messages with the controller's
// handlers; the load rules (PageLoads) say what load events, failures and
// crashes mean; the downloads (PageDownloads) save what the page exports.
// What is the application's to decide goes to the view's client
// (WebViewClient).
//
// One controller serves the main view; each pop-up window has its own, which
// lives as long as the window.
#pragma once

#include <webkit2/webkit2.h>

#include <array>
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
#include "webview/page_capture.h"
#include "webview/page_downloads.h"
#include "webview/page_loads.h"
#include "webview/view_events.h"
#include "webview/webview_bridge.h"
#include "webview/webview_client.h"

namespace lorvane {

class WebViewController final : public std::enable_shared_from_this<WebViewController>,
                                public ViewEvents,
                                private PageLoads::Host,
                                private PageDownloads::Host {
 public:
  // The page-bridge handlers of every view: the name the page script calls
  // each by, the member that answers it, and whether quitting waits for a
  // message that has arrived whole until it is handled (a response report on
  // its way into the store).
  struct BridgeHandler {
    const char* name;
    Task<nlohmann::ordered_json> (WebViewController::*handle)(std::string sender, nlohmann::json arguments);
    bool finishedBeforeExit = false;
  };
  static const std::array<BridgeHandler, 3>& bridgeHandlers();

  // Opens an address in a pop-up window of its own, with the client that
  // pop-ups act for (the factory's openWebPage).
  using OpenPopup = std::function<void(const std::string& url, std::shared_ptr<WebViewClient> client)>;

  WebViewController(std::shared_ptr<WebViewClient> client, OpenPopup openPopup);
  ~WebViewController();
  WebViewController(const WebViewController&) = delete;
  WebViewController& operator=(const WebViewController&) = delete;

  // Binds controller and view: the view keeps the controller alive (as its
  // events' owner, for the engine glue to connect), and the bridge's
  // messages of its content manager reach it.
  static void attach(WebKitWebView* view, std::shared_ptr<WebViewController> controller);
  // The controller of a view; nothing for a view without one.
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
  // value of the call, or nothing. The name is the call's own copy: a call
  // nobody waits for names its function when it fails, after the caller's
  // text is gone.
  Task<std::optional<nlohmann::json>> evaluateJavascript(std::string functionName,
                                                         const std::optional<nlohmann::ordered_json>& argument);

  // --- The view's life.
  void onWebViewCreated(WebKitWebView* view);
  void onBrowserCreated();
  void onExit();

  // --- Engine events (ViewEvents), as webview_signals.cpp translates them.
  void onLoadChanged(WebKitLoadEvent event) override;
  void onEstimatedLoadProgress(double progress) override;
  bool onLoadFailed(const std::string& url, const GError* error) override;
  void onWebProcessTerminated(WebKitWebProcessTerminationReason reason) override;
  Task<NavigationDecision> shouldOverrideUrlLoading(const NavigationAction& action) override;
  bool onCreateWindow(const std::string& url) override;
  void onConsoleMessage(const std::string& message) override;
  // The web process stamped a new top-level document (see
  // web_process_protocol.h).
  void onDocumentCreated(std::string stamp, std::string url) override;
  PermissionAnswer onPermissionRequest(const std::string& originUrl) override;
  std::optional<LocalResponse> shouldInterceptRequest(const std::string& url) override;
  std::optional<LocalResponse> keptResource(const std::string& keptUrl) override;
  bool onNavigationResponse(const std::string& url, std::optional<std::string> suggestedFilename,
                            std::optional<std::string> mimeType) override;
  // An image's data address is saved, anything else is not.
  Task<void> onDownloadStartRequest(const std::string& url) override;

  // The view (main view, or the pop-up window's), and the window it is in.
  WebKitWebView* engineController();
  GtkWindow* window();
  // The address of the document the view shows: its last committed load's,
  // empty before the first. (The view's own address moves to a load's
  // target before the new document commits.) Same-document changes keep
  // its scheme and host, which is what this is judged by.
  const std::string& committedPageUrl() const override { return committedPageUrl_; }
  const std::optional<std::string>& loadStartUrl() const { return loadStartUrl_; }
  const std::set<std::string>& registeredHandlers() const { return bridge_.registeredHandlers(); }

  // How the pop-up window this controller shows its page in is hidden for
  // good (pop-ups only; nothing once the window is gone).
  void setHideWindow(std::function<void()> hide) { hideWindow_ = std::move(hide); }
  void hidePopupWindow();

  std::string toString() const;

 private:
  // The handlers of the table.
  Task<nlohmann::ordered_json> flutterInterceptRequest(std::string sender, nlohmann::json arguments);
  Task<nlohmann::ordered_json> flutterDownloadBob(std::string sender, nlohmann::json arguments);
  Task<nlohmann::ordered_json> flutterOpenPrivacyAndSecurity(std::string sender, nlohmann::json arguments);
  // The bridge's handlers: the table's rows, bound to this controller.
  std::vector<WebViewBridge::Handler> boundBridgeHandlers();

  // PageLoads::Host: the load rules' answers, carried out on the view.
  void loadPage(const std::string& url) override;
  void loadErrorPage(const std::string& url, const std::string& html) override;
  void pageLoadStarted(const std::string& url) override;
  void pageLoadStopped(const std::string& url) override;
  void pageLoadProgressed(int percent) override;
  void documentClosed() override;
  bool loadKeptCopy(const std::string& url) override;
  void keptCopyShown(bool shown) override;
  void keptCopyStays(const std::string& url) override;
  // Tells the page's extension which addresses the kept copy answers (none:
  // the network again), and loads the copy once it knows.
  void serveKept(const std::vector<std::string>& addresses);
  Task<void> showKeptCopy(std::string url, std::string document, std::vector<std::string> addresses);

  // PageDownloads::Host: the page, the client's dialogs and the view's window.
  void callPageFunction(const std::string& name, nlohmann::ordered_json argument) override;
  std::optional<std::string> pageTitle() override;
  Task<void> saveDownload(std::vector<std::uint8_t> bytes, std::optional<std::string> filename,
                          std::optional<std::string> extension) override;
  Task<std::optional<std::string>> chooseDownloadPath(std::optional<std::string> filename,
                                                      std::optional<std::string> extension) override;
  void downloadFailed(const std::string& path, const std::string& reason) override;

  void onReceivedError(const std::string& url, LoadErrorKind kind, const std::string& description);
  std::string currentPageUrl();
  // Whether `sender` is a page of the service; logs the refusal when not.
  static bool callerIsServicePage(const char* handler, const std::string& sender);

  std::shared_ptr<WebViewClient> client_;
  OpenPopup openPopup_;
  GWeakPtr<WebKitWebView> engineController_;
  std::function<void()> hideWindow_;
  std::optional<std::string> loadStartUrl_;
  std::string committedPageUrl_;
  WebViewBridge bridge_{boundBridgeHandlers()};
  PageLoads loads_{*this};
  PageCapture capture_{[this] { return client_->onWebViewKeptPageUser(); }};
  PageDownloads downloads_{*this};
  // The kept copy shown or about to be, without its document.
  std::optional<KeptPage> keptPage_;
};

}  // namespace lorvane

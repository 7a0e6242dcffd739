// The home page's controller: created once by the root screen and kept for
// the whole run. It is the main view's client (WebViewClient), and through
// the pop-ups' forwarding clients theirs too: it takes the application's
// decisions for the web views (navigation and loading state, request
// interception and the response cache, downloads), keeps the signed-in user
// and answers the tray's dialogs.
//
// This header is the whole of its interface. One class, a file for each of
// its duties (what the files share is in controller_private.h):
//   controller.cpp             its construction, the one controller of the
//                              run, the event bus
//   controller_navigation.cpp  navigation rules and the main view's loading
//   controller_intercept.cpp   the page's content requests, the response cache
//   controller_kept_pages.cpp  kept copies of the page, for a start offline
//   controller_downloads.cpp   saving what the page exports
//   controller_session.cpp     the signed-in user
//   controller_dialogs.cpp     the about and clear-cache dialogs, the
//                              microphone hint, the privacy settings
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "global/event.h"
#include "models/webview_hook_models.h"
#include "platform/observable.h"
#include "platform/task.h"
#include "platform/timer_set.h"
#include "webview/webview_client.h"
#include "webview/webview_controller.h"

namespace lorvane {

class HomePageController final : public WebViewClient {
 public:
  // Seams a test sets so nobody has to click (its timers are the clock's).
  struct Seams {
    // The save-file dialog, modal over `parent` (nothing: a window of its
    // own): the chosen path, or nothing when cancelled.
    std::function<Task<std::optional<std::string>>(const std::string& proposedName, GtkWindow* parent)> chooseSavePath;
    // The clear-cache confirmation: true when the person chose "Clear".
    std::function<Task<bool>()> confirmClearCache;
    // Tells the person which settings to open when none could be opened.
    std::function<Task<void>()> explainPrivacySettings;
    // Tells the person that an export was not saved at `path`.
    std::function<Task<void>(const std::string& path, const std::string& reason, GtkWindow* parent)> tellExportFailed;
  };

  // --- its life (controller.cpp)
  HomePageController();
  explicit HomePageController(Seams seams);
  ~HomePageController() override;
  HomePageController(const HomePageController&) = delete;
  HomePageController& operator=(const HomePageController&) = delete;

  // The one controller of the run, registered by the root screen; the first
  // registration runs onInit.
  static HomePageController& registered();
  static HomePageController& registerOnce(std::unique_ptr<HomePageController> controller);
  static bool isRegistered();
  static void resetForTesting();

  // Subscribes to the event bus (once); onEvent hands each event on.
  void onInit();
  void onEvent(const EventNotification& notification);
  std::string toString() const;
  Seams& seams() { return seams_; }
  TimerSet& timers() { return timers_; }

  Observable<bool> isLoading{true};
  Observable<double> progress{0.0};
  // When the kept copy the main view shows was saved (seconds since the
  // epoch), 0 while it shows none; and what a store that cannot write says
  // (once per run, empty until then). The page's bars show both.
  Observable<std::int64_t> keptPageSavedAt{0};
  Observable<std::string> storeCannotWrite{""};
  std::shared_ptr<WebViewController> webViewController() const { return webViewController_; }

  // This controller as the main view's client, for createWebView. It does
  // not own the controller, which outlives every view (it is kept for the
  // whole run, and a test's or a bench's for as long as its view).
  std::shared_ptr<WebViewClient> webViewClient() { return {std::shared_ptr<WebViewClient>(), this}; }

  // --- navigation and loading (controller_navigation.cpp)
  void onWebViewCreated(std::shared_ptr<WebViewController> controller);
  void onWebViewLoadStart(const std::string& url) override;
  void onWebViewLoadStop(const std::string& url) override;
  void onWebViewProgressChanged(int percent) override;
  Task<std::optional<NavigationDecision>> onWebViewShouldOverrideUrlLoading(const NavigationAction& action,
                                                                            HideWindow hideWindow) override;

  // --- request interception and the response cache (controller_intercept.cpp)
  Task<std::optional<WebViewInterceptResponse>> onWebViewInterceptRequest(
      std::optional<WebViewInterceptRequest> request) override;

  // --- kept copies of the page, for a start without a network (controller_kept_pages.cpp)
  Task<std::optional<std::int64_t>> onWebViewKeptPageUser() override;
  std::optional<KeptPage> onWebViewKeptPage(const std::string& url) override;
  void onWebViewKeptPageShown(std::optional<KeptPage> shown) override;
  // A write of the offline stores failed: said once per run, logged once.
  void onStoreWriteFailed(const std::string& message);

  // --- downloads (controller_downloads.cpp). `requester`: the window whose
  // page asked (a pop-up's, or the main one); the dialog opens over it.
  Task<void> onWebViewDownloadFile(std::vector<std::uint8_t> bytes, std::optional<std::string> filename,
                                   std::optional<std::string> extension, GtkWindow* requester) override;
  // The save dialog's answer for an export, with its name and extension
  // proposed as for onWebViewDownloadFile; nothing when cancelled.
  Task<std::optional<std::string>> onWebViewChooseDownloadPath(std::optional<std::string> filename,
                                                               std::optional<std::string> extension,
                                                               GtkWindow* requester) override;
  // An export was not saved at `path`: the person is told, over `requester`.
  void onWebViewDownloadFailed(const std::string& path, const std::string& reason, GtkWindow* requester) override;

  // --- the signed-in user (controller_session.cpp)
  Task<void> fetchUserApiTokenFromLocalStorage();
  Task<void> fetchUserInfoByThirdPartyLoginState(const std::string& state);

  // --- dialogs, microphone hint, privacy settings (controller_dialogs.cpp)
  Task<void> showAboutDialog();
  Task<void> clearCache();
  Task<void> clear();
  Task<std::optional<std::string>> onWebViewMicrophonePermissionDenied() override;
  void onWebViewOpenPrivacyAndSecurity(const std::string& type) override;

 private:
  // (controller_dialogs.cpp)
  Task<void> openPrivacySettings(std::string type);

  // The controller's own timers (the loading fallback, the token polling):
  // removed from the main loop when the controller goes.
  TimerSet timers_;
  Seams seams_;
  bool subscribed_ = false;
  // A settings launch (and the explanation that may follow it) is under way.
  bool openingPrivacySettings_ = false;
  std::shared_ptr<WebViewController> webViewController_;
  // Expires with the controller: what the stores report after it has gone
  // reaches nobody.
  std::shared_ptr<void> lifetime_ = std::make_shared<char>();
  // The signed-in user's token, heard for the kept pages' user.
  // (A test may replace the account's state, and its token with it.)
  Observable<std::string>* tokenHeard_ = nullptr;
  Observable<std::string>::ListenerId tokenListener_ = 0;
};

}  // namespace lorvane

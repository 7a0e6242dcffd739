// What a web view asks of the part of the client that owns its page: the
// home page's controller for the main view, a forwarding client for each
// pop-up window (popup_client.h), a recorder in the tests. Every method has a
// default that does nothing (or answers nothing), so a client takes only the
// events it cares about.
#pragma once

#include <gtk/gtk.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "helpers/page_copy_store.h"
#include "models/webview_hook_models.h"
#include "platform/task.h"

namespace lorvane {

enum class NavigationDecision { allow, cancel };

struct NavigationAction {
  std::string url;  // "" when the request has none
};

class WebViewClient {
 public:
  // Hides the pop-up window the asking view is in, for good (does nothing
  // for the main view).
  using HideWindow = std::function<void()>;

  virtual ~WebViewClient() = default;

  // An export the page handed over whole. `requester`: the window of the
  // view whose page asked (nothing when the view is in none), for the save
  // dialog to open over.
  virtual Task<void> onWebViewDownloadFile(std::vector<std::uint8_t> bytes, std::optional<std::string> filename,
                                           std::optional<std::string> extension, GtkWindow* requester);
  // Where an export that comes in pieces (too large for one message) is to
  // be saved: the save dialog's answer, nothing when it was cancelled.
  virtual Task<std::optional<std::string>> onWebViewChooseDownloadPath(std::optional<std::string> filename,
                                                                       std::optional<std::string> extension,
                                                                       GtkWindow* requester);
  // An export that came in pieces could not be saved at `path` (the disk
  // refused it, a piece was bad, the folder went away): nothing is there
  // under that name. `reason` says why, for whoever looks into it.
  virtual void onWebViewDownloadFailed(const std::string& path, const std::string& reason, GtkWindow* requester);
  // A content request of the page, or its report of a response (nothing
  // when the message could not be read). A reply may need the cache store's
  // worker (a large record), so it is a task; the report is handed over
  // whole, so that a large response in it is moved rather than copied.
  virtual Task<std::optional<WebViewInterceptResponse>> onWebViewInterceptRequest(
      std::optional<WebViewInterceptRequest> request);
  // The page was refused the microphone: the notice it should show, if any.
  virtual Task<std::optional<std::string>> onWebViewMicrophonePermissionDenied();
  virtual void onWebViewOpenPrivacyAndSecurity(const std::string& type);
  // Nothing: the view decides by itself (it allows).
  virtual Task<std::optional<NavigationDecision>> onWebViewShouldOverrideUrlLoading(const NavigationAction& action,
                                                                                    HideWindow hideWindow);
  // Page loads, reported for the main view only.
  virtual void onWebViewLoadStart(const std::string& url);
  virtual void onWebViewLoadStop(const std::string& url);
  virtual void onWebViewProgressChanged(int percent);

  // Kept copies of the page, for a start without a network (main view only).
  // The user a page that loaded is kept for; nothing keeps no copy.
  virtual Task<std::optional<std::int64_t>> onWebViewKeptPageUser();
  // The copy to show in place of `url`, which could not be loaded for want of
  // the network or of the service; nothing shows the error page.
  virtual std::optional<KeptPage> onWebViewKeptPage(const std::string& url);
  // The kept copy shown (with when it was saved), or gone.
  virtual void onWebViewKeptPageShown(std::optional<KeptPage> shown);
};

}  // namespace lorvane

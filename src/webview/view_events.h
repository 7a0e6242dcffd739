// What the engine glue (webview_signals) tells the owner of a view and asks
// of it, and how it finds that owner from the view alone. The glue knows
// the view's owner only through this, and the owner (the view's controller)
// knows nothing of the glue: each side can be read, and changed, alone.
#pragma once

#include <webkit2/webkit2.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/task.h"
#include "webview/webview_client.h"

namespace lorvane {

// A locally made response that replaces a resource request.
struct LocalResponse {
  std::string body;
  std::string contentType;
  std::vector<std::pair<std::string, std::string>> headers;
};

enum class PermissionAnswer { grant, prompt };

class ViewEvents {
 public:
  // --- Load life-cycle.
  virtual void onLoadChanged(WebKitLoadEvent event) = 0;
  virtual void onEstimatedLoadProgress(double progress) = 0;
  // Whether the failure was answered here (the error page shown); false
  // leaves the view on its page, loaded.
  virtual bool onLoadFailed(const std::string& url, const GError* error) = 0;
  virtual void onWebProcessTerminated(WebKitWebProcessTerminationReason reason) = 0;

  // --- Navigation and windows.
  virtual Task<NavigationDecision> shouldOverrideUrlLoading(const NavigationAction& action) = 0;
  // Whether the engine should go on showing the response (blob responses
  // are turned into downloads instead).
  virtual bool onNavigationResponse(const std::string& url, std::optional<std::string> suggestedFilename,
                                    std::optional<std::string> mimeType) = 0;
  // true: handled, nothing opened; false: the address went to a pop-up.
  virtual bool onCreateWindow(const std::string& url) = 0;

  // --- What the page's extension reports (see web_process_protocol.h).
  virtual void onConsoleMessage(const std::string& message) = 0;
  virtual void onDocumentCreated(std::string stamp, std::string url) = 0;

  // --- Permissions. The address of the document the view shows: its last
  // committed load's, empty before the first.
  virtual const std::string& committedPageUrl() const = 0;
  virtual PermissionAnswer onPermissionRequest(const std::string& originUrl) = 0;

  // --- The web context's events, which name only the view.
  // A download the engine was asked for.
  virtual Task<void> onDownloadStartRequest(const std::string& url) = 0;
  // The answer to a request the extension sent to the intercept scheme;
  // nothing lets it fail.
  virtual std::optional<LocalResponse> shouldInterceptRequest(const std::string& url) = 0;
  // A resource of the kept copy shown, asked for through the kept-copy scheme
  // ("lorvane-kept://host/path"); nothing when it is not in the copy.
  virtual std::optional<LocalResponse> keptResource(const std::string& keptUrl) = 0;

 protected:
  ~ViewEvents() = default;
};

// The view keeps the owner of its events alive for as long as it lives, so
// a handler of the view's own signals may hold it as a plain pointer.
void keepViewEvents(WebKitWebView* view, std::shared_ptr<ViewEvents> events);
// The owner of a view's events; nothing for a view without one.
std::shared_ptr<ViewEvents> viewEventsOf(WebKitWebView* view);

}  // namespace lorvane

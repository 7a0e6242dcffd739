// Everything the client's web views share, prepared once at start-up: the
// completed user agent, the injected page scripts, the engine settings and
// the web context (website data under the client's support directory, the
// web-process extension, the sandbox). Builds the main view and opens
// pop-up windows.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "platform/screen_rect.h"
#include "platform/task.h"
#include "webview/popup_window.h"
#include "webview/webview_controller.h"
#include "webview/webview_urls.h"

namespace lorvane {

// The engine settings every web view runs with. What a view has beyond
// these (no context menu, a transparent background, zoom 1, every cookie
// accepted and kept) is set where the view and the context are made.
struct WebViewSettings {
  bool javaScriptEnabled = true;
  bool javaScriptCanOpenWindowsAutomatically = true;
  std::string userAgent;
  bool isInspectable = false;
  bool mediaPlaybackRequiresUserGesture = true;
  bool cacheEnabled = true;
  bool domStorageEnabled = true;
  bool databaseEnabled = true;
  bool elementFullscreenEnabled = true;
  bool shouldPrintBackgrounds = false;
  bool siteSpecificQuirksEnabled = true;
  int minimumFontSize = 0;
};

class WebViewHelper {
 public:
  // Prepares the engine, which starts with the first view. A damaged cookie
  // store in `webviewDataDir` is put aside first (logged), so that cookies
  // are kept again.
  static Task<void> init(std::string documentStartSource, std::optional<ScreenRect> screenSize, std::string userAgent,
                         std::string webviewDataDir, std::optional<bool> inspectable);
  // Where the engine keeps its cookies.
  static constexpr const char* kCookieStoreFile = "cookies.sqlite";
  static std::string cookieStorePath(const std::string& webviewDataDir);

  static std::pair<PopupWindowSettings, WebViewSettings> getBrowserSettings(
      std::optional<ScreenRect> windowFrame = std::nullopt);

  // The main view, wired to a new controller; the placeholder when no
  // engine is available. The placeholder is the caller's new (floating)
  // widget, which this call takes: unused, it is destroyed.
  static GtkWidget* createWebView(std::shared_ptr<WebViewClient> client,
                                  std::function<void(std::shared_ptr<WebViewController>)> onWebViewCreated,
                                  GtkWidget* placeholder, const std::string& initialUrl);

  // Opens the address in a new pop-up window with its own controller.
  static Task<void> openWebPage(const std::string& url, std::shared_ptr<WebViewClient> client = nullptr);

  // Removes every kind of website data the engine keeps.
  static Task<void> deleteCache();

  // State written by init.
  static const std::string& userAgent();
  static std::optional<ScreenRect> screenSize();
  static bool isInspectable();
  static bool isWebViewAvailable();
  static WebKitWebContext* webContext();

  // A new engine view with the shared settings, scripts and context, its
  // own content manager, and its events wired to `controller`.
  static WebKitWebView* newWebView(std::shared_ptr<WebViewController> controller);

  // The user agent from the configured text and the engine's default one.
  static std::string completeUserAgent(const std::string& configured, const std::string& engineDefault);
  // Where the web-process extension lives.
  static std::string webExtensionDirectory();
  // Test seam: the frame openWebPage chose for its last window.
  static std::optional<ScreenRect> lastPopupFrameForTesting();
};

}  // namespace lorvane

// A separate top-level window with its own web view, for sign-in pages and
// pages that must not replace the web application in the main view. It
// keeps its controller alive until the window is closed, or hidden for good.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <optional>
#include <string>

#include "platform/screen_rect.h"
#include "webview/webview_controller.h"

namespace lorvane {

// The pop-up window settings that mean something on the desktop.
struct PopupWindowSettings {
  bool hidden = false;
  bool toolbarTopHidden = true;
  bool addressBarHidden = true;
  bool progressBarHidden = false;
  double opacity = 1.0;
  std::optional<ScreenRect> windowFrame;
};

class PopupWindow {
 public:
  // Puts the controller's view (made by the factory) in a new window and
  // loads the address; the window destroys itself (and this object) when it
  // is closed.
  static PopupWindow* open(std::shared_ptr<WebViewController> controller, WebKitWebView* view,
                           const PopupWindowSettings& settings, const std::string& url);

  WebKitWebView* webView() const { return webView_; }
  GtkWindow* window() const { return GTK_WINDOW(window_); }
  // Hides the window for good: it is closed, and its page released, on a
  // later turn of the main loop.
  void hide();

 private:
  PopupWindow() = default;
  static void onDestroy(GtkWidget* widget, gpointer data);

  GtkWidget* window_ = nullptr;
  GtkWidget* progressBar_ = nullptr;
  WebKitWebView* webView_ = nullptr;
  bool releaseScheduled_ = false;
  std::shared_ptr<WebViewController> controller_;
};

}  // namespace lorvane

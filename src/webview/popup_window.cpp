#include "webview/popup_window.h"

#include "generated/build_settings.h"

namespace lorvane {
namespace {

void showProgress(WebKitWebView* view, GParamSpec*, gpointer bar) {
  const double progress = webkit_web_view_get_estimated_load_progress(view);
  gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(bar), progress);
  gtk_widget_set_visible(GTK_WIDGET(bar), progress < 1.0);
}

void showTitle(WebKitWebView* view, GParamSpec*, gpointer window) {
  const char* title = webkit_web_view_get_title(view);
  gtk_window_set_title(GTK_WINDOW(window), title && *title ? title : std::string(settings::kAppName).c_str());
}

}  // namespace

PopupWindow* PopupWindow::open(std::shared_ptr<WebViewController> controller, WebKitWebView* view,
                               const PopupWindowSettings& settings, const std::string& url) {
  auto* popup = new PopupWindow();
  popup->controller_ = controller;
  popup->window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(popup->window_), std::string(settings::kAppName).c_str());
  if (settings.windowFrame) {
    const auto& frame = *settings.windowFrame;
    gtk_window_set_default_size(GTK_WINDOW(popup->window_), static_cast<int>(frame.width),
                                static_cast<int>(frame.height));
    gtk_window_move(GTK_WINDOW(popup->window_), static_cast<int>(frame.x), static_cast<int>(frame.y));
  } else {
    gtk_window_set_default_size(GTK_WINDOW(popup->window_), 1024, 768);
    gtk_window_set_position(GTK_WINDOW(popup->window_), GTK_WIN_POS_CENTER);
  }
  gtk_widget_set_opacity(popup->window_, settings.opacity);

  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_container_add(GTK_CONTAINER(popup->window_), box);
  popup->progressBar_ = gtk_progress_bar_new();
  gtk_widget_set_no_show_all(popup->progressBar_, TRUE);
  gtk_box_pack_start(GTK_BOX(box), popup->progressBar_, FALSE, FALSE, 0);

  popup->webView_ = view;
  gtk_box_pack_start(GTK_BOX(box), GTK_WIDGET(popup->webView_), TRUE, TRUE, 0);
  controller->setHideWindow([popup] { popup->hide(); });

  g_signal_connect(popup->window_, "destroy", G_CALLBACK(onDestroy), popup);
  // The view outlives this object, which goes in the window's "destroy"
  // before the view is destroyed with the window's children: its handlers
  // reach only the widget each one changes, and go with that widget.
  if (!settings.progressBarHidden) {
    g_signal_connect_object(popup->webView_, "notify::estimated-load-progress", G_CALLBACK(showProgress),
                            popup->progressBar_, G_CONNECT_DEFAULT);
  }
  g_signal_connect_object(popup->webView_, "notify::title", G_CALLBACK(showTitle), popup->window_, G_CONNECT_DEFAULT);

  controller->onBrowserCreated();
  webkit_web_view_load_uri(popup->webView_, url.c_str());
  if (!settings.hidden) gtk_widget_show_all(popup->window_);
  return popup;
}

void PopupWindow::hide() {
  if (!window_) return;
  gtk_widget_hide(window_);
  // A second call hides again but must not plan a second destruction.
  if (releaseScheduled_) return;
  releaseScheduled_ = true;
  // Nothing shows a hidden pop-up again (it is hidden once its sign-in is
  // over), so its page and web process go with it. On a later turn: the
  // navigation that asked for the hiding is still being decided.
  g_idle_add_full(
      G_PRIORITY_DEFAULT_IDLE,
      [](gpointer data) -> gboolean {
        gtk_widget_destroy(GTK_WIDGET(data));
        return G_SOURCE_REMOVE;
      },
      g_object_ref(window_), g_object_unref);
}

void PopupWindow::onDestroy(GtkWidget*, gpointer data) {
  std::unique_ptr<PopupWindow> popup(static_cast<PopupWindow*>(data));
  popup->controller_->setHideWindow(nullptr);
  popup->controller_->onExit();
  popup->window_ = nullptr;
}

}  // namespace lorvane

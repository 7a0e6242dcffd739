#include "webview/web_notifications.h"

#include <gio/gio.h>
#include <gtk/gtk.h>

#include <map>
#include <string>

#include "helpers/library_folders.h"
#include "helpers/window_helper.h"
#include "platform/g_ref_ptr.h"

namespace lorvane {
namespace {

// A notification on the desktop: the engine's object, which the page's
// handlers hang on, and the view whose page made it.
struct Shown {
  explicit Shown(WebKitNotification* notification, WebKitWebView* view) : notification(notification), view(view) {}
  GRefPtr<WebKitNotification> notification;
  GWeakPtr<WebKitWebView> view;
};

// By id. An entry goes when the engine closes its notification (the page
// closed it, replaced it by tag, or went elsewhere).
std::map<std::string, Shown>& shown() {
  static std::map<std::string, Shown> entries;
  return entries;
}

GApplication* registeredApplication() {
  GApplication* application = g_application_get_default();
  return application && g_application_get_is_registered(application) ? application : nullptr;
}

// The window of the page back in front: the main window the way the tray's
// "Show" brings it, a pop-up's window presented.
void bringBack(WebKitWebView* view) {
  GtkWidget* toplevel = view ? gtk_widget_get_toplevel(GTK_WIDGET(view)) : nullptr;
  GtkWindow* window = toplevel && GTK_IS_WINDOW(toplevel) ? GTK_WINDOW(toplevel) : nullptr;
  if (!window || window == WindowHelper::mainWindow()) {
    WindowHelper::showWindow();
    return;
  }
  gtk_widget_show(GTK_WIDGET(window));
  gtk_window_present(window);
}

void onClicked(GSimpleAction*, GVariant* target, gpointer) {
  const char* id = target && g_variant_is_of_type(target, G_VARIANT_TYPE_STRING) ? g_variant_get_string(target, nullptr)
                                                                                   : "";
  auto found = shown().find(id);
  if (found == shown().end()) {
    // Its page has gone meanwhile: the person still wants the client back.
    WindowHelper::showWindow();
    return;
  }
  GRefPtr<WebKitNotification> notification = found->second.notification;
  WebKitWebView* view = found->second.view.get();
  bringBack(view);
  // The page's own click handler (it may close the notification, which
  // removes the entry); none once its view is gone.
  if (view) webkit_notification_clicked(notification.get());
  else shown().erase(found);
}

// Notifications whose view has gone (a pop-up closed) are not closed by the
// engine: they go from the desktop and from here.
void forgetOrphans(GApplication* application) {
  for (auto entry = shown().begin(); entry != shown().end();) {
    if (entry->second.view) {
      ++entry;
      continue;
    }
    g_application_withdraw_notification(application, entry->first.c_str());
    entry = shown().erase(entry);
  }
}

void addClickAction(GApplication* application) {
  if (g_action_map_lookup_action(G_ACTION_MAP(application), kNotificationClickedAction)) return;
  auto action = adoptGRef(g_simple_action_new(kNotificationClickedAction, G_VARIANT_TYPE_STRING));
  g_signal_connect(action.get(), "activate", G_CALLBACK(onClicked), nullptr);
  g_action_map_add_action(G_ACTION_MAP(application), G_ACTION(action.get()));
}

void onClosed(WebKitNotification* notification, gpointer) {
  const std::string id = desktopNotificationId(notification);
  if (id.empty()) return;
  if (GApplication* application = registeredApplication()) g_application_withdraw_notification(application, id.c_str());
  shown().erase(id);
}

gboolean onShowNotification(WebKitWebView* view, WebKitNotification* notification, gpointer) {
  GApplication* application = registeredApplication();
  if (!application) return FALSE;  // the engine's own way
  addClickAction(application);
  forgetOrphans(application);
  const std::string id = "web-" + std::to_string(webkit_notification_get_id(notification));
  const char* title = webkit_notification_get_title(notification);
  const char* body = webkit_notification_get_body(notification);
  auto desktop = adoptGRef(g_notification_new(title ? title : ""));
  if (body && *body) g_notification_set_body(desktop.get(), body);
  // The product's logo, by path: found from the executable's folder both
  // installed and in a build tree, where no icon theme has the product.
  auto file = adoptGRef(g_file_new_for_path(assetPath("images/logo.png").c_str()));
  auto icon = adoptGRef(g_file_icon_new(file.get()));
  g_notification_set_icon(desktop.get(), icon.get());
  g_notification_set_default_action_and_target(desktop.get(),
                                               (std::string("app.") + kNotificationClickedAction).c_str(), "s",
                                               id.c_str());
  if (shown().find(id) == shown().end()) {
    shown().try_emplace(id, notification, view);
    g_signal_connect(notification, "closed", G_CALLBACK(onClosed), nullptr);
  }
  g_application_send_notification(application, id.c_str(), desktop.get());
  return TRUE;
}

}  // namespace

std::string desktopNotificationId(WebKitNotification* notification) {
  for (const auto& [id, entry] : shown()) {
    if (entry.notification.get() == notification) return id;
  }
  return "";
}

void connectNotifications(WebKitWebView* view) {
  g_signal_connect(view, "show-notification", G_CALLBACK(onShowNotification), nullptr);
}

}  // namespace lorvane

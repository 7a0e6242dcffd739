// Finding the client's web views and windows, for the tests and the benches
// that drive the whole client.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>

namespace lorvane::test {

// The first web view in `widget` or below it; null when there is none.
inline WebKitWebView* webViewIn(GtkWidget* widget) {
  if (WEBKIT_IS_WEB_VIEW(widget)) return WEBKIT_WEB_VIEW(widget);
  if (!GTK_IS_CONTAINER(widget)) return nullptr;
  WebKitWebView* found = nullptr;
  GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
  for (GList* child = children; child && !found; child = child->next) found = webViewIn(GTK_WIDGET(child->data));
  g_list_free(children);
  return found;
}

// The window, other than `mainWindow`, whose view shows an address starting
// with `prefix` and has finished loading it (a sign-in's pop-up); null when
// there is none.
inline GtkWindow* popupShowing(const std::string& prefix, GtkWindow* mainWindow) {
  GtkWindow* found = nullptr;
  GList* toplevels = gtk_window_list_toplevels();
  for (GList* item = toplevels; item; item = item->next) {
    auto* window = GTK_WINDOW(item->data);
    if (window == mainWindow) continue;
    WebKitWebView* view = webViewIn(GTK_WIDGET(window));
    const char* uri = view ? webkit_web_view_get_uri(view) : nullptr;
    if (uri && std::string(uri).starts_with(prefix) && !webkit_web_view_is_loading(view)) found = window;
  }
  g_list_free(toplevels);
  return found;
}

}  // namespace lorvane::test

// Finding the client's web views and waiting for its state, for the tests
// and the benches that drive the whole client. Header-only: the benches
// cannot link the test support library (it carries the test runner's main).
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <functional>

#include "platform/main_loop.h"
#include "platform/task.h"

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

// Whether `done` became true within `timeout`, asked every 50 ms while the
// application's own loop runs.
inline Task<bool> eventually(std::function<bool()> done,
                             std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
  const auto until = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) co_return false;
    co_await delay(std::chrono::milliseconds(50));
  }
  co_return true;
}

}  // namespace lorvane::test

// A window's keys reach the view it holds now, once per press, and no other:
// not a view destroyed while the window stays (the home screen rebuilt in the
// same window), nor one moved to another window.
#include "webview/view_keys.h"

#include <gtest/gtest.h>

#include <webkit2/webkit2.h>

#include "platform/engine_allocations.h"
#include "platform/g_ref_ptr.h"

namespace lorvane {
namespace {

// Ctrl+0 as the display server delivers it to the window: a zoom key, which
// the view's zoom seam answers without a page.
void pressCtrl0In(GtkWidget* window) {
  GdkEvent* event = gdk_event_new(GDK_KEY_PRESS);
  event->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(window)));
  event->key.time = GDK_CURRENT_TIME;
  event->key.keyval = GDK_KEY_0;
  event->key.state = GDK_CONTROL_MASK;
  gdk_event_set_device(event, gdk_seat_get_keyboard(gdk_display_get_default_seat(gdk_display_get_default())));
  gtk_main_do_event(event);
  gdk_event_free(event);
}

GtkWidget* shownWindow() {
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_widget_show(window);
  return window;
}

// A view with the client's keys whose zoom keys count their presses.
GRefPtr<WebKitWebView> countingView(int& presses) {
  GRefPtr<WebKitWebView> view;
  {
    const WebViewConstruction engineOwned;
    view = GRefPtr<WebKitWebView>(WEBKIT_WEB_VIEW(webkit_web_view_new()));
  }
  attachViewKeys(view.get());
  setViewZoomKeys(view.get(), [&presses](ViewKeyAction) { ++presses; });
  return view;
}

TEST(ViewKeysWindowTest, AWindowsKeysReachOnlyTheViewItHoldsNow) {
  GtkWidget* window = shownWindow();
  int first = 0;
  {
    // Held past its destruction: a handler left on the window would still
    // find its keys.
    GRefPtr<WebKitWebView> view = countingView(first);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view.get()));
    pressCtrl0In(window);
    EXPECT_EQ(first, 1);
    gtk_widget_destroy(GTK_WIDGET(view.get()));
    pressCtrl0In(window);
    EXPECT_EQ(first, 1) << "a destroyed view still answers its old window's keys";
  }

  int second = 0;
  GRefPtr<WebKitWebView> view = countingView(second);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view.get()));
  pressCtrl0In(window);
  EXPECT_EQ(second, 1);

  GtkWidget* other = shownWindow();
  gtk_container_remove(GTK_CONTAINER(window), GTK_WIDGET(view.get()));
  gtk_container_add(GTK_CONTAINER(other), GTK_WIDGET(view.get()));
  pressCtrl0In(window);
  EXPECT_EQ(second, 1) << "a moved view still answers its old window's keys";
  pressCtrl0In(other);
  EXPECT_EQ(second, 2);
  EXPECT_EQ(first, 1);

  gtk_widget_destroy(other);
  gtk_widget_destroy(window);
}

}  // namespace
}  // namespace lorvane

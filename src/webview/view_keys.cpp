#include "webview/view_keys.h"

#include <memory>

#include "helpers/window_keys.h"
#include "platform/g_ref_ptr.h"

namespace lorvane {
namespace {

constexpr const char* kViewKeysKey = "lorvane-view-keys";
constexpr guint kMouseBack = 8;
constexpr guint kMouseForward = 9;

bool isLatinLetter(guint keyval) { return keyval >= GDK_KEY_a && keyval <= GDK_KEY_z; }

// What a view's keys are bound to: the window it is in at the moment. The
// window's handler goes with the view by itself (a window outlives the views
// it has held); a move to another window takes it off the old one.
struct ViewKeys {
  WebKitWebView* view = nullptr;
  ZoomKeys zoom;
  GWeakPtr<GtkWidget> window;
  gulong keyHandler = 0;

  void unbind() {
    GtkWidget* bound = window.get();
    if (bound && g_signal_handler_is_connected(bound, keyHandler)) g_signal_handler_disconnect(bound, keyHandler);
    window.reset(nullptr);
    keyHandler = 0;
  }
};

ViewKeys* viewKeysOf(WebKitWebView* view) {
  return static_cast<ViewKeys*>(g_object_get_data(G_OBJECT(view), kViewKeysKey));
}

gboolean onWindowKey(GtkWidget*, GdkEventKey* event, gpointer view) {
  ViewKeys* keys = viewKeysOf(WEBKIT_WEB_VIEW(view));
  if (!keys) return FALSE;
  const ViewKeyAction action =
      viewKeyAction(event->keyval, latinKeyvalOf(event), static_cast<GdkModifierType>(event->state));
  switch (action) {
    case ViewKeyAction::none:
      return FALSE;
    case ViewKeyAction::zoomIn:
    case ViewKeyAction::zoomOut:
    case ViewKeyAction::zoomReset:
      if (!keys->zoom) return FALSE;
      keys->zoom(action);
      return TRUE;
    default:
      runViewAction(keys->view, action);
      return TRUE;
  }
}

// The view's window is known only once the view is put in one, and a view
// may move (the home screen rebuilt in the same window).
void onHierarchyChanged(GtkWidget* widget, GtkWidget*, gpointer data) {
  auto* keys = static_cast<ViewKeys*>(data);
  GtkWidget* toplevel = gtk_widget_get_toplevel(widget);
  GtkWidget* window = GTK_IS_WINDOW(toplevel) ? toplevel : nullptr;
  if (window == keys->window.get()) return;
  keys->unbind();
  if (!window) return;
  keys->window.reset(window);
  keys->keyHandler =
      g_signal_connect_object(window, "key-press-event", G_CALLBACK(onWindowKey), keys->view, G_CONNECT_DEFAULT);
}

// The buttons are the client's, as in a browser: the page sees neither the
// press nor the release.
gboolean onButton(GtkWidget* widget, GdkEventButton* event, gpointer) {
  const ViewKeyAction action = viewButtonAction(event->button);
  if (action == ViewKeyAction::none) return FALSE;
  if (event->type == GDK_BUTTON_PRESS) runViewAction(WEBKIT_WEB_VIEW(widget), action);
  return TRUE;
}

}  // namespace

ViewKeyAction viewKeyAction(guint keyval, guint latinKeyval, GdkModifierType state) {
  const auto modifiers = state & (GDK_CONTROL_MASK | GDK_SHIFT_MASK | GDK_MOD1_MASK | GDK_SUPER_MASK);
  const guint lower = gdk_keyval_to_lower(keyval);
  const guint letter = isLatinLetter(lower) ? lower : latinKeyval;
  constexpr auto ctrl = GDK_CONTROL_MASK;
  constexpr auto ctrlShift = GDK_CONTROL_MASK | GDK_SHIFT_MASK;

  if (modifiers == GDK_MOD1_MASK && (keyval == GDK_KEY_Left || keyval == GDK_KEY_KP_Left)) return ViewKeyAction::back;
  if (modifiers == GDK_MOD1_MASK && (keyval == GDK_KEY_Right || keyval == GDK_KEY_KP_Right)) {
    return ViewKeyAction::forward;
  }
  if (modifiers == 0 && keyval == GDK_KEY_Back) return ViewKeyAction::back;
  if (modifiers == 0 && keyval == GDK_KEY_Forward) return ViewKeyAction::forward;

  if (modifiers == ctrl && letter == GDK_KEY_r) return ViewKeyAction::reload;
  if (modifiers == ctrlShift && letter == GDK_KEY_r) return ViewKeyAction::reloadBypassingCache;
  if (modifiers == 0 && (keyval == GDK_KEY_F5 || keyval == GDK_KEY_Reload)) return ViewKeyAction::reload;
  if ((modifiers == GDK_SHIFT_MASK || modifiers == ctrl) && keyval == GDK_KEY_F5) {
    return ViewKeyAction::reloadBypassingCache;
  }

  if ((modifiers & ~GDK_SHIFT_MASK) == ctrl) {
    switch (keyval) {
      case GDK_KEY_plus:
      case GDK_KEY_equal:
      case GDK_KEY_KP_Add:
        return ViewKeyAction::zoomIn;
      case GDK_KEY_minus:
      case GDK_KEY_KP_Subtract:
        return ViewKeyAction::zoomOut;
      case GDK_KEY_0:
      case GDK_KEY_KP_0:
        return ViewKeyAction::zoomReset;
      default:
        break;
    }
  }
  if (modifiers == 0 && keyval == GDK_KEY_ZoomIn) return ViewKeyAction::zoomIn;
  if (modifiers == 0 && keyval == GDK_KEY_ZoomOut) return ViewKeyAction::zoomOut;
  return ViewKeyAction::none;
}

ViewKeyAction viewButtonAction(guint button) {
  if (button == kMouseBack) return ViewKeyAction::back;
  if (button == kMouseForward) return ViewKeyAction::forward;
  return ViewKeyAction::none;
}

void runViewAction(WebKitWebView* view, ViewKeyAction action) {
  if (!view) return;
  switch (action) {
    case ViewKeyAction::back:
      if (webkit_web_view_can_go_back(view)) webkit_web_view_go_back(view);
      break;
    case ViewKeyAction::forward:
      if (webkit_web_view_can_go_forward(view)) webkit_web_view_go_forward(view);
      break;
    case ViewKeyAction::reload:
      webkit_web_view_reload(view);
      break;
    case ViewKeyAction::reloadBypassingCache:
      webkit_web_view_reload_bypass_cache(view);
      break;
    default:
      break;
  }
}

void attachViewKeys(WebKitWebView* view) {
  auto* keys = new ViewKeys();
  keys->view = view;
  g_object_set_data_full(G_OBJECT(view), kViewKeysKey, keys,
                         [](gpointer data) { delete static_cast<ViewKeys*>(data); });
  g_signal_connect(view, "hierarchy-changed", G_CALLBACK(onHierarchyChanged), keys);
  // Connected to the view itself: its own handlers run before the engine
  // passes the button on to the page.
  g_signal_connect(view, "button-press-event", G_CALLBACK(onButton), nullptr);
  g_signal_connect(view, "button-release-event", G_CALLBACK(onButton), nullptr);
  onHierarchyChanged(GTK_WIDGET(view), nullptr, keys);
}

void setViewZoomKeys(WebKitWebView* view, ZoomKeys zoom) {
  if (ViewKeys* keys = viewKeysOf(view)) keys->zoom = std::move(zoom);
}

}  // namespace lorvane

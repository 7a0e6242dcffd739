#include "helpers/window_keys.h"

#include "helpers/system_tray_helper.h"
#include "helpers/window_helper.h"

namespace lorvane {
namespace {

constexpr const char* kFullScreenKey = "lorvane-full-screen";

bool isLatinLetter(guint keyval) { return keyval >= GDK_KEY_a && keyval <= GDK_KEY_z; }

void setFullScreen(GtkWindow* window, bool value) {
  g_object_set_data(G_OBJECT(window), kFullScreenKey, GINT_TO_POINTER(value ? 1 : 0));
}

void toggleFullScreen(GtkWindow* window) {
  // Recorded at once, so two quick presses alternate even before (or
  // without) a window manager reporting the new state.
  if (windowFullScreen(window)) {
    setFullScreen(window, false);
    gtk_window_unfullscreen(window);
  } else {
    setFullScreen(window, true);
    gtk_window_fullscreen(window);
  }
}

// The window manager's word is the last one: leaving full screen some other
// way (its own key, a double click) is noticed.
gboolean onWindowState(GtkWidget* widget, GdkEventWindowState* event, gpointer) {
  if (event->changed_mask & GDK_WINDOW_STATE_FULLSCREEN) {
    setFullScreen(GTK_WINDOW(widget), (event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN) != 0);
  }
  return FALSE;
}

gboolean onKeyPress(GtkWidget* widget, GdkEventKey* event, gpointer) {
  auto* window = GTK_WINDOW(widget);
  switch (windowKeyAction(event->keyval, latinKeyvalOf(event), static_cast<GdkModifierType>(event->state),
                          WindowHelper::windowRestored())) {
    case WindowKeyAction::quit:
      SystemTrayHelper::quit();
      return TRUE;
    case WindowKeyAction::close:
      gtk_window_close(window);
      return TRUE;
    case WindowKeyAction::toggleFullScreen:
      toggleFullScreen(window);
      return TRUE;
    case WindowKeyAction::none:
      return FALSE;
  }
  return FALSE;
}

}  // namespace

guint latinKeyvalOf(GdkEventKey* event) {
  guint keyval = gdk_keyval_to_lower(event->keyval);
  if (isLatinLetter(keyval)) return keyval;
  GdkKeymap* keymap = gdk_keymap_get_for_display(gdk_window_get_display(event->window));
  guint first = 0;
  if (gdk_keymap_translate_keyboard_state(keymap, event->hardware_keycode, static_cast<GdkModifierType>(0), 0,
                                          &first, nullptr, nullptr, nullptr)) {
    return gdk_keyval_to_lower(first);
  }
  return keyval;
}

WindowKeyAction windowKeyAction(guint keyval, guint latinKeyval, GdkModifierType state, bool workingPhase) {
  const auto modifiers = state & (GDK_CONTROL_MASK | GDK_SHIFT_MASK | GDK_MOD1_MASK | GDK_SUPER_MASK);
  const guint letter = isLatinLetter(gdk_keyval_to_lower(keyval)) ? gdk_keyval_to_lower(keyval) : latinKeyval;
  if (modifiers == GDK_CONTROL_MASK && letter == GDK_KEY_q) return WindowKeyAction::quit;
  if (modifiers == GDK_CONTROL_MASK && letter == GDK_KEY_w) return WindowKeyAction::close;
  if (modifiers == 0 && keyval == GDK_KEY_F11 && workingPhase) return WindowKeyAction::toggleFullScreen;
  return WindowKeyAction::none;
}

bool windowFullScreen(GtkWindow* window) {
  return GPOINTER_TO_INT(g_object_get_data(G_OBJECT(window), kFullScreenKey)) != 0;
}

void attachWindowKeys(GtkWindow* window) {
  // Connected to the window itself: a toplevel's own handlers run before the
  // key is passed on to the focused web view.
  g_signal_connect(window, "key-press-event", G_CALLBACK(onKeyPress), nullptr);
  g_signal_connect(window, "window-state-event", G_CALLBACK(onWindowState), nullptr);
}

}  // namespace lorvane

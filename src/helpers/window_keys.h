// The main window's keys: Ctrl+Q quits as the tray's "Quit" does, Ctrl+W
// closes the window as its close button does, F11 toggles full screen in the
// working phase (the launch window stays as it is).
#pragma once

#include <gtk/gtk.h>

namespace lorvane {

// Handles the keys before the web view sees them.
void attachWindowKeys(GtkWindow* window);

// What a key press does, for the window in its current phase.
enum class WindowKeyAction { none, quit, close, toggleFullScreen };
// `keyval` is the key as typed; `latinKeyval` is the same key on the first
// (Latin) layout, so Ctrl+Q still quits while a Cyrillic or Greek layout is
// active. Modifiers other than Ctrl, Shift, Alt and Super are ignored.
WindowKeyAction windowKeyAction(guint keyval, guint latinKeyval, GdkModifierType state, bool workingPhase);

// The key of `event` on the first (Latin) layout, lower-cased, for tables
// of keys that must work whatever layout is active.
guint latinKeyvalOf(GdkEventKey* event);

// Whether the window was last made full screen by F11 or reported so.
bool windowFullScreen(GtkWindow* window);

}  // namespace lorvane

// What closing the main window does (its close button, Ctrl+W). Where the
// desktop shows a tray, the window hides and the tray's "Show" (or starting
// the client again) brings it back. Where it shows none, nothing could bring
// a hidden window back, so closing quits the client as the tray's "Quit"
// does instead of leaving a process nobody can reach.
#pragma once

#include <gtk/gtk.h>

namespace lorvane {

void attachClosePolicy(GtkWindow* window);

// Whether the desktop shows a tray, as last reported by the session bus.
bool trayHostPresent();

}  // namespace lorvane

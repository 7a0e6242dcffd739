// What closing the main window does (its close button, Ctrl+W). Where the
// desktop shows a tray, the window hides and the tray's "Show" (or starting
// the client again) brings it back. Where it shows none, nothing could bring
// a hidden window back, so closing quits the client as the tray's "Quit"
// does instead of leaving a process nobody can reach. A close before the
// bus has said whether there is a tray waits for its answer (briefly).
#pragma once

#include <gtk/gtk.h>

namespace lorvane {

void attachClosePolicy(GtkWindow* window);

// Whether the desktop shows a tray: a StatusNotifier host, as last reported
// by the session bus, or an XEmbed tray that shows the icon's fallback.
bool trayHostPresent();

}  // namespace lorvane

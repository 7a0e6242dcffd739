#include "helpers/window_close_policy.h"

#include <gdk/gdkx.h>

#include <string>

#include "helpers/logger_helper.h"
#include "helpers/system_tray_helper.h"
#include "platform/g_ref_ptr.h"
#include "platform/task.h"
#include "platform/tray_host_watch.h"

namespace lorvane {
namespace {

// How long a close in the first moments of a run waits for the bus to say
// whether there is a tray: long enough for a slow session bus, short enough
// that nobody wonders why the window stays.
constexpr std::chrono::milliseconds kTrayAnswerWait{1000};

// Process-wide, like the tray icon it stands beside: it watches the bus
// until the process ends.
TrayHostWatch& trayHostWatch() {
  static TrayHostWatch* watch = [] {
    auto* created = new TrayHostWatch();
    created->onChange([](bool present) {
      logger().i(present ? "tray host present: closing hides the window"
                         : "no tray host: closing quits the client");
    });
    return created;
  }();
  return *watch;
}

// Where the desktop has no StatusNotifier host but an XEmbed tray (older
// panels, some window managers), the tray icon shows as its XEmbed fallback:
// a tray all the same. The tray of the screen owns this selection.
bool xembedTrayPresent() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display || !GDK_IS_X11_DISPLAY(display)) return false;
  GdkScreen* screen = gdk_display_get_default_screen(display);
  const std::string selection = "_NET_SYSTEM_TRAY_S" + std::to_string(gdk_x11_screen_get_screen_number(screen));
  const Atom atom = gdk_x11_get_xatom_by_name_for_display(display, selection.c_str());
  return XGetSelectionOwner(GDK_DISPLAY_XDISPLAY(display), atom) != None;
}

Task<void> closeWindow(GRefPtr<GtkWidget> window) {
  // Decided with the bus's answer in hand: until it comes, "no tray" is a
  // guess, and guessing wrong quits a client the person meant to keep.
  if (!trayHostWatch().answered()) co_await trayHostWatch().waitForAnswer(kTrayAnswerWait);
  if (trayHostPresent()) {
    gtk_widget_hide(window.get());
  } else {
    SystemTrayHelper::quit();
  }
}

gboolean onDeleteEvent(GtkWidget* widget, GdkEvent*, gpointer) {
  detach(closeWindow(GRefPtr<GtkWidget>(widget)));
  return TRUE;
}

}  // namespace

void attachClosePolicy(GtkWindow* window) {
  trayHostWatch();
  g_signal_connect(window, "delete-event", G_CALLBACK(onDeleteEvent), nullptr);
}

bool trayHostPresent() { return trayHostWatch().hostPresent() || xembedTrayPresent(); }

}  // namespace lorvane

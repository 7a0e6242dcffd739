#include "helpers/window_close_policy.h"

#include "helpers/logger_helper.h"
#include "helpers/system_tray_helper.h"
#include "platform/tray_host_watch.h"

namespace lorvane {
namespace {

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

gboolean onDeleteEvent(GtkWidget* widget, GdkEvent*, gpointer) {
  if (trayHostPresent()) {
    gtk_widget_hide(widget);
  } else {
    SystemTrayHelper::quit();
  }
  return TRUE;
}

}  // namespace

void attachClosePolicy(GtkWindow* window) {
  trayHostWatch();
  g_signal_connect(window, "delete-event", G_CALLBACK(onDeleteEvent), nullptr);
}

bool trayHostPresent() { return trayHostWatch().hostPresent(); }

}  // namespace lorvane

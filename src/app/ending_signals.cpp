#include "app/ending_signals.h"

#include <glib-unix.h>


#include "helpers/system_tray_helper.h"

namespace lorvane {

EndingSignals::EndingSignals() {
  for (std::size_t i = 0; i < kSignals.size(); ++i) {
    // Handled on the main loop, not in the signal handler: quitting runs the
    // loop until the store's work is done. A second signal while it waits
    // changes nothing (quit() ignores it).
    sources_[i] = g_unix_signal_add(
        kSignals[i],
        [](gpointer) -> gboolean {
          SystemTrayHelper::quit();
          return G_SOURCE_CONTINUE;
        },
        nullptr);
  }
}

EndingSignals::~EndingSignals() {
  for (guint source : sources_) {
    if (source != 0) g_source_remove(source);
  }
}

}  // namespace lorvane

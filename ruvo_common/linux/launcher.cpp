#include "launcher.h"

#include <glib.h>

#include "platform/g_ref_ptr.h"

namespace ruvo_common {
namespace {

struct InstalledLauncher {
  RuvoCommonLauncher function = nullptr;
  void* userData = nullptr;
};

InstalledLauncher& installed() {
  static InstalledLauncher launcher;
  return launcher;
}

void spawn(const char* const* argv) {
  lorvane::GUniqueOutPtr<GError> error;
  // Without G_SPAWN_DO_NOT_REAP_CHILD GLib reaps the child itself.
  if (!g_spawn_async(nullptr, const_cast<gchar**>(argv), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr,
                     error.outPtr())) {
    // A desktop without the settings program simply opens nothing.
    g_debug("Could not start %s: %s", argv[0], error->message);
  }
}

}  // namespace

void startProgram(const char* const* argv) {
  const InstalledLauncher& launcher = installed();
  if (launcher.function) {
    launcher.function(argv, launcher.userData);
  } else {
    spawn(argv);
  }
}

void setLauncher(RuvoCommonLauncher launcher, void* userData) { installed() = {launcher, userData}; }

}  // namespace ruvo_common

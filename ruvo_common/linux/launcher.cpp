/*
 * Starts programs through the installed launcher if there is one, otherwise with GLib. The GLib
 * path remembers the pid of its running child, and a child watch clears it again, which needs a
 * running default main loop.
 */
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

// The program started last, while it runs.
GPid& runningProgram() {
  static GPid pid = 0;
  return pid;
}

bool spawn(const char* const* argv) {
  if (runningProgram() != 0) return true;
  lorvane::GUniqueOutPtr<GError> error;
  GPid pid = 0;
  // G_SPAWN_DO_NOT_REAP_CHILD leaves the child to the watch below; without it GLib would detach
  // the child and its end could not be observed.
  if (!g_spawn_async(nullptr, const_cast<gchar**>(argv), nullptr,
                     static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD), nullptr, nullptr, &pid,
                     error.outPtr())) {
    g_debug("Could not start %s: %s", argv[0], error->message);
    return false;
  }
  runningProgram() = pid;
  g_child_watch_add(pid, [](GPid ended, gint, gpointer) {
    g_spawn_close_pid(ended);
    if (runningProgram() == ended) runningProgram() = 0;
  }, nullptr);
  return true;
}

}  // namespace

bool startProgram(const char* const* argv) {
  const InstalledLauncher& launcher = installed();
  // An installed launcher is asked on every call, as the check for a running program sits in
  // spawn.
  if (launcher.function) return launcher.function(argv, launcher.userData) != 0;
  return spawn(argv);
}

void setLauncher(RuvoCommonLauncher launcher, void* userData) { installed() = {launcher, userData}; }

}  // namespace ruvo_common

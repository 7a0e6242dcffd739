// The whole client, ended by an error it cannot survive, for the tests of the
// last error record. Started against the sample service, it fails in the way
// its argument names once start-up has finished, from a main-loop callback as
// a real fault would:
//   uncaught-exception  an exception escapes the callback;
//   fatal-error         the callback logs a GLib error, which ends the process.
// Just before failing it prints "failing at <monotonic microseconds>" to
// standard error, so the test can tell how long the end took.
#include <glib.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "app/startup.h"

namespace {

std::string& failure() {
  static std::string how;
  return how;
}

gboolean fail(gpointer) {
  std::fprintf(stderr, "failing at %lld\n", static_cast<long long>(g_get_monotonic_time()));
  std::fflush(stderr);
  if (failure() == "uncaught-exception") throw std::logic_error("the sample failure escaped");
  if (failure() == "fatal-error") g_log("Gtk", G_LOG_LEVEL_ERROR, "the sample toolkit gave up");
  std::fprintf(stderr, "unknown failure '%s'\n", failure().c_str());
  std::_Exit(2);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s uncaught-exception|fatal-error\n", argv[0]);
    return 2;
  }
  failure() = argv[1];
  // The abort is expected; a core file would only slow it down.
  const rlimit noCore{0, 0};
  setrlimit(RLIMIT_CORE, &noCore);

  lorvane::StartupOptions options;
  options.nonUnique = true;
  options.presentFatalError = [](const std::string& message) {
    std::fprintf(stderr, "start-up failed: %s\n", message.c_str());
    std::_Exit(3);
  };
  options.onStarted = [] { g_idle_add(fail, nullptr); };
  char* args[] = {argv[0], nullptr};
  lorvane::runApplication(1, args, options);
  std::fprintf(stderr, "the client ended without failing\n");
  return 4;
}

// lorvane-sample-service: the local stand-in of the service that the
// client's local build talks to.
#include <glib-unix.h>
#include <glib.h>

#include <cstdio>
#include <exception>
#include <signal.h>

#include "platform/g_ref_ptr.h"
#include "sample_service/command_line.h"
#include "sample_service/sample_service.h"

int main(int argc, char** argv) {
  using namespace lorvane;
  sample::CommandLine commandLine;
  try {
    commandLine = sample::parseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n\n%s", e.what(), sample::usageText().c_str());
    return 2;
  }
  if (commandLine.showHelp) {
    std::fputs(sample::usageText().c_str(), stdout);
    return 0;
  }

  sample::SampleService service(commandLine.options);
  try {
    service.start();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "lorvane-sample-service: %s\n", e.what());
    return 1;
  }
  // One line that a script starting the service can wait for and read the port from.
  std::printf("lorvane-sample-service: listening on %s:%u\n", commandLine.options.address.c_str(), service.port());
  std::printf("  open %s/app/recents\n", service.baseAddress(service.hosts().webHosts.front()).c_str());
  std::fflush(stdout);

  GRefPtr<GMainLoop> loop = adoptGRef(g_main_loop_new(nullptr, FALSE));
  const auto quit = [](gpointer data) -> gboolean {
    g_main_loop_quit(static_cast<GMainLoop*>(data));
    return G_SOURCE_REMOVE;
  };
  g_unix_signal_add(SIGINT, quit, loop.get());
  g_unix_signal_add(SIGTERM, quit, loop.get());
  g_main_loop_run(loop.get());
  return 0;
}

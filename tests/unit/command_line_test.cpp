// The client's command line, run as a person types it: --version and --help
// answer without a display, a session bus or any of the client's files;
// anything else is refused with a message.
#include <gtest/gtest.h>
#include <glib.h>
#include <sys/wait.h>

#include <string>
#include <vector>

#include "generated/build_settings.h"
#include "platform/g_ref_ptr.h"
#include "support/test_environment.h"

namespace lorvane {
namespace {

struct ClientRun {
  int status = -1;
  std::string out;
  std::string err;
};

// The built client with `argument`, with no display and no session bus.
ClientRun runClient(const std::string& argument) {
  const std::string client = std::string(LORVANE_BUILD_DIR) + "/lorvane";
  std::vector<gchar*> argv{const_cast<gchar*>(client.c_str()), const_cast<gchar*>(argument.c_str()), nullptr};
  gchar** environment = g_get_environ();
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS"}) {
    environment = g_environ_unsetenv(environment, name);
  }
  GUniqueStrv envp(environment);
  gchar* out = nullptr;
  gchar* err = nullptr;
  gint wait = 0;
  ClientRun run;
  GUniqueOutPtr<GError> error;
  if (!g_spawn_sync(nullptr, argv.data(), envp.get(), G_SPAWN_DEFAULT, nullptr, nullptr, &out, &err, &wait,
                    error.outPtr())) {
    ADD_FAILURE() << error->message;
    return run;
  }
  GUniquePtr<gchar> outText(out), errText(err);
  run.out = outText.get();
  run.err = errText.get();
  run.status = g_spawn_check_wait_status(wait, nullptr) ? 0 : (WIFEXITED(wait) ? WEXITSTATUS(wait) : -1);
  return run;
}

struct CommandLineCase {
  const char* argument;
  int status;
  std::string expectedOut;  // a part of standard output
  std::string expectedErr;  // a part of standard error
};

TEST(CommandLineTest, AnswersOrRefusesWithoutStartingTheInterface) {
  const std::string version = std::string(settings::kAppName) + " " + std::string(settings::kAppVersion) + "\n";
  const CommandLineCase cases[] = {
      {"--version", 0, version, ""},
      {"--help", 0, "--version", ""},
      {"-h", 0, "brings the running client's window to the front", ""},
      {"--bogus", 1, "", "Unknown option --bogus"},
      {"notes.lmm", 1, "", "unexpected argument \"notes.lmm\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.argument);
    const ClientRun run = runClient(c.argument);
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_NE(run.out.find(c.expectedOut), std::string::npos) << run.out;
    EXPECT_NE(run.err.find(c.expectedErr), std::string::npos) << run.err;
    if (c.status == 0) {
      EXPECT_EQ(run.err, "");
    }
  }
  EXPECT_EQ(runClient("--version").out, version) << "the version line alone";
  EXPECT_FALSE(test::exists(test::supportDir())) << "nothing of the client was started or written";
}

}  // namespace
}  // namespace lorvane

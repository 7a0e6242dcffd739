// The last error record of a client that is about to end: the real client in
// a child process (tests/support/failing_client.cpp) fails after start-up,
// and the sample service's log store, on its usual port, must hold the
// record by the time the child has aborted; a log store that does not answer
// may hold up the end only by the short limit.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <csignal>
#include <chrono>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/error_hooks.h"
#include "platform/g_ref_ptr.h"
#include "sample_service/sample_service.h"
#include "support/test_environment.h"

namespace lorvane {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;

constexpr const char* kTrackPath = "/logstores/lorvane-log/track";

struct ChildEnd {
  int signal = 0;  // 0 when the child exited by itself
  std::string stderrText;
  // From the child's "failing at" line to the moment it had ended.
  std::chrono::milliseconds endTook{-1};
};

ChildEnd runFailingClient(const std::string& failure) {
  const std::string errorFile = test::testRoot() + "/failing-client-" + failure + ".stderr";
  GRefPtr<GSubprocessLauncher> launcher = adoptGRef(g_subprocess_launcher_new(G_SUBPROCESS_FLAGS_NONE));
  g_subprocess_launcher_set_stderr_file_path(launcher.get(), errorFile.c_str());
  GUniqueOutPtr<GError> error;
  GRefPtr<GSubprocess> child = adoptGRef(
      g_subprocess_launcher_spawn(launcher.get(), error.outPtr(), LORVANE_FAILING_CLIENT, failure.c_str(), nullptr));
  if (!child) throw std::runtime_error(std::string("cannot start the failing client: ") + error->message);

  gint64 endedAt = 0;
  g_subprocess_wait_async(
      child.get(), nullptr,
      [](GObject*, GAsyncResult*, gpointer data) { *static_cast<gint64*>(data) = g_get_monotonic_time(); },
      &endedAt);
  // The sample service answers the child from this loop meanwhile.
  if (!test::runLoopUntil([&] { return endedAt != 0; }, 60s)) {
    g_subprocess_force_exit(child.get());
    test::runLoopUntil([&] { return endedAt != 0; }, 5s);
  }

  ChildEnd end;
  if (g_subprocess_get_if_signaled(child.get())) end.signal = g_subprocess_get_term_sig(child.get());
  end.stderrText = test::readFile(errorFile);
  const auto marker = end.stderrText.find("failing at ");
  if (marker != std::string::npos) {
    const gint64 failedAt = std::stoll(end.stderrText.substr(marker + 11));
    end.endTook = std::chrono::milliseconds((endedAt - failedAt) / 1000);
  }
  return end;
}

// The log store's records with the tag, each the single record of its body.
std::vector<Json> recordsTagged(sample::SampleService& service, const std::string& tag) {
  std::vector<Json> found;
  for (const auto& entry : service.peers().logRecords.toJson()) {
    if (!entry.contains("body")) continue;
    for (const auto& record : entry["body"]["__logs__"]) {
      if (record.value("tag", "") == tag) found.push_back(record);
    }
  }
  return found;
}

TEST(LastErrorRecordTest, AFailureThatEndsTheClientIsInTheLogStoreBeforeTheProcessIsGone) {
  struct Case {
    std::string failure;
    int signal;  // how the process ends: abort, or GLib's breakpoint trap after an error
    bool logStoreAnswers;
    std::string tag;
    std::string messageStart;
    std::string ownFrame;  // a frame the record's stack trace keeps
  };
  const std::vector<Case> cases{
      {"uncaught-exception", SIGABRT, true, kMainContextErrorTag, "the sample failure escaped\n#0 ", "/app/error_hooks.cpp:"},
      {"uncaught-exception", SIGABRT, false, kMainContextErrorTag, "the sample failure escaped\n#0 ", "/app/error_hooks.cpp:"},
      {"fatal-error", SIGTRAP, true, kUiFrameworkErrorTag, "Gtk: the sample toolkit gave up", "/app/error_hooks.cpp:"},
  };
  sample::SampleService service(sample::ServiceOptions{});
  service.start();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.failure + (c.logStoreAnswers ? "" : ", log store not answering"));
    service.peers().logRecords.clear();
    service.control().clearDelays();
    // A log store that takes the request but never answers in time.
    if (!c.logStoreAnswers) service.control().setDelay(service.hosts().logProject, kTrackPath, 30s);

    const ChildEnd end = runFailingClient(c.failure);
    EXPECT_EQ(end.signal, c.signal) << end.stderrText;
    ASSERT_GE(end.endTook.count(), 0) << end.stderrText;
    // About a second at most for the record, with room for a busy machine;
    // well below the 5 s of an ordinary request and the 30 s hold.
    EXPECT_LT(end.endTook, 3s);

    const std::vector<Json> records = recordsTagged(service, c.tag);
    ASSERT_EQ(records.size(), 1u) << service.peers().logRecords.toJson().dump(1) << "\n" << end.stderrText;
    const Json& record = records[0];
    EXPECT_EQ(record["level"], "error");
    const std::string message = record["message"];
    EXPECT_EQ(message.rfind(c.messageStart, 0), 0u) << message;
    const std::string trace = record["stack_trace"];
    EXPECT_NE(trace.find(c.ownFrame), std::string::npos) << trace;
  }
}

}  // namespace
}  // namespace lorvane

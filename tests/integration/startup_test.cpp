// The client's start-up as a whole, in-process, under the virtual display.
#include "app/startup.h"

#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "helpers/logger_helper.h"
#include "support/test_environment.h"

namespace lorvane {
namespace {

// Each test prepares the support directory, runs the whole application in this process and, once
// that has returned, judges the exit status, the callbacks and the files left behind. A start that
// succeeds is ended from its started callback; a start that fails returns by itself with a nonzero
// status. This helper gives the path of the log, or an empty string if the folder or the file is
// missing, and records a failure if there is a second one.
std::string onlyLogFile() {
  const std::string dir = test::supportDir() + "/logs";
  GDir* d = g_dir_open(dir.c_str(), 0, nullptr);
  if (!d) return "";
  const char* name = g_dir_read_name(d);
  // The name belongs to the open directory, so it is copied into the path before the next read and
  // before the close.
  std::string path = name ? dir + "/" + name : "";
  EXPECT_EQ(g_dir_read_name(d), nullptr) << "more than one log file";
  g_dir_close(d);
  return path;
}

int runClient(StartupOptions options) {
  options.nonUnique = true;
  char name[] = "lorvane";
  char* argv[] = {name, nullptr};
  return runApplication(1, argv, std::move(options));
}

// The names created directly in `dir`, in the order the kernel saw them.
class CreationWatch {
 public:
  // Non-blocking, so that reading an empty queue returns an error at once instead of waiting for
  // the next event. The directory has to exist already, as a watch cannot be put on a missing
  // path.
  explicit CreationWatch(const std::string& dir) : fd_(inotify_init1(IN_NONBLOCK)) {
    inotify_add_watch(fd_, dir.c_str(), IN_CREATE);
  }
  ~CreationWatch() { close(fd_); }
  // The kernel queues the events until they are read, so calling this after the run is early
  // enough. Reading uses them up: a second call would give only newer names.
  std::vector<std::string> created() {
    std::vector<std::string> names;
    // Aligned because the events are read in place. One read returns whole events only, so none is
    // split across two rounds.
    alignas(inotify_event) char buffer[8192];
    ssize_t length;
    while ((length = read(fd_, buffer, sizeof buffer)) > 0) {
      for (char* p = buffer; p < buffer + length;) {
        auto* event = reinterpret_cast<inotify_event*>(p);
        // An event without a name has length 0 and nothing after its header.
        if (event->len) names.emplace_back(event->name);
        // The length counts the padding after the name too. For "logs" the kernel pads the name to
        // 16 bytes, so with the 16-byte header the next event starts 32 bytes on.
        p += sizeof(inotify_event) + event->len;
      }
    }
    return names;
  }

 private:
  int fd_;
};

TEST(StartupTest, FreshHomeCreatesTheLayoutInOrderAndAnEmptyLogAndWritesNoConfig) {
  g_mkdir_with_parents(test::supportDir().c_str(), 0700);
  CreationWatch watch(test::supportDir());
  bool started = false;
  std::vector<std::string> failures;
  // The options are filled by position: first the callback for a fatal message, then the one for a
  // completed start.
  const int status = runClient({[&](const std::string& m) { failures.push_back(m); },
                                [&] {
                                  started = true;
                                  quitApplication();
                                }});
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(started);
  EXPECT_TRUE(failures.empty()) << failures.front();

  // The whole list is compared, so any other file or folder created directly in the support
  // directory fails this as well.
  EXPECT_EQ(watch.created(), (std::vector<std::string>{"logs", "webview", "data", "cache"}));
  const std::string log = onlyLogFile();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(test::readFile(log), "");
  EXPECT_FALSE(test::exists(test::supportDir() + "/config.ini"));
}

TEST(StartupTest, TimingLineIsWrittenOnceWhenTheLogIsOn) {
  test::writeFile(test::supportDir() + "/config.ini", "[Main]\nLogLevel = info\n");
  const std::string before = test::readFile(test::supportDir() + "/config.ini");
  const int status = runClient({nullptr, [] { quitApplication(); }});
  EXPECT_EQ(status, 0);
  const std::string text = test::readFile(onlyLogFile());
  const auto first = text.find("[INFO] app started, cost: ");
  ASSERT_NE(first, std::string::npos) << text;
  // "[INFO] " is 7 characters long, so first + 8 lies one past the start of "app started" and the
  // search cannot find the same line again.
  EXPECT_EQ(text.find("app started, cost: ", first + 8), std::string::npos) << text;
  EXPECT_TRUE(g_regex_match_simple("\\[INFO\\] app started, cost: \\d+ms\\n", text.c_str(), G_REGEX_DEFAULT,
                                   G_REGEX_MATCH_DEFAULT))
      << text;
  EXPECT_EQ(test::readFile(test::supportDir() + "/config.ini"), before);
}

TEST(StartupTest, MalformedConfigStopsWithAMessageAndLeavesTheFileAlone) {
  const std::string config = test::supportDir() + "/config.ini";
  const std::string text = "; settings\n[Main]\nEnv = DEV\nthis is not an entry\n";
  test::writeFile(config, text);
  std::vector<std::string> shown;
  bool started = false;
  const int status = runClient({[&](const std::string& m) { shown.push_back(m); }, [&] { started = true; }});
  EXPECT_NE(status, 0);
  EXPECT_FALSE(started);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_NE(shown[0].find(config), std::string::npos) << shown[0];
  EXPECT_NE(shown[0].find("line 4"), std::string::npos) << shown[0];
  EXPECT_EQ(test::readFile(config), text);
  // Nothing was created past the failing step.
  EXPECT_FALSE(test::exists(test::supportDir() + "/logs"));
}

TEST(StartupTest, UnusableSupportDirectoryStopsWithAMessage) {
  // A file where the support directory should be.
  test::writeFile(test::supportDir(), "not a directory");
  std::vector<std::string> shown;
  const int status = runClient({[&](const std::string& m) { shown.push_back(m); }, [] {}});
  EXPECT_NE(status, 0);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_NE(shown[0].find(test::supportDir()), std::string::npos) << shown[0];
}

}  // namespace
}  // namespace lorvane

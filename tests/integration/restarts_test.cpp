// The client over several starts, as a person meets it on the hundredth day:
// the real start-up sequence, host application, engine and plug-in against the
// sample service on its usual port, with the support directory kept between
// starts. Cookies come back after a crash; a damaged value in config.ini
// neither keeps the client on its launch window nor gets the file rewritten
// (but for an unusable TrackInfo, which is asked for again and replaced).
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <csignal>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/startup.h"
#include "pages/home/controller.h"
#include "sample_service/sample_service.h"
#include "sample_service/web_app_site.h"
#include "support/test_environment.h"

namespace lorvane {
namespace {

using json = nlohmann::json;
using namespace std::chrono_literals;

// A TrackInfo that decodes ("{}"), so no attribution answer rewrites the file.
constexpr const char* kAttributed = "TrackInfo = e30=\n";

json homePageRequests(sample::SampleService& service) {
  return service.requestLog().toJson("www.lorvane.localhost", "/app/recents");
}

// Runs the real client until its home page has been requested and has
// finished loading (or 30 s have passed), then calls `loaded` and quits.
// Yields whether the home page loaded.
bool runClientUntilHomeLoaded(sample::SampleService& service, const std::function<void()>& loaded = {}) {
  bool homeLoaded = false;
  StartupOptions options;
  options.nonUnique = true;
  options.presentFatalError = [](const std::string& message) { ADD_FAILURE() << "start-up failed: " << message; };
  static Task<void> watch;
  options.onStarted = [&] {
    watch = [](sample::SampleService& service, bool& homeLoaded, const std::function<void()>& loaded) -> Task<void> {
      Task<bool> loading = test::eventually(
          [&] { return !homePageRequests(service).empty() && !HomePageController::registered().isLoading.get(); }, 30s);
      homeLoaded = co_await loading;
      if (homeLoaded && loaded) loaded();
      quitApplication();
    }(service, homeLoaded, loaded);
  };
  char name[] = "lorvane";
  char* argv[] = {name, nullptr};
  EXPECT_EQ(runApplication(1, argv, std::move(options)), 0);
  return homeLoaded;
}

// --- cookies over a crash ------------------------------------------------------

// The built client as its own process, with this test's home and data folders.
class ClientProcess {
 public:
  ClientProcess() {
    const std::string binary = std::string(LORVANE_BUILD_DIR) + "/lorvane";
    const char* argv[] = {binary.c_str(), nullptr};
    GError* error = nullptr;
    if (!g_spawn_async(nullptr, const_cast<char**>(argv), nullptr, G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr,
                       &pid_, &error)) {
      ADD_FAILURE() << error->message;
      g_error_free(error);
    }
  }
  ~ClientProcess() { kill(SIGKILL); }
  // SIGKILL is the way a crash ends it: no chance to save anything. Yields
  // the wait status.
  int kill(int signal) {
    if (pid_ <= 0) return 0;
    ::kill(pid_, signal);
    int status = 0;
    waitpid(pid_, &status, 0);
    g_spawn_close_pid(pid_);
    pid_ = 0;
    return status;
  }

 private:
  GPid pid_ = 0;
};

// Waits until the home page was asked for and the page has asked the CDN for
// its content, that is, until the home page's answer has been taken in.
bool homePageShown(sample::SampleService& service) {
  return test::runLoopUntil(
      [&] {
        return !homePageRequests(service).empty() &&
               !service.requestLog().toJson("cdn.lorvane.localhost", "/content/").empty();
      },
      30s);
}

// Whether the client, started again, sends the visitor cookie with its home page.
bool visitorCookieSent(sample::SampleService& service) {
  const json requests = homePageRequests(service);
  return !requests.empty() &&
         requests[0]["headers"].value("cookie", "").find(std::string(sample::kVisitorCookie) + "=") != std::string::npos;
}

// Everything the client's local log holds.
std::string localLog() {
  std::string log;
  if (GDir* dir = g_dir_open((test::supportDir() + "/logs").c_str(), 0, nullptr)) {
    while (const char* name = g_dir_read_name(dir)) log += test::readFile(test::supportDir() + "/logs/" + name);
    g_dir_close(dir);
  }
  return log;
}

TEST(RestartsTest, ACookieSetBeforeACrashIsSentOnTheNextStart) {
  sample::SampleService service(sample::ServiceOptions{});
  service.start();
  {
    ClientProcess first;
    ASSERT_TRUE(homePageShown(service));
    first.kill(SIGKILL);
  }
  const json before = homePageRequests(service);
  ASSERT_EQ(before.size(), 1u);
  EXPECT_EQ(before[0]["headers"].value("cookie", ""), "") << "a fresh home has no cookie";
  service.requestLog().clear();

  ClientProcess second;
  ASSERT_TRUE(homePageShown(service));
  EXPECT_TRUE(visitorCookieSent(service)) << homePageRequests(service);
}

// A logout's SIGTERM (and a terminal's SIGINT or SIGHUP) ends the client as
// its quit key does, with status 0, rather than by the signal.
TEST(RestartsTest, ASessionsEndEndsTheClientAsItsQuitKeyDoes) {
  sample::SampleService service(sample::ServiceOptions{});
  service.start();
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(signal);
    service.requestLog().clear();
    ClientProcess client;
    ASSERT_TRUE(homePageShown(service));
    const int status = client.kill(signal);
    EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 0);
  }
}

// A cookie store overwritten with garbage: the client puts it aside, says so in
// its log, and keeps cookies again from that start on.
TEST(RestartsTest, ADamagedCookieStoreIsPutAsideAndCookiesAreKeptAgain) {
  const std::string webviewDir = test::supportDir() + "/webview";
  const std::string cookies = webviewDir + "/cookies.sqlite";
  g_mkdir_with_parents(webviewDir.c_str(), 0700);
  test::writeFile(test::supportDir() + "/config.ini", "[Main]\nLogLevel = error\n");
  std::string garbage;
  for (int i = 0; i < 64 * 1024; ++i) garbage += static_cast<char>((i * 7919) & 0xff);
  test::writeFile(cookies, garbage);

  sample::SampleService service(sample::ServiceOptions{});
  service.start();
  {
    ClientProcess first;
    ASSERT_TRUE(homePageShown(service));
    first.kill(SIGKILL);
  }
  service.requestLog().clear();
  ClientProcess second;
  ASSERT_TRUE(homePageShown(service));
  EXPECT_TRUE(visitorCookieSent(service)) << homePageRequests(service);

  // The damaged file is kept aside, and the log says where.
  std::string aside;
  if (GDir* dir = g_dir_open(webviewDir.c_str(), 0, nullptr)) {
    while (const char* name = g_dir_read_name(dir)) {
      if (std::string(name).starts_with("cookies.sqlite.corrupt-")) aside = webviewDir + "/" + name;
    }
    g_dir_close(dir);
  }
  ASSERT_FALSE(aside.empty()) << "the damaged store was not kept";
  EXPECT_EQ(test::readFile(aside), garbage);
  const std::string log = localLog();
  EXPECT_NE(log.find("[ERROR] WebViewHelper: the cookie store was unreadable"), std::string::npos) << log;
  EXPECT_NE(log.find(aside), std::string::npos) << log;
}

// --- a damaged config.ini --------------------------------------------------------

struct DamagedValue {
  const char* key;
  const char* what;
  // Made when its test runs: every start of the test program (one per test)
  // lists all the cases, and a value of megabytes copied for each of them
  // costs that start more than most tests take.
  std::string (*value)();
};

std::string printable(const testing::TestParamInfo<DamagedValue>& info) {
  return std::string(info.param.key) + "_" + info.param.what;
}
void PrintTo(const DamagedValue& row, std::ostream* out) { *out << row.key << " " << row.what; }

std::vector<DamagedValue> damagedValues() {
  const std::vector<std::pair<const char*, std::string (*)()>> hostile = {
      {"NotUtf8", [] { return std::string("\xff\xfe"); }},
      {"OverlongUtf8", [] { return std::string("ab\xc0\xaf"); }},
      {"NulByte", [] { return std::string("visitor\0rest", 12); }},
      {"FiveMegabytes", [] { return std::string(5 * 1024 * 1024, 'g'); }},
  };
  std::vector<DamagedValue> rows;
  for (const char* key : {"GAID", "VisitorID", "AppType", "Language", "Env", "TrackInfo"}) {
    for (const auto& [what, value] : hostile) rows.push_back({key, what, value});
  }
  return rows;
}

class DamagedConfigTest : public testing::TestWithParam<DamagedValue> {};

TEST_P(DamagedConfigTest, TheClientStartsWithoutTheValueNamesItAndLeavesTheFileAsItWas) {
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "run under xvfb-run";
  const DamagedValue& row = GetParam();
  const std::string value = row.value();
  std::string ini = "[Main]\nLogLevel = error\n";
  if (std::string(row.key) != "TrackInfo") ini += kAttributed;
  ini += std::string(row.key) + " = " + value + "\n";
  const std::string path = test::supportDir() + "/config.ini";
  test::writeFile(path, ini);

  sample::SampleService service(sample::ServiceOptions{});
  service.start();
  EXPECT_TRUE(runClientUntilHomeLoaded(service)) << "the launch window stayed";

  // The home page was asked for without the value, as if it were absent.
  const json requests = homePageRequests(service);
  ASSERT_FALSE(requests.empty());
  // (An unusable TrackInfo is asked for again at once, and its answer may
  // come before the home page is asked for.)
  if (std::string(row.key) != "TrackInfo" || !requests[0]["query"].get<std::string>().starts_with("apptype=sample-mac&")) {
    EXPECT_EQ(requests[0]["query"], "apptype=saas-mac&lang=en") << requests[0];
  }

  if (std::string(row.key) == "TrackInfo") {
    // An unusable TrackInfo is no answer: the service is asked again, and its
    // answer takes the damaged value's place; the rest of the file stays.
    EXPECT_FALSE(service.requestLog().toJson("info.lorvane.localhost", "/api/client/info").empty())
        << "not asked again";
    // Written once the answer is in (before the client quit, or at its next start).
    const std::string written = test::readFile(path);
    if (written != ini) {
      EXPECT_EQ(written.find(value), std::string::npos) << written.substr(0, 200);
      EXPECT_NE(written.find("LogLevel = error\n"), std::string::npos) << written.substr(0, 200);
      EXPECT_NE(written.find("TrackInfo = eyJ"), std::string::npos) << written.substr(0, 200);
    }
  } else {
    EXPECT_EQ(test::readFile(path), ini) << "config.ini was rewritten";
  }
  const std::string log = localLog();
  EXPECT_NE(log.find(std::string("[ERROR] config.ini: the value of ") + row.key + " is treated as absent"),
            std::string::npos)
      << log.substr(0, 2000);
}

INSTANTIATE_TEST_SUITE_P(HostileValues, DamagedConfigTest, testing::ValuesIn(damagedValues()), printable);

}  // namespace
}  // namespace lorvane

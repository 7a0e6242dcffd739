// What the benchmarks that drive the real engine share: the sample service in
// a process of its own, the client's main view on its home page (with the
// home page controller's request policy and a cache store in a temporary
// folder) and a monitor of the main loop's gaps. Scripts, waits and the
// store's file are read with the tests' own support (tests/support).
// Such a benchmark needs a display and port 47800, as the integration tests
// do (see large_response_bench.cpp's head for the command).
#pragma once

#include <benchmark/benchmark.h>
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <signal.h>
#include <sys/resource.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "generated/assets.h"
#include "helpers/http_cache_helper.h"
#include "pages/home/controller.h"
#include "platform/g_ref_ptr.h"
#include "support/http_cache_test_support.h"
#include "support/page_script.h"
#include "support/test_environment.h"
#include "webview/webview_controller.h"
#include "webview/webview_helper.h"

namespace lorvane::bench {

using nlohmann::json;
using namespace std::chrono_literals;

const std::string kHome = "http://www.lorvane.localhost:47800/app/recents";
const std::string kControl = "http://127.0.0.1:47800/__control";

inline double wallMs() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

inline double threadCpuMs() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// The calling thread's context switches so far: those where it waited
// (for a lock, the disk, poll) and those where the scheduler took the
// processor from it.
struct ContextSwitches {
  long waited = 0, preempted = 0;
};
inline ContextSwitches threadContextSwitches() {
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  return {usage.ru_nvcsw, usage.ru_nivcsw};
}

inline std::string environment(const char* name, const std::string& fallback) {
  const char* value = g_getenv(name);
  return value && *value ? value : fallback;
}

// The longest gap between two turns of the main loop while it is on.
class GapMonitor {
 public:
  GapMonitor() {
    source_ = g_timeout_add_full(G_PRIORITY_HIGH, 1, &GapMonitor::tick, this, nullptr);
  }
  ~GapMonitor() { g_source_remove(source_); }

  void start() {
    longest_ = cpuInLongest_ = busiest_ = 0;
    over33_ = 0;
    switchesInLongest_ = {};
    lastWall_ = wallMs();
    lastCpu_ = threadCpuMs();
    lastSwitches_ = threadContextSwitches();
    on_ = true;
  }
  void stop() { on_ = false; }
  double longestMs() const { return longest_; }
  double cpuInLongestMs() const { return cpuInLongest_; }
  // The most processor time the main thread spent between two turns: a
  // stall of the client's own making, whatever the machine's load.
  double busiestMs() const { return busiest_; }
  int gapsOver33Ms() const { return over33_; }
  // How the main thread lost the processor during the longest gap: a gap
  // with preemptions and no waits was the scheduler giving the processor to
  // other processes, not the client blocking.
  ContextSwitches switchesInLongest() const { return switchesInLongest_; }

 private:
  static gboolean tick(gpointer data) {
    auto* self = static_cast<GapMonitor*>(data);
    const double wall = wallMs();
    const double cpu = threadCpuMs();
    const ContextSwitches switches = threadContextSwitches();
    if (self->on_) {
      const double gap = wall - self->lastWall_;
      if (gap > 33) ++self->over33_;
      self->busiest_ = std::max(self->busiest_, cpu - self->lastCpu_);
      if (gap > self->longest_) {
        self->longest_ = gap;
        self->cpuInLongest_ = cpu - self->lastCpu_;
        self->switchesInLongest_ = {switches.waited - self->lastSwitches_.waited,
                                    switches.preempted - self->lastSwitches_.preempted};
      }
    }
    self->lastWall_ = wall;
    self->lastCpu_ = cpu;
    self->lastSwitches_ = switches;
    return G_SOURCE_CONTINUE;
  }

  guint source_ = 0;
  bool on_ = false;
  double lastWall_ = 0, lastCpu_ = 0, longest_ = 0, cpuInLongest_ = 0, busiest_ = 0;
  ContextSwitches lastSwitches_, switchesInLongest_;
  int over33_ = 0;
};

// The sample service in a process of its own, so that serving 24 MB costs
// the measured main loop nothing.
class ServiceProcess {
 public:
  ServiceProcess() {
    const char* argv[] = {LORVANE_SAMPLE_SERVICE_BINARY, "--quiet", nullptr};
    gint out = -1;
    GError* error = nullptr;
    if (!g_spawn_async_with_pipes(nullptr, const_cast<char**>(argv), nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, &pid_,
                                  nullptr, &out, nullptr, &error)) {
      const std::string message = error->message;
      g_error_free(error);
      throw std::runtime_error("cannot start the sample service: " + message);
    }
    // Its first line says it listens.
    FILE* stream = fdopen(out, "r");
    char line[256] = {};
    if (!stream || !std::fgets(line, sizeof line, stream) || !std::strstr(line, "listening")) {
      throw std::runtime_error("the sample service did not start (is port 47800 free?)");
    }
    out_ = stream;
  }
  GPid pid() const { return pid_; }
  ~ServiceProcess() {
    kill(pid_, SIGTERM);
    g_spawn_close_pid(pid_);
    if (out_) std::fclose(out_);
  }

 private:
  GPid pid_ = 0;
  FILE* out_ = nullptr;
};

inline void control(const std::string& path) {
  GRefPtr<SoupSession> session = adoptGRef(soup_session_new());
  GRefPtr<SoupMessage> message = adoptGRef(soup_message_new("POST", (kControl + path).c_str()));
  GRefPtr<GBytes> body = adoptGRef(soup_session_send_and_read(session.get(), message.get(), nullptr, nullptr));
  if (soup_message_get_status(message.get()) != 200) throw std::runtime_error("control request failed: " + path);
}

// Hands the view's content requests to the home page controller's cache
// policy, and nothing else.
class CachePolicyClient final : public WebViewClient {
 public:
  explicit CachePolicyClient(HomePageController& controller) : controller_(controller) {}
  Task<std::optional<WebViewInterceptResponse>> onWebViewInterceptRequest(
      std::optional<WebViewInterceptRequest> request) override {
    return controller_.onWebViewInterceptRequest(std::move(request));
  }

 private:
  HomePageController& controller_;
};

// The client's main view on the sample home page, with the home page
// controller deciding about requests and the cache store in a temporary
// directory.
class Client {
 public:
  explicit Client(const std::string& root) : cacheDir_(root + "/response-cache") {
    runTask(WebViewHelper::init(std::string(assets::scripts::documentStartSource), ScreenRect{1440, 900},
                                "LorvaneBench/1.0", root + "/webview", false));
    runTask(HttpCacheHelper::init(cacheDir_));
    // Only the cache policy of the home page controller: the rest of it
    // (sign-in, downloads, loading state) needs the whole application.
    window_ = gtk_offscreen_window_new();
    gtk_window_set_default_size(GTK_WINDOW(window_), 1280, 900);
    GtkWidget* placeholder = gtk_label_new("no web engine");
    GtkWidget* view = WebViewHelper::createWebView(
        std::make_shared<CachePolicyClient>(controller_),
        [this](std::shared_ptr<WebViewController> c) { view_ = std::move(c); }, placeholder, kHome);
    gtk_container_add(GTK_CONTAINER(window_), view);
    gtk_widget_show_all(window_);
    const bool loaded = test::runLoopUntil(
        [this] {
          try {
            WebKitWebView* main = this->view();
            return main &&
                   test::evaluate(main, "window.sampleResults && window.sampleResults.contentLoaded === true", 15s) == true;
          } catch (const std::exception&) {
            return false;  // a page in between loads: ask again
          }
        },
        60s);
    if (!loaded) throw std::runtime_error("the home page did not load");
  }
  ~Client() {
    gtk_widget_destroy(window_);
    HttpCacheHelper::resetForTesting();
  }

  std::string databasePath() const { return HttpCacheHelper::databasePath(cacheDir_); }
  WebKitWebView* view() const { return view_ ? view_->engineController() : nullptr; }

  // Loads the map the way `via` says and yields what the page got.
  json load(const std::string& url, const std::string& via, std::chrono::milliseconds timeout) {
    const std::string body =
        via == "fetch" ? "const r = await fetch(" + json(url).dump() + ", {method: 'GET'}); const map = await r.json();"
                       : "const map = await new Promise((resolve, reject) => {"
                         "  const x = new XMLHttpRequest(); x.open('GET', " + json(url).dump() + ");"
                         "  x.responseType = " + (via == "xhr-json" ? "'json'" : "'text'") + ";"
                         "  x.onload = () => resolve(typeof x.response === 'string' ? JSON.parse(x.response) : x.response);"
                         "  x.onerror = () => reject(new Error('network error')); x.send(); });";
    return test::callAsync(
        view(), "try { " + body + " return {ok: true, root: map.root.id}; } catch (e) { return {ok: false, error: String(e)}; }",
        timeout);
  }

 private:
  template <typename T>
  static void runTask(Task<T> task) {
    test::await(std::move(task), 30s);
  }

  std::string cacheDir_;
  HomePageController controller_;
  std::shared_ptr<WebViewController> view_;
  GtkWidget* window_ = nullptr;
};

// The main of an engine benchmark: a private home, the toolkit, `body` as
// one Google benchmark of LORVANE_BENCH_ROUNDS iterations (default 5).
inline int runEngineBench(int argc, char** argv, const std::string& name,
                          std::function<void(benchmark::State&, const std::string& root)> body) {
  test::setUpTestEnvironment();
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "needs a display: run under xvfb-run\n");
    return 1;
  }
  const int rounds = std::max(1, std::atoi(environment("LORVANE_BENCH_ROUNDS", "5").c_str()));
  benchmark::RegisterBenchmark(name.c_str(), [&](benchmark::State& state) { body(state, test::testRoot()); })
      ->Iterations(rounds)
      ->Unit(benchmark::kMillisecond);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  test::tearDownTestEnvironment();
  return 0;
}

}  // namespace lorvane::bench

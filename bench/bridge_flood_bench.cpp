// A page that floods the bridge: 100 messages of 8 MB posted at once,
// without awaiting each answer, beside the bare engine in the same run.
//
// Four ways, interleaved in every round:
// - service: a page of the service sends 100 reports of 8 MB through the
//   page script's bridge (lorvaneBridge.callHandler, so in parts), to an
//   address the store does not keep: read whole, handled, answered;
// - other: the same from a page of another site: refused;
// - bare-read: a bare view of the engine, its page posting each report's
//   JSON text (as the page script's bridge makes it) whole, its handler
//   reading each message as JSON (jsc_value_to_json) before it answers null;
// - bare-unread: the same view, its handler answering null unread.
// For each: the growth of this process's resident memory (the UI process:
// the client and the bare view live in it, the pages in their web
// processes) from before the flood to its peak, sampled every 10 ms by a
// thread of its own; the time from the first post to the last answer,
// taken in the page; and the longest gap between two turns of the main
// loop. Each round prints one "round:" line; the medians and their ratios
// go to the benchmark's counters.
//
//   unshare -n sh -c 'ip link set lo up; xvfb-run -a dbus-run-session
//     --config-file=scripts/headless-session-bus.conf -- build/local/bench/bridge_flood_bench'
// Environment: LORVANE_BENCH_ROUNDS (default 5); LORVANE_BENCH_WAYS, a
// comma-separated list of the ways to run (all four by default), to profile
// one of them alone.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <map>
#include <thread>
#include <vector>

#include "engine_bench_support.h"

namespace {

using namespace lorvane;
using namespace lorvane::bench;

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

double residentMegabytes() {
  std::ifstream statm("/proc/self/statm");
  long size = 0, resident = 0;
  statm >> size >> resident;
  return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// The most resident memory while it is on, sampled by a thread of its own:
// the main loop is what the flood holds up.
class PeakSampler {
 public:
  PeakSampler() : thread_([this] { run(); }) {}
  ~PeakSampler() {
    stopping_ = true;
    thread_.join();
  }
  void start() {
    peak_ = residentMegabytes();
    on_ = true;
  }
  double stop() {
    on_ = false;
    return peak_;
  }

 private:
  void run() {
    while (!stopping_) {
      if (on_) {
        const double now = residentMegabytes();
        double peak = peak_.load();
        while (now > peak && !peak_.compare_exchange_weak(peak, now)) {
        }
      }
      std::this_thread::sleep_for(10ms);
    }
  }
  std::atomic<bool> on_{false}, stopping_{false};
  std::atomic<double> peak_{0};
  std::thread thread_;
};

const char* kReport = R"(
  const text = 'x'.repeat(8 * 1024 * 1024 - 256);
  const report = (i) => ({type: 'onResponse', initiator: 'fetch', method: 'GET',
      url: 'http://www.lorvane.localhost:47800/flood/' + i, headers: {request: {}, response: {}}, status: 200,
      response: text});)";

const std::string kThroughTheBridge = std::string(kReport) + R"(
  const start = performance.now();
  const outcomes = await Promise.all(Array.from({length: 100}, (_, i) =>
      lorvaneBridge.callHandler('flutterInterceptRequest', report(i)).then(() => 'answered', () => 'refused')));
  return {ms: performance.now() - start, answered: outcomes.filter((o) => o === 'answered').length};)";

std::string straightToTheEngine(const std::string& handler) {
  return std::string(kReport) + R"(
  const start = performance.now();
  const outcomes = await Promise.all(Array.from({length: 100}, (_, i) =>
      window.webkit.messageHandlers.)" + handler + R"(.postMessage(JSON.stringify([report(i)]))
          .then(() => 'answered', () => 'refused')));
  return {ms: performance.now() - start, answered: outcomes.filter((o) => o === 'answered').length};)";
}

gboolean answerAfterReading(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer) {
  g_free(jsc_value_to_json(value, 0));
  GRefPtr<JSCValue> answer = adoptGRef(jsc_value_new_null(jsc_value_get_context(value)));
  webkit_script_message_reply_return_value(reply, answer.get());
  return TRUE;
}

gboolean answerUnread(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer) {
  GRefPtr<JSCValue> answer = adoptGRef(jsc_value_new_null(jsc_value_get_context(value)));
  webkit_script_message_reply_return_value(reply, answer.get());
  return TRUE;
}

// A bare view of the engine with the two handlers, in a window of its own.
class BareView {
 public:
  BareView() {
    GRefPtr<WebKitUserContentManager> manager = adoptGRef(webkit_user_content_manager_new());
    webkit_user_content_manager_register_script_message_handler_with_reply(manager.get(), "read", nullptr);
    webkit_user_content_manager_register_script_message_handler_with_reply(manager.get(), "unread", nullptr);
    g_signal_connect(manager.get(), "script-message-with-reply-received::read", G_CALLBACK(answerAfterReading), nullptr);
    g_signal_connect(manager.get(), "script-message-with-reply-received::unread", G_CALLBACK(answerUnread), nullptr);
    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", manager.get(), nullptr));
    window_ = gtk_offscreen_window_new();
    gtk_window_set_default_size(GTK_WINDOW(window_), 1280, 900);
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    gtk_widget_show_all(window_);
    show(view_, "http://bare.localhost:47800/flood");
  }
  ~BareView() { gtk_widget_destroy(window_); }
  WebKitWebView* view() const { return view_; }

  // Shows an empty page at `url` and waits until its scripts run.
  static void show(WebKitWebView* view, const std::string& url) {
    webkit_web_view_load_html(view, "<!doctype html><title>flood</title>", url.c_str());
    const bool shown = test::runLoopUntil(
        [&] {
          try {
            return test::evaluate(view, "location.href === " + json(url).dump() + " && document.readyState === 'complete'",
                                  5s) == true;
          } catch (const std::exception&) {
            return false;
          }
        },
        30s);
    if (!shown) throw std::runtime_error("the page did not load: " + url);
  }

 private:
  WebKitWebView* view_ = nullptr;
  GtkWidget* window_ = nullptr;
};

struct Figures {
  double growthMb = 0, ms = 0, gapMs = 0;
  int answered = 0;
};

// Lets the previous flood's garbage go before the next one is measured.
void settle(WebKitWebView* view) {
  test::evaluate(view, "true", 10s);
  test::runLoopUntil([] { return false; }, 1s);
  malloc_trim(0);
}

Figures flood(WebKitWebView* view, const std::string& script, PeakSampler& sampler, GapMonitor& monitor) {
  settle(view);
  const double before = residentMegabytes();
  sampler.start();
  monitor.start();
  const json result = test::callAsync(view, script, 300s);
  monitor.stop();
  Figures figures;
  figures.growthMb = sampler.stop() - before;
  figures.ms = result["ms"].get<double>();
  figures.answered = result["answered"].get<int>();
  figures.gapMs = monitor.longestMs();
  return figures;
}

void bridgeFlood(benchmark::State& state, const std::string& root) {
  ServiceProcess service;
  Client client(root);
  BareView bare;
  PeakSampler sampler;
  GapMonitor monitor;
  std::vector<std::string> ways = {"service", "other", "bare-read", "bare-unread"};
  // A profile of one way runs that way alone.
  if (const std::string only = environment("LORVANE_BENCH_WAYS", ""); !only.empty()) {
    std::erase_if(ways, [&](const std::string& way) { return ("," + only + ",").find("," + way + ",") == std::string::npos; });
  }
  std::map<std::string, std::vector<double>> growth, times, gaps;
  int round = 0;
  for (auto _ : state) {
    ++round;
    std::map<std::string, Figures> figures;
    // A different order each round, so that no way always follows the same.
    for (std::size_t i = 0; i < ways.size(); ++i) {
      const std::string& way = ways[(i + static_cast<std::size_t>(round)) % ways.size()];
      if (way == "service" || way == "other") {
        const std::string host = way == "service" ? "www.lorvane.localhost" : "other.localhost";
        BareView::show(client.view(), "http://" + host + ":47800/flood");
        test::runLoopUntil([&] { return test::evaluate(client.view(), "!!window.lorvaneBridge", 5s) == true; }, 10s);
        figures[way] = flood(client.view(), kThroughTheBridge, sampler, monitor);
      } else {
        figures[way] = flood(bare.view(), straightToTheEngine(way == "bare-read" ? "read" : "unread"), sampler, monitor);
      }
    }
    std::printf("round: %d", round);
    for (const auto& way : ways) {
      const Figures& f = figures[way];
      std::printf("  %s: +%.0f MB %.0f ms gap %.0f ms answered %d", way.c_str(), f.growthMb, f.ms, f.gapMs, f.answered);
      growth[way].push_back(f.growthMb);
      times[way].push_back(f.ms);
      gaps[way].push_back(f.gapMs);
    }
    std::printf("\n");
    std::fflush(stdout);
  }
  for (const auto& way : ways) {
    state.counters[way + "_growth_MB"] = median(growth[way]);
    state.counters[way + "_last_answer_ms"] = median(times[way]);
    state.counters[way + "_longest_gap_ms"] = median(gaps[way]);
  }
  // The figures that must hold, as ratios of medians of the same run.
  state.counters["service_growth_minus_bare_read_MB"] = median(growth["service"]) - median(growth["bare-read"]);
  state.counters["service_time_over_bare_read"] = median(times["service"]) / median(times["bare-read"]);
  state.counters["other_growth_minus_bare_unread_MB"] = median(growth["other"]) - median(growth["bare-unread"]);
}

}  // namespace

int main(int argc, char** argv) {
  return runEngineBench(argc, argv, "bridge_flood",
                        [](benchmark::State& state, const std::string& root) { bridgeFlood(state, root); });
}

// The page bridge in the real engine, and the window while content streams in.
//
// - round_trip: the page calls the intercept handler with an "onRequest"
//   report, as it does before every content request, and awaits the reply;
//   the time from the call to the resolved promise, taken in the page, over
//   LORVANE_BENCH_CALLS sequential calls (default 2000) in batches of 20
//   (the page's clock has millisecond steps): p50 and p99 of the batches'
//   means per call.
// - burst: the page fetches 1,000 small content responses from the CDN at
//   once (each one reported, decided and stored by the client, as in use);
//   the longest gap between two turns of the main loop meanwhile, and the
//   most processor time the main thread spent in one gap (a gap with little
//   of it was the machine's scheduler, not the client).
// Each round prints one "round:" line; Google Benchmark reports the medians.
//
// Needs a display and port 47800, as the integration tests do:
//   unshare -n sh -c 'ip link set lo up; xvfb-run -a dbus-run-session
//     --config-file=scripts/headless-session-bus.conf -- build/local/bench/bridge_bench'
// Environment: LORVANE_BENCH_ROUNDS (default 5), LORVANE_BENCH_CALLS.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <vector>

#include "engine_bench_support.h"

namespace {

using namespace lorvane;
using namespace lorvane::bench;

double percentile(std::vector<double> values, double fraction) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const auto index = static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1) + 0.5);
  return values[std::min(index, values.size() - 1)];
}

double median(std::vector<double> values) { return percentile(std::move(values), 0.5); }

// The engine gives the page's clock a resolution of one millisecond, so
// the calls are timed in batches of 20 and each batch yields its mean.
const char* kRoundTrips = R"(
  const times = [];
  for (let i = 0; i < calls; i += 20) {
    const start = performance.now();
    for (let j = i; j < i + 20; ++j) {
      await lorvaneBridge.callHandler('flutterInterceptRequest', {type: 'onRequest', initiator: 'fetch',
          method: 'GET', url: 'http://cdn.lorvane.localhost:47800/bench/round-trip.json?i=' + j,
          headers: {request: {accept: 'application/json'}}});
    }
    times.push((performance.now() - start) / 20);
  }
  return times;)";

const char* kBurst = R"(
  const fetches = [];
  for (let i = 0; i < 1000; ++i) {
    fetches.push(fetch('http://cdn.lorvane.localhost:47800/generated/large-map.json?bytes=2048&burst='
        + tag + '-' + i).then((response) => response.text()).then((text) => text.length));
  }
  const sizes = await Promise.all(fetches);
  return sizes.filter((size) => size > 0).length;)";

void bridge(benchmark::State& state, const std::string& root) {
  const int calls = std::max(10, std::atoi(environment("LORVANE_BENCH_CALLS", "2000").c_str()));
  ServiceProcess service;
  Client client(root);
  GapMonitor monitor;
  std::vector<double> p50s, p99s, gaps, busiest;
  int round = 0;
  for (auto _ : state) {
    ++round;
    const json times =
        test::callAsync(client.view(), "const calls = " + std::to_string(calls) + ";" + kRoundTrips, 120s);
    std::vector<double> values;
    for (const auto& time : times) values.push_back(time.get<double>());
    const double p50 = percentile(values, 0.5), p99 = percentile(values, 0.99);

    monitor.start();
    const json done = test::callAsync(client.view(), "const tag = 'r" + std::to_string(round) + "';" + kBurst, 120s);
    monitor.stop();
    if (done != 1000) {
      state.SkipWithError(("the burst did not complete: " + done.dump()).c_str());
      break;
    }
    const ContextSwitches switches = monitor.switchesInLongest();
    std::printf("round: calls=%d round_trip_p50_ms=%.3f round_trip_p99_ms=%.3f burst_gap_ms=%.1f "
                "burst_cpu_in_gap_ms=%.1f burst_gap_waits=%ld burst_gap_preemptions=%ld burst_busiest_ms=%.1f\n",
                calls, p50, p99, monitor.longestMs(), monitor.cpuInLongestMs(), switches.waited, switches.preempted,
                monitor.busiestMs());
    std::fflush(stdout);
    p50s.push_back(p50);
    p99s.push_back(p99);
    gaps.push_back(monitor.longestMs());
    busiest.push_back(monitor.busiestMs());
  }
  state.counters["round_trip_p50_ms"] = median(p50s);
  state.counters["round_trip_p99_ms"] = median(p99s);
  state.counters["burst_gap_ms"] = median(gaps);
  state.counters["burst_busiest_ms"] = median(busiest);
}

}  // namespace

int main(int argc, char** argv) { return runEngineBench(argc, argv, "bridge", bridge); }

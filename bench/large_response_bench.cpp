// How long the client's window is held up while a large content response is
// stored and while it is answered from the store: the real engine, the
// client's own view, page scripts, bridge, home page controller and cache
// store, against the sample service in a process of its own.
//
// Each round:
// - store: the home page fetches a large map from the CDN (by fetch, or by
//   XMLHttpRequest), and the round waits until the page has it and the
//   store holds it;
// - answer: with the CDN switched off, the page fetches it again and is
//   answered from the store;
// - idle: the same window with nothing to do, the noise of the machine.
// A high-priority 1 ms timer on the main loop records the longest gap
// between two of its turns in each phase, and how much processor time the
// main thread spent inside that gap (a gap with little of it was the
// machine's scheduler, not the client), and the most processor time it
// spent between two turns anywhere in the phase. Rounds use fresh addresses, so
// every store is a new record. Each round prints one "round:" line;
// Google Benchmark reports the medians over the rounds.
//
// It builds against the client before the large-response work too, so that
// bench/compare_large_response.sh can alternate rounds of the two builds.
//
// Needs a display and port 47800, as the integration tests do:
//   unshare -n sh -c 'ip link set lo up; xvfb-run -a dbus-run-session
//     --config-file=scripts/headless-session-bus.conf -- build/local/bench/large_response_bench'
// Environment: LORVANE_BENCH_ROUNDS (default 5), LORVANE_BENCH_BYTES (default
// 24 MiB), LORVANE_BENCH_VIA (fetch, xhr or xhr-json; default fetch).
#include <benchmark/benchmark.h>
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine_bench_support.h"

namespace {

using namespace lorvane;
using namespace lorvane::bench;
using nlohmann::json;
using namespace std::chrono_literals;

const std::string kCdnMap = "http://cdn.lorvane.localhost:47800/generated/large-map.json";

struct Round {
  double storeGap, storeCpu, storeBusy, answerGap, answerCpu, answerBusy, idleGap, idleCpu;
  int storeOver33, answerOver33, idleOver33;
};

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

void largeResponse(benchmark::State& state, const std::string& root) {
  const std::string via = environment("LORVANE_BENCH_VIA", "fetch");
  const std::string bytes = environment("LORVANE_BENCH_BYTES", std::to_string(24 * 1024 * 1024));
  ServiceProcess service;
  Client client(root);
  GapMonitor monitor;
  std::vector<Round> rounds;
  int number = 0;
  for (auto _ : state) {
    ++number;
    // Two parameters: the address is normalised with them sorted.
    const std::string url = kCdnMap + "?bytes=" + bytes + "&round=" + std::to_string(number) + "-" +
                            std::to_string(static_cast<long long>(wallMs()));
    Round round{};

    monitor.start();
    const json online = client.load(url, via, 300s);
    const bool inStore = test::runLoopUntil([&] { return test::cacheHoldsRecordFor(client.databasePath(), url); }, 300s);
    monitor.stop();
    round.storeGap = monitor.longestMs();
    round.storeCpu = monitor.cpuInLongestMs();
    round.storeBusy = monitor.busiestMs();
    round.storeOver33 = monitor.gapsOver33Ms();
    if (online.value("ok", false) != true || !inStore) {
      state.SkipWithError(("not stored: " + online.dump()).c_str());
      break;
    }

    control("/cdn?mode=down");
    monitor.start();
    const json offline = client.load(url, via, 300s);
    monitor.stop();
    control("/cdn?mode=up");
    round.answerGap = monitor.longestMs();
    round.answerCpu = monitor.cpuInLongestMs();
    round.answerBusy = monitor.busiestMs();
    round.answerOver33 = monitor.gapsOver33Ms();
    if (offline != online) {
      state.SkipWithError(("not answered from the store: " + offline.dump()).c_str());
      break;
    }

    monitor.start();
    test::runLoopUntil([] { return false; }, 3s);
    monitor.stop();
    round.idleGap = monitor.longestMs();
    round.idleCpu = monitor.cpuInLongestMs();
    round.idleOver33 = monitor.gapsOver33Ms();

    std::printf(
        "round: via=%s bytes=%s store_gap_ms=%.1f store_cpu_in_gap_ms=%.1f store_busiest_ms=%.1f "
        "store_gaps_over_33ms=%d answer_gap_ms=%.1f answer_cpu_in_gap_ms=%.1f answer_busiest_ms=%.1f "
        "answer_gaps_over_33ms=%d idle_gap_ms=%.1f idle_cpu_in_gap_ms=%.1f\n",
        via.c_str(), bytes.c_str(), round.storeGap, round.storeCpu, round.storeBusy, round.storeOver33,
        round.answerGap, round.answerCpu, round.answerBusy, round.answerOver33, round.idleGap, round.idleCpu);
    std::fflush(stdout);
    rounds.push_back(round);
  }
  const auto medianOf = [&](double Round::*field) {
    std::vector<double> values;
    for (const Round& r : rounds) values.push_back(r.*field);
    return median(values);
  };
  state.counters["store_gap_ms"] = medianOf(&Round::storeGap);
  state.counters["store_cpu_in_gap_ms"] = medianOf(&Round::storeCpu);
  state.counters["store_busiest_ms"] = medianOf(&Round::storeBusy);
  state.counters["answer_gap_ms"] = medianOf(&Round::answerGap);
  state.counters["answer_cpu_in_gap_ms"] = medianOf(&Round::answerCpu);
  state.counters["answer_busiest_ms"] = medianOf(&Round::answerBusy);
  state.counters["idle_gap_ms"] = medianOf(&Round::idleGap);
}

}  // namespace

int main(int argc, char** argv) { return runEngineBench(argc, argv, "large_response", largeResponse); }

// How the response cache store behaves at 100,000 and 1,000,000 records:
// lookups of stored keys (the failed-request path), lookups that miss, and
// writes that replace a record or add a new one (the successful-response
// path). Each operation is timed on its own, so besides Google Benchmark's
// mean every run reports the median (p50_us) and 99th percentile (p99_us).
//
// The stores are built in a temporary directory (or $LORVANE_BENCH_DIR) and
// removed at the end.
#include <benchmark/benchmark.h>
#include <glib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "helpers/http_cache_helper.h"

namespace {

using lorvane::HttpCacheHelper;
using lorvane::HttpCacheModel;
using lorvane::Task;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kStoreSizes[] = {100'000, 1'000'000};
constexpr std::size_t kBodyBytes = 512;
constexpr int kLookups = 100'000;
constexpr int kWrites = 20'000;

// Record i of a store: an address of the CDN with a few query parameters,
// one user in five signed out, and a JSON body of kBodyBytes. Addresses grow
// with i, so that building a store appends to the key index instead of
// splitting pages all over it; the measured operations pick keys at random.
HttpCacheModel recordFor(std::size_t i, const char* bodyTag = "stored") {
  char url[160];
  std::snprintf(url, sizeof url,
                "https://cdn.lorvane.localhost:47800/api/v3/mindmap/documents/%010zu/content?lang=en&page=%zu", i,
                i % 17);
  std::string body = "{\"id\":" + std::to_string(i) + ",\"tag\":\"" + bodyTag + "\",\"data\":\"";
  body.resize(kBodyBytes - 2, 'x');
  body += "\"}";
  const std::int64_t userId = i % 5 == 0 ? 0 : 100'000 + std::int64_t(i % 1000);
  return HttpCacheModel("GET", url, userId, std::move(body), "application/json; charset=utf-8");
}

// The store opens and writes on a worker of its own and finishes on the main
// loop: the bench turns the loop until the task is done. Not the tests' wait
// (tests/support/main_loop_wait.h): this turn is inside every timed write,
// and the wait's deadline and wake-up timers cost a write several
// microseconds.
template <typename T>
T finish(Task<T> task) {
  while (!task.done()) g_main_context_iteration(nullptr, TRUE);
  return task.result();
}

class Stores {
 public:
  Stores() {
    if (const char* dir = g_getenv("LORVANE_BENCH_DIR")) {
      root_ = dir;
      std::filesystem::create_directories(root_);
    } else {
      gchar* made = g_dir_make_tmp("lorvane-http-cache-bench-XXXXXX", nullptr);
      root_ = made;
      g_free(made);
    }
  }
  ~Stores() {
    HttpCacheHelper::resetForTesting();
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }

  // Makes the store of `size` records the open one, building it on first use.
  void open(std::size_t size) {
    if (open_ == size) return;
    HttpCacheHelper::resetForTesting();
    const std::string dir = root_ + "/" + std::to_string(size);
    const bool built = std::filesystem::exists(HttpCacheHelper::databasePath(dir));
    finish(HttpCacheHelper::init(dir));
    if (!built) {
      const auto start = Clock::now();
      HttpCacheHelper::putAllForTesting(size, [](std::size_t i) { return recordFor(i); });
      const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
      std::fprintf(stderr, "built a store of %zu records in %.1f s (%.1f MB)\n", size, seconds,
                   std::filesystem::file_size(HttpCacheHelper::databasePath(dir)) / 1e6);
    }
    open_ = size;
  }

 private:
  std::string root_;
  std::size_t open_ = 0;
};

Stores* stores = nullptr;

// Per-operation latencies in nanoseconds, reported as counters.
class Latencies {
 public:
  explicit Latencies(std::size_t expected) { samples_.reserve(expected); }
  template <typename Operation>
  void time(Operation&& operation) {
    const auto start = Clock::now();
    operation();
    samples_.push_back(std::chrono::duration<double, std::nano>(Clock::now() - start).count());
  }
  void report(benchmark::State& state) {
    if (samples_.empty()) return;
    std::sort(samples_.begin(), samples_.end());
    const auto at = [&](double q) { return samples_[std::min(samples_.size() - 1, std::size_t(q * samples_.size()))] / 1000; };
    state.counters["p50_us"] = at(0.50);
    state.counters["p90_us"] = at(0.90);
    state.counters["p99_us"] = at(0.99);
    state.counters["p999_us"] = at(0.999);
    state.counters["max_us"] = samples_.back() / 1000;
  }

 private:
  std::vector<double> samples_;
};

std::vector<std::size_t> randomIndexes(std::size_t count, std::size_t below, unsigned seed) {
  std::mt19937_64 random(seed);
  std::uniform_int_distribution<std::size_t> pick(0, below - 1);
  std::vector<std::size_t> indexes(count);
  for (auto& index : indexes) index = pick(random);
  return indexes;
}

void getHit(benchmark::State& state, std::size_t size) {
  stores->open(size);
  std::vector<HttpCacheModel> keys;
  for (std::size_t i : randomIndexes(kLookups, size, 1)) keys.push_back(recordFor(i));
  Latencies latencies(kLookups);
  std::size_t next = 0;
  for (auto _ : state) {
    latencies.time([&] {
      auto found = HttpCacheHelper::get(keys[next++ % keys.size()]);
      if (!found) state.SkipWithError("a stored key was not found");
      benchmark::DoNotOptimize(found);
    });
  }
  latencies.report(state);
}

void getMiss(benchmark::State& state, std::size_t size) {
  stores->open(size);
  std::vector<HttpCacheModel> keys;
  for (std::size_t i : randomIndexes(kLookups, size, 2)) {
    HttpCacheModel key = recordFor(i);
    key.userId += 1;  // the same address, another user
    keys.push_back(std::move(key));
  }
  Latencies latencies(kLookups);
  std::size_t next = 0;
  for (auto _ : state) {
    latencies.time([&] {
      auto found = HttpCacheHelper::get(keys[next++ % keys.size()]);
      if (found) state.SkipWithError("another user's record was found");
      benchmark::DoNotOptimize(found);
    });
  }
  latencies.report(state);
}

void putReplace(benchmark::State& state, std::size_t size) {
  stores->open(size);
  std::vector<HttpCacheModel> records;
  for (std::size_t i : randomIndexes(kWrites, size, 3)) records.push_back(recordFor(i, "replaced"));
  Latencies latencies(kWrites);
  std::size_t next = 0;
  for (auto _ : state) {
    latencies.time([&] { benchmark::DoNotOptimize(finish(HttpCacheHelper::put(records[next++ % records.size()]))); });
  }
  latencies.report(state);
}

void putInsert(benchmark::State& state, std::size_t size) {
  stores->open(size);
  // Keys past the ones the store was built with; each run adds new ones.
  static std::map<std::size_t, std::size_t> added;
  std::vector<HttpCacheModel> records;
  for (int n = 0; n < kWrites; ++n) records.push_back(recordFor(size + added[size]++, "inserted"));
  Latencies latencies(kWrites);
  std::size_t next = 0;
  for (auto _ : state) {
    latencies.time([&] { benchmark::DoNotOptimize(finish(HttpCacheHelper::put(records[next++ % records.size()]))); });
  }
  latencies.report(state);
}

}  // namespace

int main(int argc, char** argv) {
  Stores theStores;
  stores = &theStores;
  // Grouped by store, so that each store is built once and then measured.
  for (std::size_t size : kStoreSizes) {
    const auto add = [size](const char* name, void (*run)(benchmark::State&, std::size_t), int iterations) {
      const std::string fullName = std::string(name) + "/records:" + std::to_string(size);
      benchmark::RegisterBenchmark(fullName.c_str(), [run, size](benchmark::State& state) { run(state, size); })
          ->Iterations(iterations)
          ->Unit(benchmark::kMicrosecond);
    };
    add("get_hit", getHit, kLookups);
    add("get_miss", getMiss, kLookups);
    add("put_replace", putReplace, kWrites);
    add("put_insert", putInsert, kWrites);
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

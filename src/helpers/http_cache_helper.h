// The offline response cache: one SQLite table of HttpCacheModel records in
// the HTTP cache directory, keyed by (url, method, userId).
//
// Two connections share the file (WAL): the main loop's, and the one of the
// store's worker thread. Small records are read and written on the main loop
// at once. Work whose time grows with a record's size and that could hold the
// window up (a write, read or replacement of a record larger than
// kLargestCacheValueOnMainLoop, the JSON text of a large parsed body,
// clearing the store) goes to the worker, one job at a time in the order it
// was handed over; while the worker has jobs, lookup and put queue behind
// them, so a lookup always sees every put that was handed over before it.
// The store alone decides which side does the work (the sizes are in
// platform/size_budgets.h).
//
// Bodies larger than kMaxCachedBodyBytes are not stored; put logs a warning
// instead. The database stays open until the process ends; a write or a
// clearing handed to the worker is unfinished work (UnfinishedWork) that
// quitting waits for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "models/http_cache_model.h"
#include "platform/size_budgets.h"
#include "platform/task.h"

namespace lorvane {

class HttpCacheHelper {
 public:
  // The database file inside the cache directory.
  static std::string databasePath(const std::string& directory);

  // Opens (creating when missing) the database in `directory`. A file there
  // that is not a database, or a damaged one, is renamed to
  // "<file>.corrupt-<yyyyMMdd_HHmmss>" and a new, empty store takes its
  // place. Any other failure to open throws, and so does a second call.
  static Task<void> init(std::string directory);

  // The record whose url, method and userId equal the given record's (the
  // other fields are ignored); letter case counts. Nothing when none.
  // Synchronous on the calling thread whatever the record's size, and blind
  // to writes still queued on the worker: the page's requests use lookup.
  static std::optional<HttpCacheModel> get(const HttpCacheModel& model);

  // The same record, for a request of the page that failed: found on the
  // main loop when it is small and nothing is queued (the task is then done
  // when this returns), else by the worker after the jobs queued before it.
  static Task<std::optional<HttpCacheModel>> lookup(HttpCacheModel model);

  // Stores the record in one write transaction. A record with the same
  // (url, method, userId) is replaced, keeping its id. Its body is the
  // record's own, or, when `parsed` is not null, the JSON text of that
  // value, written by the store: on the worker when it is large, where the
  // parsed value is then also released. Yields the stored id, or nothing
  // when the body is above kMaxCachedBodyBytes (logged at warning level). A
  // small record is written before this returns when the worker is idle;
  // callers need not await it either way.
  static Task<std::optional<std::int64_t>> put(HttpCacheModel model, nlohmann::json parsed = nullptr);

  // Removes every record, after the jobs handed over before it.
  static Task<void> deleteAll();

  // Closes the database so that init may open it again (a restart); the
  // worker finishes its jobs first.
  static void resetForTesting();
  // Runs `job` on the store's worker, in turn with its writes, counted as a
  // write that quitting waits for (a store that hangs).
  static Task<void> runOnWorkerForTesting(std::function<void()> job);
  // `count` puts of make(0) .. make(count - 1) in a single transaction on the
  // main loop's connection, to build large stores of small records quickly.
  static void putAllForTesting(std::size_t count, const std::function<HttpCacheModel(std::size_t)>& make);
};

}  // namespace lorvane

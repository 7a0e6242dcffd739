// The offline response cache: one SQLite table of HttpCacheModel records in
// the HTTP cache directory, keyed by (url, method, userId).
//
// Every call is synchronous on the main loop. The database stays open until
// the process ends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "models/http_cache_model.h"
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
  static std::optional<HttpCacheModel> get(const HttpCacheModel& model);

  // Stores the record in one write transaction. A record with the same
  // (url, method, userId) is replaced, keeping its id. Yields the stored id.
  // The work is done before the call returns; callers need not await it.
  static Task<std::int64_t> put(HttpCacheModel model);

  // Removes every record.
  static void deleteAll();

  // Closes the database so that init may open it again (a restart).
  static void resetForTesting();
  // `count` puts of make(0) .. make(count - 1) in a single transaction, to
  // build large stores quickly.
  static void putAllForTesting(std::size_t count, const std::function<HttpCacheModel(std::size_t)>& make);
};

}  // namespace lorvane

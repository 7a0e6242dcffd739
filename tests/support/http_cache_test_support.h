// Looking at the cache directory from outside the store, as a person would:
// the tests and the benches read the store's file through connections of
// their own.
#pragma once

#include <glib.h>

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/sqlite.h"
#include "support/test_environment.h"

namespace lorvane::test {

// The number of records in the database file, read through a connection of
// its own.
inline std::int64_t cacheRowCount(const std::string& databasePath) {
  auto db = sqlite::Connection::open(databasePath, sqlite::Access::readOnly, "Cache reader");
  auto count = db.prepare("SELECT count(*) FROM HttpCacheModel", sqlite::Reuse::once, "count the records");
  if (!count.step("count the records")) throw std::runtime_error("cannot count the records of " + databasePath);
  return count.integer(0);
}

// Whether the database file holds a record for `url` (only the key index is
// read); false while there is no file yet, so it can be waited for.
inline bool cacheHoldsRecordFor(const std::string& databasePath, const std::string& url) {
  try {
    auto db = sqlite::Connection::open(databasePath, sqlite::Access::readOnly, "Cache reader");
    auto find = db.prepare("SELECT id FROM HttpCacheModel WHERE url = ?1", sqlite::Reuse::once, "find a record");
    return find.bindText(1, url).step("find a record");
  } catch (const sqlite::Error&) {
    return false;  // no file, or no table, yet
  }
}

// Names of the files in `dir` that recovery moved aside, sorted.
inline std::vector<std::string> cacheFilesAside(const std::string& dir) {
  std::vector<std::string> names;
  if (GDir* listing = g_dir_open(dir.c_str(), 0, nullptr)) {
    while (const char* name = g_dir_read_name(listing)) {
      if (std::string(name).find(".corrupt-") != std::string::npos) names.emplace_back(name);
    }
    g_dir_close(listing);
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace lorvane::test

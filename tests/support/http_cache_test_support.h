// Looking at the cache directory from outside the store, as a person would:
// the tests and the benches read the store's file through connections of
// their own.
#pragma once

#include <glib.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace lorvane::test {

// The number of records in the database file, read through a connection of
// its own.
inline std::int64_t cacheRowCount(const std::string& databasePath) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(databasePath.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    throw std::runtime_error("cannot open " + databasePath);
  }
  sqlite3_stmt* statement = nullptr;
  std::int64_t count = -1;
  if (sqlite3_prepare_v2(db, "SELECT count(*) FROM HttpCacheModel", -1, &statement, nullptr) == SQLITE_OK &&
      sqlite3_step(statement) == SQLITE_ROW) {
    count = sqlite3_column_int64(statement, 0);
  }
  sqlite3_finalize(statement);
  sqlite3_close(db);
  if (count < 0) throw std::runtime_error("cannot count the records of " + databasePath);
  return count;
}

// Whether the database file holds a record for `url` (only the key index is
// read); false while there is no file yet, so it can be waited for.
inline bool cacheHoldsRecordFor(const std::string& databasePath, const std::string& url) {
  sqlite3* db = nullptr;
  bool found = false;
  if (sqlite3_open_v2(databasePath.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT id FROM HttpCacheModel WHERE url = ?1", -1, &statement, nullptr) == SQLITE_OK) {
      sqlite3_bind_text(statement, 1, url.c_str(), -1, SQLITE_TRANSIENT);
      found = sqlite3_step(statement) == SQLITE_ROW;
    }
    sqlite3_finalize(statement);
  }
  sqlite3_close(db);
  return found;
}

// A new, empty directory under the test root, so that tests run in one
// process do not see each other's files.
inline std::string freshDirectory(const std::string& testRoot, const std::string& name) {
  std::string path = testRoot + "/" + name + "-XXXXXX";
  if (!g_mkdtemp(path.data())) throw std::runtime_error("cannot create a directory under " + testRoot);
  return path;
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

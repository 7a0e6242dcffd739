/*
 * Finds out whether a SQLite file is damaged, and moves one out of the way. The check opens the
 * file read-only, runs SQLite's quick check and releases its statement and connection before
 * returning, so it holds nothing open when the file is renamed. The move does not repeat the
 * check: the caller decides from the first answer. It renames the main file first, then deals with
 * the side files.
 */
#include "helpers/damaged_database.h"

#include <glib.h>
#include <glib/gstdio.h>
#include <sqlite3.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "helpers/common_helper.h"

namespace lorvane {
namespace {

struct DatabaseCloser {
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};

bool isDamageCode(int code) {
  // Extended codes keep the primary one in the low byte: 267 (SQLITE_CORRUPT_VTAB) & 0xff is 11,
  // SQLITE_CORRUPT.
  const int primary = code & 0xff;
  return primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT;
}

void renameOrThrow(const std::string& from, const std::string& to) {
  if (g_rename(from.c_str(), to.c_str()) != 0) {
    throw std::runtime_error("cannot move " + from + " to " + to + ": " + std::strerror(errno));
  }
}

void removeOrThrow(const std::string& path) {
  if (g_remove(path.c_str()) != 0 && errno != ENOENT) {
    throw std::runtime_error("cannot remove " + path + ": " + std::strerror(errno));
  }
}

std::int64_t fileSize(const std::string& path) {
  GStatBuf info;
  return g_stat(path.c_str(), &info) == 0 ? std::int64_t(info.st_size) : -1;
}

}  // namespace

std::optional<std::string> databaseDamage(const std::string& path) {
  if (fileSize(path) <= 0) return std::nullopt;  // absent or empty: SQLite starts it afresh
  sqlite3* opened = nullptr;
  const int openCode = sqlite3_open_v2(path.c_str(), &opened, SQLITE_OPEN_READONLY, nullptr);
  // SQLite usually hands back a handle even when opening fails, so it is owned before the code is
  // looked at.
  std::unique_ptr<sqlite3, DatabaseCloser> db(opened);
  if (openCode != SQLITE_OK) {
    if (isDamageCode(openCode)) return std::string(sqlite3_errstr(openCode));
    return std::nullopt;
  }
  // Looking must not change the file: no checkpoint of its log on close.
  sqlite3_db_config(db.get(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
  sqlite3_stmt* raw = nullptr;
  int code = sqlite3_prepare_v2(db.get(), "PRAGMA quick_check(1)", -1, &raw, nullptr);
  // Declared after db, so the statement is finalized before the connection closes.
  std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> check(raw, sqlite3_finalize);
  if (code == SQLITE_OK) code = sqlite3_step(check.get());
  if (code == SQLITE_ROW) {
    const auto* answer = reinterpret_cast<const char*>(sqlite3_column_text(check.get(), 0));
    const std::string verdict = answer ? answer : "";
    if (verdict == "ok") return std::nullopt;
    return "quick check: " + verdict;
  }
  if (isDamageCode(code)) return std::string(sqlite3_errmsg(db.get()));
  return std::nullopt;  // busy, locked, unreadable: not ours to mend
}

std::string moveDatabaseAside(const std::string& path) {
  const std::string base = path + ".corrupt-" + CommonHelper::getFileNameFromDatetime();
  std::string aside = base;
  // If the base name and "-2" both exist, this settles on "-3".
  for (int n = 2; g_file_test(aside.c_str(), G_FILE_TEST_EXISTS); ++n) aside = base + "-" + std::to_string(n);
  // A failure here throws before anything has moved.
  renameOrThrow(path, aside);
  const std::string log = path + "-wal";
  if (fileSize(log) > 0) {
    // SQLite finds a log by adding "-wal" to the database's name, so it must follow the new name.
    renameOrThrow(log, aside + "-wal");
  } else {
    removeOrThrow(log);  // absent, or an empty one an attempt to open made
  }
  removeOrThrow(path + "-shm");
  return aside;
}

}  // namespace lorvane

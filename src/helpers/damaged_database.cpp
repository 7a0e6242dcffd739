#include "helpers/damaged_database.h"

#include <glib.h>
#include <glib/gstdio.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "helpers/common_helper.h"
#include "platform/sqlite.h"

namespace lorvane {
namespace {

std::int64_t fileSize(const std::string& path) {
  GStatBuf info;
  return g_stat(path.c_str(), &info) == 0 ? std::int64_t(info.st_size) : -1;
}

}  // namespace

std::optional<std::string> databaseDamage(const std::string& path) {
  if (fileSize(path) <= 0) return std::nullopt;  // absent or empty: SQLite starts it afresh
  try {
    auto db = sqlite::Connection::open(path, sqlite::Access::readOnly, "Damage check");
    // Looking must not change the file: no checkpoint of its log on close.
    db.keepFilesAsTheyAreOnClose();
    auto check = db.prepare("PRAGMA quick_check(1)", sqlite::Reuse::once, "check the file");
    if (!check.step("check the file")) return std::nullopt;
    const std::string verdict = check.text(0);
    if (verdict == "ok") return std::nullopt;
    return "quick check: " + verdict;
  } catch (const sqlite::Error& error) {
    if (error.damagedFile()) return error.detail();
    return std::nullopt;  // busy, locked, unreadable: not ours to mend
  }
}

std::string moveDatabaseAside(const std::string& path, const RenameFile& renameGiven) {
  const RenameFile move = renameGiven ? renameGiven : RenameFile([](const std::string& from, const std::string& to) {
    return g_rename(from.c_str(), to.c_str());
  });
  constexpr const char* kSuffixes[] = {"", "-wal", "-shm"};
  const auto anyTaken = [&](const std::string& name) {
    for (const char* suffix : kSuffixes) {
      if (g_file_test((name + suffix).c_str(), G_FILE_TEST_EXISTS)) return true;
    }
    return false;
  };
  const std::string base = path + ".corrupt-" + CommonHelper::getFileNameFromDatetime();
  std::string aside = base;
  for (int n = 2; anyTaken(aside); ++n) aside = base + "-" + std::to_string(n);

  // An empty log (what an attempt to open leaves) holds nothing, and its
  // index indexes nothing: those two are removed once the rest has moved.
  const bool logHoldsData = fileSize(path + "-wal") > 0;
  // The main file first: without it the others are of no use to anyone.
  std::vector<const char*> moved;
  for (const char* suffix : kSuffixes) {
    const std::string from = path + suffix;
    if (*suffix && (!logHoldsData || !g_file_test(from.c_str(), G_FILE_TEST_EXISTS))) continue;
    if (move(from, aside + suffix) == 0) {
      moved.push_back(suffix);
      continue;
    }
    const std::string failure = "cannot move " + from + " to " + aside + suffix + ": " + std::strerror(errno);
    // Back where they were, so that the store is as it was: whole, if damaged.
    std::string stranded;
    for (auto it = moved.rbegin(); it != moved.rend(); ++it) {
      if (move(aside + *it, path + *it) != 0) {
        stranded += "; " + path + *it + " is now " + aside + *it + " (" + std::strerror(errno) + ")";
      }
    }
    if (stranded.empty()) throw std::runtime_error(failure + "; nothing was moved");
    throw std::runtime_error(failure + "; what was moved could not all go back" + stranded);
  }
  if (!logHoldsData) {
    for (const char* suffix : {"-wal", "-shm"}) g_remove((path + suffix).c_str());
  }
  return aside;
}

}  // namespace lorvane

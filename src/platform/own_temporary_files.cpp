/*
 * Tracks temporary files in a list held in memory and mirrored to a record on disk, so that
 * leftovers can be removed even after a crash. The functions share one mutex-guarded state, and
 * each change to the list rewrites the whole record. Until useRecord names a record, the list
 * lives in memory only.
 */
#include "platform/own_temporary_files.h"

#include <glib.h>
#include <glib/gstdio.h>

#include <algorithm>
#include <cctype>
#include <mutex>

#include "platform/g_ref_ptr.h"

namespace lorvane {
namespace {

struct State {
  std::mutex mutex;
  std::string recordPath;
  std::vector<std::string> listed;
};

State& state() {
  static State s;
  return s;
}

// One path a line, escaped (a name may hold a line break).
std::vector<std::string> readRecord(const std::string& recordPath) {
  std::vector<std::string> paths;
  gchar* text = nullptr;
  // A record that is missing or unreadable counts as an empty one.
  if (!g_file_get_contents(recordPath.c_str(), &text, nullptr, nullptr)) return paths;
  GUniquePtr<char> owned(text);
  GUniqueStrv lines(g_strsplit(text, "\n", -1));
  for (char** line = lines.get(); *line; ++line) {
    // Each path is written with a line break after it, so the split ends in an empty piece.
    if (**line == '\0') continue;
    GUniquePtr<char> path(g_strcompress(*line));
    paths.emplace_back(path.get());
  }
  return paths;
}

// There only while something is listed.
void writeRecord(const State& s) {
  if (s.recordPath.empty()) return;
  if (s.listed.empty()) {
    g_remove(s.recordPath.c_str());
    return;
  }
  std::string text;
  for (const auto& path : s.listed) {
    GUniquePtr<char> escaped(g_strescape(path.c_str(), nullptr));
    text += std::string(escaped.get()) + "\n";
  }
  // A record that cannot be written only costs the next start its clean-up.
  g_file_set_contents(s.recordPath.c_str(), text.data(), static_cast<gssize>(text.size()), nullptr);
}

}  // namespace

bool OwnTemporaryFiles::looksLikeOne(const std::string& path) {
  GUniquePtr<char> base(g_path_get_basename(path.c_str()));
  const std::string name = base.get();
  constexpr std::size_t kSuffix = 7;  // ".XXXXXX"
  // The shortest match has nine characters: in ".a.Ab12Cd" the second dot is at 9 - 7 = 2.
  if (name.size() < 1 + 1 + kSuffix || name[0] != '.' || name[name.size() - kSuffix] != '.') return false;
  if (!std::all_of(name.end() - 6, name.end(), [](unsigned char c) { return std::isalnum(c); })) return false;
  // lstat does not follow a link, so a link to a regular file fails the test.
  GStatBuf info;
  return g_lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

std::vector<std::string> OwnTemporaryFiles::useRecord(const std::string& recordPath) {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  std::vector<std::string> removed;
  for (const auto& path : readRecord(recordPath)) {
    if (looksLikeOne(path) && g_remove(path.c_str()) == 0) removed.push_back(path);
  }
  s.recordPath = recordPath;
  // The record is rewritten from the list in memory, so old entries leave it whether or not their
  // files were removed.
  if (!removed.empty() || g_file_test(recordPath.c_str(), G_FILE_TEST_EXISTS)) writeRecord(s);
  return removed;
}

void OwnTemporaryFiles::add(const std::string& path) {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  s.listed.push_back(path);
  writeRecord(s);
}

void OwnTemporaryFiles::forget(const std::string& path) {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  const auto found = std::find(s.listed.begin(), s.listed.end(), path);
  // An unlisted path costs no disk write.
  if (found == s.listed.end()) return;
  s.listed.erase(found);
  writeRecord(s);
}

void OwnTemporaryFiles::removeAll() {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  for (const auto& path : s.listed) g_remove(path.c_str());
  s.listed.clear();
  writeRecord(s);
}

// Files and the record on disk stay as they are.
void OwnTemporaryFiles::resetForTesting() {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  s.recordPath.clear();
  s.listed.clear();
}

}  // namespace lorvane

// The web engine's helper processes that this test process started (through
// the sandbox's helpers), found in /proc, so a test can kill them as a crash
// or the system's out-of-memory killer would.
#pragma once

#include <dirent.h>
#include <glib.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace lorvane::test {

// The kernel keeps 15 characters of a process's name.
inline constexpr const char* kWebProcessName = "WebKitWebProces";
inline constexpr const char* kNetworkProcessName = "WebKitNetworkPr";

// A process's /proc/<pid>/stat, or nothing once the process has gone (it
// may go between the listing and the read, which then fails).
inline std::string processStat(const std::string& pid) {
  gchar* contents = nullptr;
  gsize length = 0;
  if (!g_file_get_contents(("/proc/" + pid + "/stat").c_str(), &contents, &length, nullptr)) return {};
  std::string stat(contents, length);
  g_free(contents);
  return stat;
}

inline std::vector<pid_t> engineProcesses(const std::string& namePrefix) {
  std::map<pid_t, pid_t> parents;
  std::set<pid_t> candidates;
  const std::unique_ptr<DIR, int (*)(DIR*)> proc(opendir("/proc"), closedir);
  if (!proc) return {};
  while (dirent* entry = readdir(proc.get())) {
    const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
    if (pid <= 0) continue;
    const std::string stat = processStat(entry->d_name);
    const auto open = stat.find('(');
    const auto close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    const std::string name = stat.substr(open + 1, close - open - 1);
    std::istringstream rest(stat.substr(close + 1));
    std::string state;
    pid_t parent = 0;
    rest >> state >> parent;
    if (state == "Z") continue;
    parents[pid] = parent;
    if (name.rfind(namePrefix, 0) == 0) candidates.insert(pid);
  }
  std::vector<pid_t> ours;
  for (pid_t pid : candidates) {
    for (pid_t up = parents[pid]; up > 1; up = parents.contains(up) ? parents[up] : 0) {
      if (up == getpid()) {
        ours.push_back(pid);
        break;
      }
    }
  }
  return ours;
}

// Whether every one of `pids` has died (a zombie not yet reaped counts).
inline bool allDead(const std::vector<pid_t>& pids) {
  for (pid_t pid : pids) {
    const std::string stat = processStat(std::to_string(pid));
    const auto close = stat.rfind(')');
    if (close != std::string::npos && stat.compare(close + 1, 3, " Z ") != 0) return false;
  }
  return true;
}

// Kills every such process of this test; false when there was none.
inline bool killEngineProcesses(const std::string& namePrefix) {
  const auto pids = engineProcesses(namePrefix);
  for (pid_t pid : pids) kill(pid, SIGKILL);
  return !pids.empty();
}

}  // namespace lorvane::test

// A process and its descendants, and what they hold in memory (PSS: each
// page shared by n processes counts 1/n to each), read from /proc.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace lorvane::bench {

// `root` and every process descended from it, parents before children.
inline std::vector<int> processTree(int root) {
  std::map<int, std::vector<int>> children;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.empty() || !std::isdigit(static_cast<unsigned char>(name[0]))) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    const auto close = text.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(text.substr(close + 2));
    char state;
    int parent;
    if (rest >> state >> parent) children[parent].push_back(std::stoi(name));
  }
  std::vector<int> tree{root};
  for (std::size_t i = 0; i < tree.size(); ++i) {
    for (int child : children[tree[i]]) tree.push_back(child);
  }
  return tree;
}

// One figure of /proc/<pid>/smaps_rollup, e.g. "Pss" (all the process's
// pages) or "Pss_Anon" (its anonymous ones: what it allocated itself, which
// other processes mapping the same libraries do not change).
inline long rollupKilobytes(int pid, const std::string& field = "Pss") {
  std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
  std::string line;
  const std::string prefix = field + ":";
  while (std::getline(rollup, line)) {
    if (line.rfind(prefix, 0) == 0) return std::stol(line.substr(prefix.size()));
  }
  return 0;
}

inline long pssKilobytes(int pid) { return rollupKilobytes(pid, "Pss"); }

inline std::string processName(int pid) {
  std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(comm, name);
  return name;
}

// Processor time the process has used, its ended threads included, in
// seconds (utime and stime of /proc/<pid>/stat, in clock ticks).
inline double cpuSeconds(int pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), {});
  const auto close = text.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream rest(text.substr(close + 2));
  std::string field;
  unsigned long long user = 0, system = 0;
  // After the name: state is field 3, utime 14 and stime 15.
  for (int i = 3; i < 14 && rest >> field; ++i) {
  }
  rest >> user >> system;
  return static_cast<double>(user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Where a process's PSS lies, by mapping: the heap, anonymous mappings, the
// stack, and each file by its name; the largest `top` of them, in MB.
inline std::vector<std::pair<std::string, double>> pssByMapping(int pid, std::size_t top = 8) {
  std::ifstream smaps("/proc/" + std::to_string(pid) + "/smaps");
  std::map<std::string, long> kilobytes;
  std::string line, current = "[anon]";
  while (std::getline(smaps, line)) {
    if (line.empty()) continue;
    if (std::isxdigit(static_cast<unsigned char>(line[0])) && line.find('-') < line.find(' ')) {
      // "start-end perms offset dev inode [path]": the path is the sixth field.
      std::istringstream fields(line);
      std::string skip, path;
      for (int i = 0; i < 5; ++i) fields >> skip;
      std::getline(fields >> std::ws, path);
      current = path.empty() ? "[anon]" : std::filesystem::path(path).filename().string();
      if (path.starts_with("[")) current = path;
    } else if (line.rfind("Pss:", 0) == 0) {
      kilobytes[current] += std::stol(line.substr(4));
    }
  }
  std::vector<std::pair<std::string, double>> largest;
  for (const auto& [name, size] : kilobytes) largest.emplace_back(name, size / 1024.0);
  std::sort(largest.begin(), largest.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  if (largest.size() > top) largest.resize(top);
  return largest;
}

// `root` and its descendants, leaving out the subtrees of `excluded` (a
// helper the bench itself started).
inline std::vector<int> processTreeWithout(int root, const std::set<int>& excluded) {
  std::set<int> left;
  for (int pid : excluded) {
    for (int descendant : processTree(pid)) left.insert(descendant);
  }
  std::vector<int> kept;
  for (int pid : processTree(root)) {
    if (!left.count(pid)) kept.push_back(pid);
  }
  return kept;
}

// The tree's anonymous PSS.
inline double treeAnonymousPssMegabytes(int root, const std::set<int>& excluded = {}) {
  long kilobytes = 0;
  for (int pid : processTreeWithout(root, excluded)) kilobytes += rollupKilobytes(pid, "Pss_Anon");
  return kilobytes / 1024.0;
}

// The tree's PSS; with `details`, each process's share and its largest
// mappings are printed too.
inline double treePssMegabytes(int root, bool details, const std::set<int>& excluded = {}) {
  long kilobytes = 0;
  for (int pid : processTreeWithout(root, excluded)) {
    const long own = pssKilobytes(pid);
    if (details && own > 0) {
      std::printf("    %-24s %6.1f MB:", processName(pid).c_str(), own / 1024.0);
      for (const auto& [mapping, size] : pssByMapping(pid, 5)) std::printf(" %s %.1f", mapping.c_str(), size);
      std::printf("\n");
    }
    kilobytes += own;
  }
  return kilobytes / 1024.0;
}

// The processor time of each process of the tree alive now.
inline std::map<int, double> treeCpuSeconds(int root, const std::set<int>& excluded = {}) {
  std::map<int, double> seconds;
  for (int pid : processTreeWithout(root, excluded)) seconds[pid] = cpuSeconds(pid);
  return seconds;
}

// What the tree used between two readings (a process that ended in between
// is left out; one that started counts from its start).
inline double cpuSecondsBetween(const std::map<int, double>& before, const std::map<int, double>& after) {
  double used = 0;
  for (const auto& [pid, seconds] : after) {
    const auto earlier = before.find(pid);
    used += seconds - (earlier == before.end() ? 0 : earlier->second);
  }
  return used;
}

}  // namespace lorvane::bench

// A process and its descendants, and what they hold in memory (PSS: each
// page shared by n processes counts 1/n to each), read from /proc.
#pragma once

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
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

inline long pssKilobytes(int pid) {
  std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
  std::string line;
  while (std::getline(rollup, line)) {
    if (line.rfind("Pss:", 0) == 0) return std::stol(line.substr(4));
  }
  return 0;
}

inline std::string processName(int pid) {
  std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(comm, name);
  return name;
}

// The tree's PSS, leaving out the subtrees of `excluded` (a helper the bench
// itself started); with `details`, each process's share is printed too.
inline double treePssMegabytes(int root, bool details, const std::set<int>& excluded = {}) {
  std::set<int> left;
  for (int pid : excluded) {
    for (int descendant : processTree(pid)) left.insert(descendant);
  }
  long kilobytes = 0;
  for (int pid : processTree(root)) {
    if (left.count(pid)) continue;
    const long own = pssKilobytes(pid);
    if (details && own > 0) std::printf("    %-24s %6.1f MB\n", processName(pid).c_str(), own / 1024.0);
    kilobytes += own;
  }
  return kilobytes / 1024.0;
}

}  // namespace lorvane::bench

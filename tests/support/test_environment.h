// Every test process gets its own HOME and XDG directories under a fresh
// temporary folder, set before any test code runs, so nothing a test does
// touches the developer's files or another test's.
#pragma once

#include <glib.h>

#include <chrono>
#include <functional>
#include <stdexcept>
#include <string>

#include "platform/task.h"

namespace lorvane::test {

// The temporary root of this process ($root/home, $root/data, ...).
const std::string& testRoot();
// $XDG_DATA_HOME/Lorvane: the client's support directory in tests.
std::string supportDir();

std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& text);
bool exists(const std::string& path);

// Runs the default main context until `done` holds or the time-out passes.
bool runLoopUntil(const std::function<bool()>& done,
                  std::chrono::milliseconds timeout = std::chrono::milliseconds(5000));

// Runs the main context until the task has finished, then yields its result
// (or rethrows). Fails the test with an exception on time-out.
template <typename T>
T await(Task<T> task, std::chrono::milliseconds timeout = std::chrono::milliseconds(5000)) {
  if (!runLoopUntil([&] { return task.done(); }, timeout)) throw std::runtime_error("task timed out");
  return task.result();
}

}  // namespace lorvane::test

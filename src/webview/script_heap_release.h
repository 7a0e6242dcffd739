// Asks a page's web process to collect its script heap once the page has
// moved megabytes through the bridge and gone quiet.
//
// A map opened through the bridge leaves its text behind in the page's
// script heap several times over (the parts, their joined text, the parsed
// map the page replaced). The engine's collector takes that back only when
// the heap grows again, so a page that opened a few large maps and then sat
// in the tray holds a hundred megabytes of garbage for hours. The client
// knows when such traffic ended; the web process does not.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>

#include "platform/timer_set.h"

namespace lorvane {

class ScriptHeapRelease {
 public:
  using Ask = std::function<void()>;
  // Traffic worth a collection, and how long the bridge must be quiet after.
  static constexpr std::size_t kAfterBytes = 4u * 1024 * 1024;
  static constexpr std::chrono::milliseconds kQuiet{3000};
  // Steady traffic postpones the collection by at most this much.
  static constexpr std::chrono::milliseconds kLongestPostponement{30000};

  explicit ScriptHeapRelease(Ask ask, std::size_t afterBytes = kAfterBytes);

  // `bytes` crossed the bridge, either way.
  void moved(std::size_t bytes);
  // Whether a collection is planned (for tests).
  bool planned() const { return timer_ != nullptr; }

 private:
  void release();

  Ask ask_;
  std::size_t afterBytes_;
  std::size_t since_ = 0;  // bytes moved since the last collection
  std::chrono::microseconds plannedFirst_{0};  // on the clock's monotonic time
  std::unique_ptr<TimerSet> timer_;
};

}  // namespace lorvane

// One-shot main-loop timers that belong to an owner: whatever has not fired
// when the owner goes is removed from the loop with it, so no timer ever
// calls into an object that no longer exists.
#pragma once

#include <glib.h>

#include <chrono>
#include <functional>
#include <memory>
#include <set>

namespace lorvane {

class TimerSet {
 public:
  TimerSet() = default;
  ~TimerSet();
  TimerSet(const TimerSet&) = delete;
  TimerSet& operator=(const TimerSet&) = delete;

  // Calls `fire` once on the main loop after `delay`, unless the set is
  // destroyed first.
  void start(std::chrono::milliseconds delay, std::function<void()> fire);
  // Timers started and not fired yet.
  std::size_t pending() const { return sources_->size(); }

 private:
  // Shared with the sources' callbacks, which forget their id when they fire.
  std::shared_ptr<std::set<guint>> sources_ = std::make_shared<std::set<guint>>();
};

}  // namespace lorvane

// One-shot timers that belong to an owner: whatever has not fired when the
// owner goes is dropped with it, so no timer ever calls into an object that
// no longer exists. The timers are the clock's (platform/clock.h).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>

#include "platform/clock.h"

namespace lorvane {

class TimerSet {
 public:
  TimerSet() = default;
  TimerSet(const TimerSet&) = delete;
  TimerSet& operator=(const TimerSet&) = delete;

  // Calls `fire` once on the main loop after `delay`, unless the set is
  // destroyed first. The set may be destroyed from within `fire`.
  void start(std::chrono::milliseconds delay, std::function<void()> fire);
  // Timers started and not fired yet.
  std::size_t pending() const { return timers_->size(); }

 private:
  using Timers = std::map<std::uint64_t, std::unique_ptr<Clock::Timer>>;
  // Shared with the timers' callbacks, which take their own out when they fire.
  std::shared_ptr<Timers> timers_ = std::make_shared<Timers>();
  std::uint64_t started_ = 0;
};

}  // namespace lorvane

#include "platform/timer_set.h"

#include <utility>

namespace lorvane {

void TimerSet::start(std::chrono::milliseconds delay, std::function<void()> fire) {
  const std::uint64_t id = ++started_;
  auto timer = Clock::current().start(delay, [timers = std::weak_ptr<Timers>(timers_), id, fire = std::move(fire)] {
    const std::shared_ptr<Timers> owner = timers.lock();
    if (!owner) return;
    // Kept until `fire` has returned: it may destroy the set, and with it
    // this very callback's timer.
    auto self = owner->extract(id);
    fire();
  });
  timers_->emplace(id, std::move(timer));
}

}  // namespace lorvane

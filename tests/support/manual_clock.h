// The tests' clock: time moves only when the test moves it, so a test of a
// timer waits no real second for it.
//
// While one exists it is the client's clock (Clock::current()). It starts at
// the real time of its creation; advance() moves both the monotonic and the
// wall time.
#pragma once

#include <glib.h>

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>

#include "platform/clock.h"

namespace lorvane::test {

class ManualClock final : public Clock {
 public:
  ManualClock();
  ~ManualClock() override;
  ManualClock(const ManualClock&) = delete;
  ManualClock& operator=(const ManualClock&) = delete;

  std::chrono::microseconds monotonic() const override;
  std::chrono::microseconds wall() const override;
  // In the zone of the time last given to setNow (the local zone before).
  GRefPtr<GDateTime> localNow() const override;
  std::unique_ptr<Timer> start(std::chrono::milliseconds delay, std::function<void()> fire) override;

  // Puts the wall time at `at` and localNow in its zone; the monotonic time
  // and the timers stay as they are.
  void setNow(GDateTime* at);
  // Moves time on by `duration`. Each timer that falls due meanwhile fires at
  // its own time, earliest first (in the order they were started when due
  // together), on the main loop; what it set off on the loop runs before the
  // next one, so a timer started on the way fires too when it falls due.
  void advance(std::chrono::milliseconds duration);
  // Timers started that have neither fired nor been dropped.
  std::size_t pending() const;
  // How long until the next of them falls due (rounded up to a millisecond);
  // nothing when none is pending.
  std::optional<std::chrono::milliseconds> untilNext() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
  Clock* previous_ = nullptr;
};

}  // namespace lorvane::test

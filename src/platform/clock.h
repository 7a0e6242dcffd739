// The one clock the client reads: the time now and the timers it starts.
//
// Everything of the client that waits (a delay in a coroutine, a one-shot
// timer) or asks what time it is goes through Clock::current(). In the
// program that is the main loop's time and GLib timeout sources; a test puts
// a ManualClock in its place, whose time moves only when the test says so.
//
// The clock is read and its timers started on the main loop only. What may
// run on another thread (a log line's time, a record made by the cache's
// worker, a thread waiting for the main loop) keeps to GLib's time, and so
// do the web engine's own timers (a page's setTimeout, the web process).
#pragma once

#include <glib.h>

#include <chrono>
#include <coroutine>
#include <cstdint>
#include <functional>
#include <memory>

#include "platform/g_ref_ptr.h"

namespace lorvane {

class Clock {
 public:
  // A started one-shot timer: dropping it before it fired means it never
  // fires (and what `fire` captured goes with it). Safe to drop from within
  // its own `fire`.
  class Timer {
   public:
    virtual ~Timer() = default;
  };

  virtual ~Clock() = default;

  // Time since an arbitrary start, never going back.
  virtual std::chrono::microseconds monotonic() const = 0;
  // Time since the Unix epoch.
  virtual std::chrono::microseconds wall() const = 0;
  // The wall time in the local time zone.
  virtual GRefPtr<GDateTime> localNow() const;
  // Calls `fire` once on the main loop after `delay`.
  [[nodiscard]] virtual std::unique_ptr<Timer> start(std::chrono::milliseconds delay, std::function<void()> fire) = 0;

  // The clock of the client: the system's unless a ManualClock stands in.
  static Clock& current();

 protected:
  // For a ManualClock, which stands in for its lifetime; yields the previous.
  static Clock* exchangeCurrent(Clock* clock);
};

// The wall time in whole seconds since the Unix epoch.
std::int64_t unixSeconds();

// Resumes the awaiting coroutine after `delay`, from a timer of the clock.
class Delay {
 public:
  explicit Delay(std::chrono::milliseconds delay) : delay_(delay) {}
  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> handle) {
    timer_ = Clock::current().start(delay_, [handle] { handle.resume(); });
  }
  void await_resume() const noexcept {}

 private:
  std::chrono::milliseconds delay_;
  // Lives in the waiting coroutine's frame.
  std::unique_ptr<Clock::Timer> timer_;
};

inline Delay delay(std::chrono::milliseconds ms) { return Delay(ms); }

}  // namespace lorvane

// Awaitables that resume a coroutine from the GLib main loop.
#pragma once

#include <glib.h>

#include <chrono>
#include <coroutine>

namespace lorvane {

// Resumes after the given delay, from a main-loop timer.
class Delay {
 public:
  explicit Delay(std::chrono::milliseconds delay) : delay_(delay) {}
  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> handle) {
    g_timeout_add_full(
        G_PRIORITY_DEFAULT, static_cast<guint>(delay_.count()),
        [](gpointer data) -> gboolean {
          std::coroutine_handle<>::from_address(data).resume();
          return G_SOURCE_REMOVE;
        },
        handle.address(), nullptr);
  }
  void await_resume() const noexcept {}

 private:
  std::chrono::milliseconds delay_;
};

inline Delay delay(std::chrono::milliseconds ms) { return Delay(ms); }

// Resumes on a later iteration of the main loop, after the events that are
// already queued: how "after the caller has returned" is expressed.
class NextIteration {
 public:
  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> handle) {
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          std::coroutine_handle<>::from_address(data).resume();
          return G_SOURCE_REMOVE;
        },
        handle.address(), nullptr);
  }
  void await_resume() const noexcept {}
};

inline NextIteration nextIteration() { return {}; }

}  // namespace lorvane

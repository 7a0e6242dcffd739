// Awaitables that resume a coroutine from the GLib main loop.
#pragma once

#include <glib.h>

#include <chrono>
#include <coroutine>
#include <functional>

#include "platform/g_ref_ptr.h"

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

// Resumes `handle` on a later iteration of the main loop, never on the spot:
// how a coroutine waiting for something that just happened (an answer, a
// reply) goes on after the code that reported it has returned.
inline void resumeOnNextIteration(std::coroutine_handle<> handle, int priority = G_PRIORITY_DEFAULT) {
  g_idle_add_full(
      priority,
      [](gpointer address) -> gboolean {
        std::coroutine_handle<>::from_address(address).resume();
        return G_SOURCE_REMOVE;
      },
      handle.address(), nullptr);
}

// Resumes on a later iteration of the main loop, after the events that are
// already queued: how "after the caller has returned" is expressed. At
// G_PRIORITY_DEFAULT_IDLE it also waits for what the window has to draw.
class NextIteration {
 public:
  explicit NextIteration(int priority) : priority_(priority) {}
  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> handle) { resumeOnNextIteration(handle, priority_); }
  void await_resume() const noexcept {}

 private:
  int priority_;
};

inline NextIteration nextIteration(int priority = G_PRIORITY_DEFAULT) { return NextIteration(priority); }

// Runs `work` on a later iteration of the main loop (after `delay`, if one is
// given), from whichever thread asks: how another thread hands something to
// the main loop, and the main loop's one-shot timer. Never runs it on the
// spot, not even when the caller is the main loop itself.
inline void runOnMainLoop(std::function<void()> work, std::chrono::milliseconds delay = std::chrono::milliseconds(0)) {
  GRefPtr<GSource> source =
      adoptGRef(delay.count() > 0 ? g_timeout_source_new(static_cast<guint>(delay.count())) : g_idle_source_new());
  g_source_set_priority(source.get(), G_PRIORITY_DEFAULT);
  g_source_set_callback(
      source.get(),
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(work)), [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
  g_source_attach(source.get(), g_main_context_default());
}

}  // namespace lorvane

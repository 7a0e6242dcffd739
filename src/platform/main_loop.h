// Awaitables that resume a coroutine from the GLib main loop.
#pragma once

#include <glib.h>

#include <chrono>
#include <coroutine>
#include <functional>

#include "platform/clock.h"
#include "platform/g_ref_ptr.h"

namespace lorvane {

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

// Runs `work` on a later iteration of the main loop, from whichever thread
// asks: how another thread hands something to the main loop. Never runs it
// on the spot, not even when the caller is the main loop itself. (A timer is
// the clock's: platform/clock.h.)
inline void runOnMainLoop(std::function<void()> work) {
  GRefPtr<GSource> source = adoptGRef(g_idle_source_new());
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

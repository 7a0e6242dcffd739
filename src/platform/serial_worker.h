// SerialWorker: work that must not hold up the main loop (a write of tens of
// megabytes, the JSON text of a large message) runs on a thread of its own,
// one job at a time in the order the jobs were handed over, and its result
// comes back to the coroutine that awaits it on that coroutine's main loop.
//
//   Task<std::string> text = worker.run<std::string>([value = std::move(value)] { return value.dump(); });
//
// A job must not touch what belongs to the main loop (GTK, the web engine,
// the logger); what it needs it gets by value. Its exception is rethrown
// where the job is awaited. The thread is started with the first job, so a
// worker that is never used costs nothing.
#pragma once

#include <glib.h>

#include <coroutine>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include "platform/task.h"

namespace lorvane {

class SerialWorker {
 public:
  SerialWorker();
  // Runs every job handed over so far, then stops the thread. Results of
  // jobs nobody can resume any more are dropped with their main loop.
  ~SerialWorker();
  SerialWorker(const SerialWorker&) = delete;
  SerialWorker& operator=(const SerialWorker&) = delete;

  // Hands `work` to the thread; the task ends on the awaiting coroutine's
  // main loop (the thread-default context of the caller) with its result.
  template <typename T>
  Task<T> run(std::function<T()> work);

  // Jobs handed over whose result has not come back to the main loop yet.
  // Read on the main loop: when it is 0, every job's effects are complete.
  std::size_t pending() const { return *pending_; }

 private:
  // One job on its way: the work, run on the thread, and the coroutine to
  // resume on `context` afterwards.
  struct Handoff {
    SerialWorker* worker;
    std::function<void()> work;
    std::coroutine_handle<> awaiting;
    GMainContext* context = nullptr;
    std::shared_ptr<std::size_t> pending;

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle);
    void await_resume() const noexcept {}
  };

  static void runOnThread(gpointer job, gpointer);
  static gboolean resumeOnMainLoop(gpointer job);

  GThreadPool* pool_ = nullptr;
  // Shared with the jobs, which may come back after the worker is gone.
  std::shared_ptr<std::size_t> pending_ = std::make_shared<std::size_t>(0);
};

template <typename T>
Task<T> SerialWorker::run(std::function<T()> work) {
  using Value = std::conditional_t<std::is_void_v<T>, bool, T>;
  std::optional<Value> value;
  std::exception_ptr error;
  // A named awaitable: GCC 12 destroys a temporary one twice.
  Handoff handoff{this, [&] {
                     try {
                       if constexpr (std::is_void_v<T>) {
                         work();
                         value.emplace(true);
                       } else {
                         value.emplace(work());
                       }
                     } catch (...) {
                       error = std::current_exception();
                     }
                     // What the job captured goes with it, here and not on
                     // the main loop: it may be large.
                     work = nullptr;
                   }};
  co_await handoff;
  if (error) std::rethrow_exception(error);
  if constexpr (!std::is_void_v<T>) co_return std::move(*value);
}

}  // namespace lorvane

#include "platform/run_before_exit.h"

#include <glib.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/g_ref_ptr.h"

namespace lorvane {
namespace {

// What the waiting caller and the working thread share; whichever ends last
// frees it.
struct Completion {
  std::mutex mutex;
  std::condition_variable changed;
  bool done = false;
};

void runToTheEnd(const std::function<Task<void>()>& work) {
  GRefPtr<GMainContext> context = adoptGRef(g_main_context_new());
  g_main_context_push_thread_default(context.get());
  try {
    Task<void> task = work();
    while (!task.done()) g_main_context_iteration(context.get(), TRUE);
    task.result();
  } catch (...) {
    // The work's failure is its own; the caller only learns that it ended.
  }
  g_main_context_pop_thread_default(context.get());
}

}  // namespace

bool runBeforeExit(std::function<Task<void>()> work, std::chrono::milliseconds limit) {
  auto completion = std::make_shared<Completion>();
  try {
    std::thread([completion, work = std::move(work)] {
      runToTheEnd(work);
      std::lock_guard lock(completion->mutex);
      completion->done = true;
      completion->changed.notify_all();
    }).detach();
  } catch (const std::system_error&) {
    return false;  // no thread to be had: nothing is sent
  }
  std::unique_lock lock(completion->mutex);
  return completion->changed.wait_for(lock, limit, [&] { return completion->done; });
}

}  // namespace lorvane

#include "support/main_loop_wait.h"

#include <glib.h>

#include <algorithm>
#include <coroutine>
#include <limits>

#include "platform/main_loop.h"

namespace lorvane::test {
namespace {

using Clock = std::chrono::steady_clock;

// A timer that only makes a blocked poll return: a condition that no source
// of the loop signals (a flag another thread sets, a file another process
// writes, the clock itself) is still asked in time.
class WakeUp {
 public:
  explicit WakeUp(std::chrono::milliseconds interval) {
    const auto ms = std::clamp<std::chrono::milliseconds::rep>(interval.count(), 1,
                                                                std::numeric_limits<guint>::max());
    id_ = g_timeout_add(static_cast<guint>(ms), [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  }
  ~WakeUp() { g_source_remove(id_); }
  WakeUp(const WakeUp&) = delete;
  WakeUp& operator=(const WakeUp&) = delete;

 private:
  guint id_ = 0;
};

constexpr std::chrono::milliseconds kUnsignalledConditions{5};

// A pause of the test itself, in real time whatever the client's clock: the
// conditions waited for come from the engine, the service or another thread.
class RealPause {
 public:
  explicit RealPause(std::chrono::milliseconds pause) : pause_(pause) {}
  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> handle) {
    g_timeout_add_full(
        G_PRIORITY_DEFAULT, static_cast<guint>(std::max<std::chrono::milliseconds::rep>(pause_.count(), 0)),
        [](gpointer address) -> gboolean {
          std::coroutine_handle<>::from_address(address).resume();
          return G_SOURCE_REMOVE;
        },
        handle.address(), nullptr);
  }
  void await_resume() const noexcept {}

 private:
  std::chrono::milliseconds pause_;
};

}  // namespace

bool runLoopUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout,
                  std::chrono::milliseconds every) {
  if (done()) return true;
  const auto start = Clock::now();
  const auto deadline = start + timeout;
  auto nextAsk = start + every;
  const WakeUp pace(every.count() > 0 ? every : kUnsignalledConditions);
  const WakeUp atTheDeadline(timeout);
  while (true) {
    g_main_context_iteration(nullptr, TRUE);
    const auto now = Clock::now();
    if (now >= nextAsk) {
      if (done()) return true;
      nextAsk = Clock::now() + every;
    }
    if (now >= deadline) return false;
  }
}

bool nothingReady() { return !g_main_context_pending(nullptr); }

Task<bool> eventually(std::function<Task<bool>()> done, std::chrono::milliseconds timeout,
                      std::chrono::milliseconds every) {
  const auto deadline = Clock::now() + timeout;
  while (true) {
    Task<bool> asking = done();
    if (co_await asking) co_return true;
    if (Clock::now() >= deadline) co_return false;
    // Named, not a temporary of the co_await: GCC 12 destroys those twice.
    RealPause pause(every);
    co_await pause;
  }
}

Task<bool> eventually(std::function<bool()> done, std::chrono::milliseconds timeout,
                      std::chrono::milliseconds every) {
  std::function<Task<bool>()> asked = [&done]() -> Task<bool> { co_return done(); };
  Task<bool> waiting = eventually(std::move(asked), timeout, every);
  co_return co_await waiting;
}

}  // namespace lorvane::test

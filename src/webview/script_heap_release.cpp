#include "webview/script_heap_release.h"

#include <utility>

#include "platform/clock.h"

namespace lorvane {

ScriptHeapRelease::ScriptHeapRelease(Ask ask, std::size_t afterBytes) : ask_(std::move(ask)), afterBytes_(afterBytes) {}

void ScriptHeapRelease::moved(std::size_t bytes) {
  since_ += bytes;
  if (since_ < afterBytes_) return;
  const std::chrono::microseconds now = Clock::current().monotonic();
  if (!timer_) {
    plannedFirst_ = now;
  } else if (now - plannedFirst_ >= kLongestPostponement) {
    return;  // the planned one stays: the page never goes quiet
  }
  // The last bytes of a transfer are on their way: wait until the bridge
  // has been quiet for a while.
  timer_ = std::make_unique<TimerSet>();
  timer_->start(kQuiet, [this] { release(); });
}

void ScriptHeapRelease::release() {
  since_ = 0;
  timer_.reset();  // safe from within its own timer's callback
  ask_();
}

}  // namespace lorvane

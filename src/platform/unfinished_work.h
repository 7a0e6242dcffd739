// Work the client finishes before it ends on purpose: a response on its way
// into the offline store when the person quits. Each piece of such work
// holds an UnfinishedWork::Hold while it is under way; quitting runs the
// main loop until none is left, for a bounded time, and then ends the
// process as it always did.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>

namespace lorvane {

class UnfinishedWork {
 public:
  // Counts one piece of work as under way for as long as it lives. May be
  // released on any thread.
  class Hold {
   public:
    Hold();
    ~Hold();
    Hold(Hold&& other) noexcept : held_(other.held_) { other.held_ = false; }
    Hold& operator=(Hold&&) = delete;
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

   private:
    bool held_ = true;
  };

  // Pieces of work under way.
  static std::size_t count();
  // Runs the main loop (main loop only) until no piece is under way, at most
  // `limit`. True when everything finished.
  static bool finish(std::chrono::milliseconds limit);
};

}  // namespace lorvane

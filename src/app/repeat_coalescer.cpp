/*
 * Keeps one timed window per exact message text: add opens a window or counts into it, and the
 * timer's close either forgets the text or reopens the window and ships the count.
 */
#include "app/repeat_coalescer.h"

#include <utility>

namespace lorvane {
RepeatCoalescer::RepeatCoalescer(std::chrono::milliseconds window, Ship ship)
    : window_(window), ship_(std::move(ship)) {}

std::string RepeatCoalescer::repeatedText(const std::string& message, int repeats) {
  return message + " (repeated " + std::to_string(repeats) + (repeats == 1 ? " time)" : " times)");
}

void RepeatCoalescer::add(const std::string& message, const std::optional<std::string>& stack) {
  const auto found = windows_.find(message);
  if (found != windows_.end()) {
    ++found->second.repeats;
    found->second.lastStack = stack;
    return;
  }
  // Opened before shipping, so the same text added again from within ship_ is only counted.
  open(message);
  ship_(message, stack);
}

void RepeatCoalescer::open(const std::string& message) {
  // Closing the window drops this timer from within its own callback.
  windows_[message].timer = Clock::current().start(window_, [this, message] { close(message); });
}

void RepeatCoalescer::close(const std::string& message) {
  const auto found = windows_.find(message);
  if (found == windows_.end()) return;
  // Moved out so the timer now firing outlives the erase, until this returns.
  Window closed = std::move(found->second);
  windows_.erase(found);
  if (closed.repeats == 0) return;
  // Counting restarts at zero: with a 10 s window, adds at 0, 3 and 5 s ship at 0 s and, as
  // "(repeated 2 times)", at 10 s.
  open(message);
  ship_(repeatedText(message, closed.repeats), closed.lastStack);
}

}  // namespace lorvane

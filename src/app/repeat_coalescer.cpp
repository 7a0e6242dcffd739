/*
 * Treats an entry in windows_ as the sign that a text was shipped recently: add counts when it
 * finds one, and otherwise opens a window and ships. Each window's timer leads to close, which
 * forgets the text or starts the next window with a summary. The timers run on the default main
 * context, and add must be called on its thread, since the map has no lock.
 */
#include "app/repeat_coalescer.h"

#include <utility>

namespace lorvane {
namespace {

struct TimerData {
  RepeatCoalescer* owner;
  std::string message;
};

}  // namespace

RepeatCoalescer::RepeatCoalescer(std::chrono::milliseconds window, Ship ship)
    : window_(window), ship_(std::move(ship)) {}

RepeatCoalescer::~RepeatCoalescer() {
  // The timers hold a raw pointer to this object, so none may outlive it.
  for (auto& [message, window] : windows_) g_source_destroy(window.timer.get());
}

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
  // Opened before shipping, so the same text added from within ship_ is counted instead of
  // recursing.
  open(message);
  ship_(message, stack);
}

void RepeatCoalescer::open(const std::string& message) {
  Window& window = windows_[message];
  window.timer = adoptGRef(g_timeout_source_new(static_cast<guint>(window_.count())));
  g_source_set_callback(
      window.timer.get(),
      [](gpointer data) -> gboolean {
        auto* timer = static_cast<TimerData*>(data);
        // Copies: closing replaces this window's timer together with its data.
        RepeatCoalescer* owner = timer->owner;
        const std::string message = timer->message;
        owner->close(message);
        return G_SOURCE_REMOVE;
      },
      new TimerData{this, message}, [](gpointer data) { delete static_cast<TimerData*>(data); });
  g_source_attach(window.timer.get(), nullptr);
}

void RepeatCoalescer::close(const std::string& message) {
  const auto found = windows_.find(message);
  if (found == windows_.end()) return;
  Window closed = std::move(found->second);
  windows_.erase(found);
  g_source_destroy(closed.timer.get());
  // With three equal records in one window, the first ships at once, repeats reaches 2, and the
  // summary ends in "(repeated 2 times)".
  if (closed.repeats == 0) return;
  open(message);
  ship_(repeatedText(message, closed.repeats), closed.lastStack);
}

}  // namespace lorvane

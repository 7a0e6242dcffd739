/*
 * Runs one-shot GLib timeouts whose ids sit in a shared set; each callback holds that set weakly,
 * and GLib's destroy notify frees its PendingTimer.
 */
#include "platform/timer_set.h"

#include <utility>

namespace lorvane {
namespace {

struct PendingTimer {
  std::function<void()> fire;
  std::weak_ptr<std::set<guint>> sources;
  guint id = 0;
};

}  // namespace

TimerSet::~TimerSet() {
  // Removing a source frees its PendingTimer (and what `fire` captured).
  const std::set<guint> ids = std::move(*sources_);
  for (guint id : ids) g_source_remove(id);
}

void TimerSet::start(std::chrono::milliseconds delay, std::function<void()> fire) {
  auto* timer = new PendingTimer{std::move(fire), sources_, 0};
  timer->id = g_timeout_add_full(
      G_PRIORITY_DEFAULT, static_cast<guint>(delay.count()),
      [](gpointer data) -> gboolean {
        auto* pending = static_cast<PendingTimer*>(data);
        // The id goes before `fire` runs, so a callback that destroys the TimerSet does not make
        // the destructor remove the source being dispatched.
        if (auto sources = pending->sources.lock()) sources->erase(pending->id);
        pending->fire();
        return G_SOURCE_REMOVE;
      },
      timer, [](gpointer data) { delete static_cast<PendingTimer*>(data); });
  sources_->insert(timer->id);
}

}  // namespace lorvane

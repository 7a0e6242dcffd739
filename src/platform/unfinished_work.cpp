#include "platform/unfinished_work.h"

#include <glib.h>

namespace lorvane {
namespace {

std::atomic<std::size_t>& underWay() {
  static std::atomic<std::size_t> count{0};
  return count;
}

}  // namespace

UnfinishedWork::Hold::Hold() { ++underWay(); }

UnfinishedWork::Hold::~Hold() {
  if (held_) --underWay();
}

std::size_t UnfinishedWork::count() { return underWay().load(); }

bool UnfinishedWork::finish(std::chrono::milliseconds limit) {
  const gint64 deadline = g_get_monotonic_time() + std::chrono::duration_cast<std::chrono::microseconds>(limit).count();
  GMainContext* context = g_main_context_default();
  // A ticker, so that a blocking iteration comes back to look at the clock
  // even when nothing else happens.
  const guint ticker = g_timeout_add(10, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  while (count() > 0 && g_get_monotonic_time() < deadline) g_main_context_iteration(context, TRUE);
  g_source_remove(ticker);
  return count() == 0;
}

}  // namespace lorvane

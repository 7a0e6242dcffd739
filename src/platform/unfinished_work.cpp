#include "platform/unfinished_work.h"

#include <glib.h>

#include "platform/clock.h"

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
  // The client's clock, so that a test can hold the bound still while a busy
  // machine finishes the work.
  Clock& clock = Clock::current();
  const std::chrono::microseconds deadline = clock.monotonic() + limit;
  GMainContext* context = g_main_context_default();
  // A ticker, so that a blocking iteration comes back to look at the clock
  // even when nothing else happens.
  const guint ticker = g_timeout_add(10, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  while (count() > 0 && clock.monotonic() < deadline) g_main_context_iteration(context, TRUE);
  g_source_remove(ticker);
  return count() == 0;
}

}  // namespace lorvane

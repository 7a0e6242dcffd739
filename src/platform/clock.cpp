#include "platform/clock.h"

#include <utility>

namespace lorvane {
namespace {

class SystemTimer final : public Clock::Timer {
 public:
  SystemTimer(std::chrono::milliseconds delay, std::function<void()> fire)
      : source_(adoptGRef(g_timeout_source_new(static_cast<guint>(delay.count() > 0 ? delay.count() : 0)))) {
    g_source_set_priority(source_.get(), G_PRIORITY_DEFAULT);
    g_source_set_callback(
        source_.get(),
        [](gpointer data) -> gboolean {
          // The source keeps `data` alive while this runs, even when the
          // timer is dropped from within `fire`.
          (*static_cast<std::function<void()>*>(data))();
          return G_SOURCE_REMOVE;
        },
        new std::function<void()>(std::move(fire)), [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
    g_source_attach(source_.get(), g_main_context_default());
  }
  ~SystemTimer() override { g_source_destroy(source_.get()); }

 private:
  GRefPtr<GSource> source_;
};

class SystemClock final : public Clock {
 public:
  std::chrono::microseconds monotonic() const override { return std::chrono::microseconds(g_get_monotonic_time()); }
  std::chrono::microseconds wall() const override { return std::chrono::microseconds(g_get_real_time()); }
  std::unique_ptr<Timer> start(std::chrono::milliseconds delay, std::function<void()> fire) override {
    return std::make_unique<SystemTimer>(delay, std::move(fire));
  }
};

Clock*& currentSlot() {
  static SystemClock system;
  static Clock* current = &system;
  return current;
}

}  // namespace

GRefPtr<GDateTime> Clock::localNow() const {
  GRefPtr<GDateTime> utc = adoptGRef(g_date_time_new_from_unix_utc(0));
  utc = adoptGRef(g_date_time_add(utc.get(), wall().count()));
  return adoptGRef(g_date_time_to_local(utc.get()));
}

Clock& Clock::current() { return *currentSlot(); }

Clock* Clock::exchangeCurrent(Clock* clock) { return std::exchange(currentSlot(), clock); }

std::int64_t unixSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(Clock::current().wall()).count();
}

}  // namespace lorvane

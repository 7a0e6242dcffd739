/*
 * Gives tests a clock that stands still until advance moves it, firing timers on the way in the
 * order they fall due. Installed on construction, it puts the previous clock back on destruction,
 * so nested clocks must end in reverse order. Timer handles watch the shared state weakly and may
 * outlive the clock.
 */
#include "support/manual_clock.h"

#include <functional>
#include <map>
#include <stdexcept>
#include <utility>

namespace lorvane::test {

struct ManualClock::State {
  std::chrono::microseconds monotonic{g_get_monotonic_time()};
  std::chrono::microseconds wall{g_get_real_time()};
  GRefPtr<GTimeZone> zone;  // nothing: the local zone
  // Keyed by when each falls due, then by the order they were started.
  std::map<std::pair<std::chrono::microseconds, std::uint64_t>, std::function<void()>> timers;
  // Part of each timer's key: it keeps keys unique and lets timers due at the same moment fire in
  // the order they were started.
  std::uint64_t started = 0;
};

namespace {

class ManualTimer final : public Clock::Timer {
 public:
  using Key = std::pair<std::chrono::microseconds, std::uint64_t>;
  ManualTimer(std::weak_ptr<void> state, std::function<void(const Key&)> drop, Key key)
      : state_(std::move(state)), drop_(std::move(drop)), key_(key) {}
  ~ManualTimer() override {
    // The drop function holds a bare pointer to the state, so it must not run once the clock is
    // gone. For a timer that has fired it finds no key and does nothing.
    if (!state_.expired()) drop_(key_);
  }

 private:
  std::weak_ptr<void> state_;
  std::function<void(const Key&)> drop_;
  Key key_;
};

// Lets the main loop run what is ready, without blocking. Bounded, as a
// web engine on the loop may always have something ready.
void runReadyEvents() {
  for (int turn = 0; turn < 1000 && g_main_context_pending(nullptr); ++turn) g_main_context_iteration(nullptr, FALSE);
}

}  // namespace

ManualClock::ManualClock() : state_(std::make_shared<State>()), previous_(exchangeCurrent(this)) {}

ManualClock::~ManualClock() { exchangeCurrent(previous_); }

std::chrono::microseconds ManualClock::monotonic() const { return state_->monotonic; }

std::chrono::microseconds ManualClock::wall() const { return state_->wall; }

GRefPtr<GDateTime> ManualClock::localNow() const {
  if (!state_->zone) return Clock::localNow();
  GRefPtr<GDateTime> utc = adoptGRef(g_date_time_new_from_unix_utc(0));
  utc = adoptGRef(g_date_time_add(utc.get(), state_->wall.count()));
  return adoptGRef(g_date_time_to_timezone(utc.get(), state_->zone.get()));
}

std::unique_ptr<Clock::Timer> ManualClock::start(std::chrono::milliseconds delay, std::function<void()> fire) {
  // Even a zero or negative delay waits for the next advance.
  const ManualTimer::Key key{state_->monotonic + std::max(delay, std::chrono::milliseconds(0)), ++state_->started};
  state_->timers.emplace(key, std::move(fire));
  State* state = state_.get();
  return std::make_unique<ManualTimer>(
      state_, [state](const ManualTimer::Key& key) { state->timers.erase(key); }, key);
}

void ManualClock::setNow(GDateTime* at) {
  // Moves only wall time, so running timers keep their delays.
  state_->wall = std::chrono::microseconds(g_date_time_to_unix(at) * G_USEC_PER_SEC + g_date_time_get_microsecond(at));
  state_->zone = GRefPtr<GTimeZone>(g_date_time_get_timezone(at));
}

void ManualClock::advance(std::chrono::milliseconds duration) {
  if (duration.count() < 0) throw std::invalid_argument("a clock does not go back");
  const std::chrono::microseconds until = state_->monotonic + duration;
  // What is already queued happens before time moves.
  runReadyEvents();
  // The first timer is looked up anew each round: advancing 100 ms with timers at 30 and 70, a
  // callback at 30 that starts one of 30 ms sees it fire at 60, before 70.
  while (!state_->timers.empty() && state_->timers.begin()->first.first <= until) {
    // Taken out before it is called, so a callback may destroy its own handle.
    auto due = state_->timers.extract(state_->timers.begin());
    state_->wall += due.key().first - state_->monotonic;
    state_->monotonic = due.key().first;
    due.mapped()();
    runReadyEvents();
  }
  state_->wall += until - state_->monotonic;
  state_->monotonic = until;
}

std::size_t ManualClock::pending() const { return state_->timers.size(); }

std::optional<std::chrono::milliseconds> ManualClock::untilNext() const {
  if (state_->timers.empty()) return std::nullopt;
  // Rounded up, so 1.2 ms gives 2 and advancing by the result reaches the timer.
  return std::chrono::ceil<std::chrono::milliseconds>(state_->timers.begin()->first.first - state_->monotonic);
}

}  // namespace lorvane::test

// Loads a page again by itself after it failed for want of the network or
// of the service: at once when the system's network comes back, otherwise
// on a timer that backs off (5 s, 10 s, 30 s, then every minute). There is
// never more than one load at a time: the next try is planned only when a
// load has failed, and a load started meanwhile (the person pressing Reload)
// takes the planned try's place.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/network_status.h"
#include "platform/timer_set.h"

namespace lorvane {

class LoadRetry {
 public:
  using Load = std::function<void(const std::string& url)>;
  // 5 s, 10 s, 30 s, then every minute.
  static const std::vector<std::chrono::milliseconds>& delays();

  explicit LoadRetry(Load load);
  ~LoadRetry();
  LoadRetry(const LoadRetry&) = delete;
  LoadRetry& operator=(const LoadRetry&) = delete;

  // A load of `url` failed in a way that trying again may mend: plans the
  // next try, one step further along the delays than the last.
  void failed(const std::string& url);
  // A load started (the planned try, or another): the planned try is dropped.
  void started();
  // A page loaded: the next failure starts from the first delay again.
  void succeeded();

  // Whether a try is planned, and after which delay (for tests and the log).
  bool waiting() const { return timers_ != nullptr; }
  std::chrono::milliseconds plannedDelay() const { return planned_; }

 private:
  void tryNow();
  void stopWaiting();

  Load load_;
  std::size_t failures_ = 0;
  std::string url_;
  std::chrono::milliseconds planned_{0};
  // While waiting: the timer and the watch on the network, dropped together.
  std::unique_ptr<TimerSet> timers_;
  std::unique_ptr<NetworkStatus::Subscription> network_;
  // What the network's listener checks: a subscription is let go a turn
  // after this object may have gone.
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace lorvane

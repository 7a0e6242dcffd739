#include "webview/load_retry.h"

#include <algorithm>
#include <utility>

namespace lorvane {

using namespace std::chrono_literals;

namespace {

// A subscription may be dropped from within its own signal: it is let go on
// the next turn of the loop instead.
void releaseLater(std::unique_ptr<NetworkStatus::Subscription> subscription) {
  if (!subscription) return;
  g_idle_add_full(
      G_PRIORITY_DEFAULT, [](gpointer) -> gboolean { return G_SOURCE_REMOVE; }, subscription.release(),
      [](gpointer data) { delete static_cast<NetworkStatus::Subscription*>(data); });
}

}  // namespace

const std::vector<std::chrono::milliseconds>& LoadRetry::delays() {
  static const std::vector<std::chrono::milliseconds> steps{5s, 10s, 30s, 60s};
  return steps;
}

LoadRetry::LoadRetry(Load load) : load_(std::move(load)) {}

void LoadRetry::failed(const std::string& url) {
  stopWaiting();
  url_ = url;
  planned_ = delays()[std::min(failures_, delays().size() - 1)];
  ++failures_;
  timers_ = std::make_unique<TimerSet>();
  timers_->start(planned_, [this] { tryNow(); });
  NetworkStatus& network = NetworkStatus::current();
  // Offline now: the network's return is the moment to try, whatever the
  // timer says. Online already (the service did not answer): the timer.
  if (!network.available()) {
    network_ = network.subscribe([this, alive = std::weak_ptr<int>(alive_)](bool available) {
      if (available && alive.lock()) tryNow();
    });
  }
}

void LoadRetry::started() { stopWaiting(); }

void LoadRetry::succeeded() {
  stopWaiting();
  failures_ = 0;
}

LoadRetry::~LoadRetry() { stopWaiting(); }

void LoadRetry::tryNow() {
  if (!waiting()) return;  // the network came back after the timer fired
  stopWaiting();
  load_(url_);
}

void LoadRetry::stopWaiting() {
  timers_.reset();  // safe from within its own timer's callback
  releaseLater(std::move(network_));
}

}  // namespace lorvane

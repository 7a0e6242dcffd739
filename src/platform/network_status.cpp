/*
 * Reports network availability and its changes from GIO's default monitor, unless a test has put
 * another status in its place. The choice is made on each call of current(), so a swap affects
 * later calls, while existing subscriptions stay with the status that created them.
 */
#include "platform/network_status.h"

#include <gio/gio.h>

namespace lorvane {
namespace {

NetworkStatus* testStatus = nullptr;

class MonitorSubscription : public NetworkStatus::Subscription {
 public:
  MonitorSubscription(GNetworkMonitor* monitor, NetworkStatus::Listener listener)
      : monitor_(monitor), listener_(std::move(listener)) {
    // The signal holds a bare pointer to this object, which is why it cannot be copied and why the
    // destructor must disconnect before the listener goes away.
    handler_ = g_signal_connect(monitor_, "network-changed", G_CALLBACK(&MonitorSubscription::onChanged), this);
  }
  ~MonitorSubscription() override { g_signal_handler_disconnect(monitor_, handler_); }
  MonitorSubscription(const MonitorSubscription&) = delete;
  MonitorSubscription& operator=(const MonitorSubscription&) = delete;

 private:
  static void onChanged(GNetworkMonitor*, gboolean available, gpointer self) {
    static_cast<MonitorSubscription*>(self)->listener_(available);
  }

  GNetworkMonitor* monitor_;  // the process's default monitor, never freed
  NetworkStatus::Listener listener_;
  gulong handler_ = 0;
};

class SystemNetworkStatus : public NetworkStatus {
 public:
  bool available() const override { return g_network_monitor_get_network_available(monitor()); }
  std::unique_ptr<Subscription> subscribe(Listener listener) override {
    return std::make_unique<MonitorSubscription>(monitor(), std::move(listener));
  }

 private:
  static GNetworkMonitor* monitor() { return g_network_monitor_get_default(); }
};

}  // namespace

NetworkStatus& NetworkStatus::current() {
  static SystemNetworkStatus system;
  // Callers should ask again rather than keep the reference, which may name a test's object.
  return testStatus ? *testStatus : system;
}

void setNetworkStatusForTesting(NetworkStatus* status) { testStatus = status; }

}  // namespace lorvane

// Whether the system has a network, and word when that changes: GLib's
// network monitor (NetworkManager, netlink, or the portal inside a sandbox),
// behind a seam that tests switch by hand.
#pragma once

#include <functional>
#include <memory>

namespace lorvane {

class NetworkStatus {
 public:
  using Listener = std::function<void(bool available)>;

  // Unsubscribes when destroyed.
  class Subscription {
   public:
    virtual ~Subscription() = default;
  };

  virtual ~NetworkStatus() = default;
  virtual bool available() const = 0;
  // `listener` is called on the main loop whenever availability may have
  // changed (the monitor may repeat itself).
  virtual std::unique_ptr<Subscription> subscribe(Listener listener) = 0;

  // The system's, or the one a test put in its place.
  static NetworkStatus& current();
};

// Puts `status` in place of the system's (nullptr: the system's again). The
// caller keeps it alive while it is in place.
void setNetworkStatusForTesting(NetworkStatus* status);

}  // namespace lorvane

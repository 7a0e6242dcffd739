// The system's network, switched by a test: put in place of GLib's monitor
// while it lives; every listener hears every change, repeats included, as
// the monitor's signal does.
#pragma once

#include <algorithm>
#include <memory>
#include <vector>

#include "platform/network_status.h"

namespace lorvane::test {

class SwitchedNetwork : public NetworkStatus {
 public:
  SwitchedNetwork() { setNetworkStatusForTesting(this); }
  ~SwitchedNetwork() override { setNetworkStatusForTesting(nullptr); }

  bool available() const override { return available_; }
  std::unique_ptr<Subscription> subscribe(Listener listener) override {
    return std::make_unique<Entry>(*this, std::move(listener));
  }
  void set(bool available) {
    available_ = available;
    const auto listeners = listeners_;
    for (Entry* entry : listeners) entry->listener(available);
  }
  std::size_t listening() const { return listeners_.size(); }

 private:
  struct Entry : Subscription {
    Entry(SwitchedNetwork& owner, Listener l) : owner(owner), listener(std::move(l)) { owner.listeners_.push_back(this); }
    ~Entry() override { std::erase(owner.listeners_, this); }
    SwitchedNetwork& owner;
    Listener listener;
  };
  bool available_ = true;
  std::vector<Entry*> listeners_;
};

}  // namespace lorvane::test

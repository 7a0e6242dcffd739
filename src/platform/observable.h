// Observable<T>: a value whose listeners hear of every change.
//
// Views that show state (the interface locale, a loading flag) listen to it
// and rebuild when it changes. Setting the value it already holds is not a
// change and calls nobody.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace lorvane {

template <typename T>
class Observable {
 public:
  using Listener = std::function<void(const T&)>;
  using ListenerId = std::uint64_t;

  Observable() = default;
  explicit Observable(T initial) : value_(std::move(initial)) {}
  Observable(const Observable&) = delete;
  Observable& operator=(const Observable&) = delete;

  const T& get() const { return value_; }

  void set(T value) {
    if (value == value_) return;
    value_ = std::move(value);
    // A listener may add or remove listeners while it runs: call the ones
    // registered now, skipping any that were removed in the meantime.
    const auto snapshot = listeners_;
    for (const auto& [id, listener] : snapshot) {
      if (isListening(id)) (*listener)(value_);
    }
  }

  ListenerId listen(Listener listener) {
    const ListenerId id = nextId_++;
    listeners_.emplace_back(id, std::make_shared<Listener>(std::move(listener)));
    return id;
  }

  void unlisten(ListenerId id) {
    std::erase_if(listeners_, [id](const auto& entry) { return entry.first == id; });
  }

 private:
  bool isListening(ListenerId id) const {
    return std::any_of(listeners_.begin(), listeners_.end(), [id](const auto& entry) { return entry.first == id; });
  }

  T value_{};
  std::vector<std::pair<ListenerId, std::shared_ptr<Listener>>> listeners_;
  ListenerId nextId_ = 1;
};

}  // namespace lorvane

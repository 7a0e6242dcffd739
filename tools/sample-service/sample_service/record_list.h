// A bounded list of what a peer received, in a form tests read through the
// control path: decrypted installation reports, log store bodies.
#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <deque>

namespace lorvane::sample {

class RecordList {
 public:
  static constexpr std::size_t kDefaultCapacity = 2000;
  explicit RecordList(std::size_t capacity = kDefaultCapacity) : capacity_(capacity == 0 ? 1 : capacity) {}

  // Adds "seq" (counting from 1 over the service's life) in front of the
  // record's own keys and keeps the newest entries only. Returns the number.
  std::size_t add(nlohmann::ordered_json record);
  void clear() { records_.clear(); }
  std::size_t size() const { return records_.size(); }

  // Oldest first.
  nlohmann::ordered_json toJson() const;

 private:
  std::size_t capacity_;
  std::size_t nextSequence_ = 1;
  std::deque<nlohmann::ordered_json> records_;
};

}  // namespace lorvane::sample

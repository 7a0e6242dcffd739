// What the service received, for tests to inspect through the control path.
#pragma once

#include "sample_service/http_types.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <deque>
#include <string_view>

namespace lorvane::sample {

class RequestLog {
 public:
  // A long-running service keeps the newest records only.
  static constexpr std::size_t kDefaultCapacity = 5000;
  explicit RequestLog(std::size_t capacity = kDefaultCapacity);

  void record(const Request& request);
  void clear();
  std::size_t size() const { return records_.size(); }

  // Oldest first. An empty filter matches everything; the host filter
  // matches the host name with or without the port; the path filter is a
  // prefix of the path.
  nlohmann::json toJson(std::string_view hostFilter = {}, std::string_view pathPrefix = {}) const;

 private:
  std::size_t capacity_;
  std::size_t nextSequence_ = 1;
  std::deque<nlohmann::json> records_;
};

}  // namespace lorvane::sample

// The parameters of a control request: query parameters first, then the
// fields of a JSON object body.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

#include "sample_service/http_types.h"

namespace lorvane::sample {

// Looks in the query first, so ?mode=up wins over a mode in the body. Keeps a reference to the
// request, which must outlive this object.
class ControlParameters {
 public:
  explicit ControlParameters(const Request& request) : request_(request) {
    if (request.body.empty()) return;
    body_ = nlohmann::json::parse(request.body, nullptr, false);
    // Text that does not parse yields a discarded value instead of an exception; that or a list
    // becomes an empty object, which find() can search.
    if (!body_.is_object()) body_ = nlohmann::json::object();
  }

  std::optional<std::string> get(std::string_view name) const {
    if (auto value = request_.param(name)) return value;
    const auto found = body_.find(std::string(name));
    if (found == body_.end()) return std::nullopt;
    if (found->is_string()) return found->get<std::string>();
    // {"ms": 250} reads the same as ms=250; a fraction or a nested value counts as absent.
    if (found->is_number_integer()) return std::to_string(found->get<long long>());
    return std::nullopt;
  }

 private:
  const Request& request_;
  nlohmann::json body_ = nlohmann::json::object();
};

}  // namespace lorvane::sample

// One cached response of the hosted page, kept by the HTTP cache store and
// identified by (url, method, userId).
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace lorvane {

class HttpCacheModel {
 public:
  // The id of a record that was never stored: the store gives it the next
  // free id on its first insertion.
  static constexpr std::int64_t autoIncrementId = std::numeric_limits<std::int64_t>::min();

  // A new record: automatic id, created now.
  HttpCacheModel(std::string method, std::string url, std::int64_t userId, std::string body = "",
                 std::string contentType = "");

  // Fields in the order of the record's text form.
  std::int64_t id = autoIncrementId;
  std::string url;     // the normalised request address
  std::string method;  // exactly as the page sent it
  std::string body;
  std::int64_t userId = 0;                // 0 when nobody is signed in
  std::optional<std::int64_t> createdAt;  // milliseconds since the Unix epoch, UTC
  std::string contentType;                // lower-cased

  // Reads the keys of toJson. "url", "method" and "userId" are required; a
  // missing "id" means a new record; "body" and "contentType" default to "";
  // a missing or null "createdAt" is absent. Throws std::runtime_error naming
  // the key when a value is missing or of the wrong type.
  static HttpCacheModel fromJson(const nlohmann::json& json);
  // "id", "url", "method", "body", "userId", "createdAt", "contentType", in
  // this order; an absent createdAt is null.
  nlohmann::ordered_json toJson() const;
  // The compact JSON text of toJson.
  std::string toString() const;

  // Now in milliseconds since the Unix epoch: microseconds divided by 1000,
  // rounded down.
  static std::int64_t currentTimeMillis();

  friend bool operator==(const HttpCacheModel&, const HttpCacheModel&) = default;
};

}  // namespace lorvane

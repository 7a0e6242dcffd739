// The user records of the account APIs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace lorvane {

// The passport API's user (the payload of the login-state call).
struct UserBasicModel {
  std::optional<std::string> apiToken;
  std::optional<std::string> nickname;
  std::optional<std::string> avatar;
  std::optional<std::string> countryCode;
  std::optional<std::string> telephone;
  std::optional<std::string> email;
  std::optional<std::int64_t> createdAt;
  std::optional<std::int64_t> lastLoginTime;
  std::optional<std::int64_t> status;
  std::optional<std::int64_t> userId;

  // Every key is optional; a value of the wrong type throws JsonTypeError,
  // and so does `json` that is not an object.
  static UserBasicModel fromJson(const nlohmann::ordered_json& json);
  // The ten keys in the API's order, nulls included.
  nlohmann::ordered_json toJson() const;
};

// The product's user API's user: the payload kept whole, as it came, so the
// page gets every field the service sends.
struct UserBusinessModel {
  std::optional<nlohmann::ordered_json> payload;

  // `json` must be an object whose "user_id" is an integer or null and whose
  // "nickname", "email" and "avatar" are texts or null; otherwise throws
  // JsonTypeError.
  static UserBusinessModel fromJson(const nlohmann::ordered_json& json);
  // The stored object, or an empty object.
  nlohmann::ordered_json toJson() const;
  // toJson as compact JSON text.
  std::string toJsonString() const;
};

}  // namespace lorvane

// The envelope of the service's API answers: "status", "message", "data".
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

namespace lorvane {

// A value of the wrong type in an answer: reading the record fails.
class JsonTypeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct HttpResponseModel {
  std::optional<std::int64_t> status;  // not tested by the callers
  std::optional<std::string> message;
  nlohmann::ordered_json data;  // any JSON value; null when absent

  // `json` must be an object; "status" an integer or null, "message" a text
  // or null; a missing key counts as null. Throws JsonTypeError otherwise.
  static HttpResponseModel fromJson(const nlohmann::ordered_json& json);
};

namespace json_fields {

// Readers for one optional field of an object; a missing key and null are
// both nothing, any other type throws JsonTypeError naming record and key.
std::optional<std::int64_t> optionalInteger(const nlohmann::ordered_json& object, const char* key,
                                            const char* record);
std::optional<std::string> optionalText(const nlohmann::ordered_json& object, const char* key, const char* record);
void requireObject(const nlohmann::ordered_json& json, const char* record);

}  // namespace json_fields

}  // namespace lorvane

/*
 * Turns a JSON answer into an envelope of status, message and data, and supplies the field readers
 * that the user records share. Each reader returns nothing for a missing or null key and throws on
 * a wrong type, with the record's name in the message. fromJson checks for an object first,
 * because the readers look keys up in it.
 */
#include "models/http_response_model.h"

#include <limits>

namespace lorvane {
namespace json_fields {

void requireObject(const nlohmann::ordered_json& json, const char* record) {
  if (!json.is_object()) throw JsonTypeError(std::string(record) + ": expected a JSON object, got " + json.type_name());
}

std::optional<std::int64_t> optionalInteger(const nlohmann::ordered_json& object, const char* key,
                                            const char* record) {
  const auto found = object.find(key);
  if (found == object.end() || found->is_null()) return std::nullopt;
  if (found->is_number_integer()) {
    // An unsigned value beyond the signed range is not an integer we hold.
    if (!found->is_number_unsigned() ||
        found->get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return found->get<std::int64_t>();
    }
  }
  // Reached by non-numbers, by fractions such as 1.5 and by unsigned values above the signed
  // maximum; for both numeric cases the message ends in "got number".
  throw JsonTypeError(std::string(record) + ": \"" + key + "\" must be an integer or null, got " +
                      found->type_name());
}

std::optional<std::string> optionalText(const nlohmann::ordered_json& object, const char* key, const char* record) {
  const auto found = object.find(key);
  if (found == object.end() || found->is_null()) return std::nullopt;
  if (found->is_string()) return found->get<std::string>();
  throw JsonTypeError(std::string(record) + ": \"" + key + "\" must be a text or null, got " + found->type_name());
}

}  // namespace json_fields

HttpResponseModel HttpResponseModel::fromJson(const nlohmann::ordered_json& json) {
  constexpr const char* kRecord = "HttpResponseModel";
  json_fields::requireObject(json, kRecord);
  HttpResponseModel model;
  model.status = json_fields::optionalInteger(json, "status", kRecord);
  model.message = json_fields::optionalText(json, "message", kRecord);
  // Copied without a type check, so arrays and plain values pass too; when the key is missing, the
  // member keeps its default null.
  if (const auto data = json.find("data"); data != json.end()) model.data = *data;
  return model;
}

}  // namespace lorvane

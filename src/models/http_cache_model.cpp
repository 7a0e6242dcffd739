/*
 * Builds cache records and converts them to and from JSON. fromJson runs each key through the
 * readers below, calls the public constructor, then replaces the id and creation time that the
 * constructor filled in. toJson fixes the field order, and toString serialises its result, so both
 * outputs carry the same fields. A value of the wrong type ends reading with an exception, so the
 * caller gets no half-filled record.
 */
#include "models/http_cache_model.h"

#include <glib.h>

#include <stdexcept>
#include <utility>

namespace lorvane {
namespace {

// Because this cannot return, optionalInteger may end in a call to it without a return statement.
[[noreturn]] void invalid(const char* key, const char* expected) {
  throw std::runtime_error(std::string("HttpCacheModel: \"") + key + "\" must be " + expected);
}

std::string requiredText(const nlohmann::json& json, const char* key) {
  auto it = json.find(key);
  if (it == json.end() || !it->is_string()) invalid(key, "a text");
  return it->get<std::string>();
}

std::string optionalText(const nlohmann::json& json, const char* key) {
  auto it = json.find(key);
  if (it == json.end() || it->is_null()) return "";
  if (!it->is_string()) invalid(key, "a text");
  return it->get<std::string>();
}

// Only whole numbers within 64 bits; 1.5 or 2^64 are refused, not truncated.
std::optional<std::int64_t> optionalInteger(const nlohmann::json& json, const char* key) {
  auto it = json.find(key);
  if (it == json.end() || it->is_null()) return std::nullopt;
  // A parsed 9223372036854775808 (2^63) is held as unsigned and still counts as an integer;
  // without the range test the conversion would turn it negative.
  if (it->is_number_integer() &&
      !(it->is_number_unsigned() && it->get<std::uint64_t>() > std::uint64_t(std::numeric_limits<std::int64_t>::max()))) {
    return it->get<std::int64_t>();
  }
  invalid(key, "a 64-bit integer");
}

}  // namespace

HttpCacheModel::HttpCacheModel(std::string method, std::string url, std::int64_t userId, std::string body,
                               std::string contentType)
    : url(std::move(url)),
      method(std::move(method)),
      body(std::move(body)),
      userId(userId),
      createdAt(currentTimeMillis()),
      contentType(std::move(contentType)) {}

std::int64_t HttpCacheModel::currentTimeMillis() {
  // For example, -1500 microseconds gives -1 - 1 = -2 milliseconds, while -2000 has no remainder
  // and stays -2.
  const std::int64_t micros = g_get_real_time();
  // Integer division rounds towards zero, which before 1970 would be upwards.
  return micros / 1000 - (micros % 1000 < 0 ? 1 : 0);
}

HttpCacheModel HttpCacheModel::fromJson(const nlohmann::json& json) {
  if (!json.is_object()) throw std::runtime_error("HttpCacheModel: the JSON value must be an object");
  const auto userId = optionalInteger(json, "userId");
  // This tests presence, not value: a userId of 0 passes, a missing or null one is refused.
  if (!userId) invalid("userId", "a 64-bit integer");
  HttpCacheModel model(requiredText(json, "method"), requiredText(json, "url"), *userId,
                       optionalText(json, "body"), optionalText(json, "contentType"));
  model.id = optionalInteger(json, "id").value_or(autoIncrementId);
  // Replaces the constructor's current time even with nothing, so a record read without a creation
  // time does not look new.
  model.createdAt = optionalInteger(json, "createdAt");
  return model;
}

nlohmann::ordered_json HttpCacheModel::toJson() const {
  nlohmann::ordered_json json;
  json["id"] = id;
  json["url"] = url;
  json["method"] = method;
  json["body"] = body;
  json["userId"] = userId;
  json["createdAt"] = createdAt ? nlohmann::ordered_json(*createdAt) : nlohmann::ordered_json(nullptr);
  json["contentType"] = contentType;
  return json;
}

std::string HttpCacheModel::toString() const {
  // A body that is not valid UTF-8 must not make the conversion throw.
  return toJson().dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace lorvane

/*
 * Reads and writes two user records that treat their input differently. UserBasicModel picks out
 * ten known keys and drops the rest, whereas UserBusinessModel checks four keys and then stores
 * the whole object. Both use the json_fields readers, so a wrong type throws JsonTypeError before
 * a record is returned.
 */
#include "models/user_model.h"

#include "models/http_response_model.h"

namespace lorvane {
namespace {

template <typename T>
nlohmann::ordered_json orNull(const std::optional<T>& value) {
  // A key that was missing on reading is written back as null: {"nickname":"A"} comes out with ten
  // keys, nine of them null.
  return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
}

}  // namespace

UserBasicModel UserBasicModel::fromJson(const nlohmann::ordered_json& json) {
  using namespace json_fields;
  constexpr const char* kRecord = "UserBasicModel";
  requireObject(json, kRecord);
  UserBasicModel user;
  user.apiToken = optionalText(json, "api_token", kRecord);
  user.nickname = optionalText(json, "nickname", kRecord);
  user.avatar = optionalText(json, "avatar", kRecord);
  user.countryCode = optionalText(json, "country_code", kRecord);
  user.telephone = optionalText(json, "telephone", kRecord);
  user.email = optionalText(json, "email", kRecord);
  user.createdAt = optionalInteger(json, "created_at", kRecord);
  user.lastLoginTime = optionalInteger(json, "last_login_time", kRecord);
  user.status = optionalInteger(json, "status", kRecord);
  user.userId = optionalInteger(json, "user_id", kRecord);
  return user;
}

nlohmann::ordered_json UserBasicModel::toJson() const {
  nlohmann::ordered_json json = nlohmann::ordered_json::object();
  json["api_token"] = orNull(apiToken);
  json["nickname"] = orNull(nickname);
  json["avatar"] = orNull(avatar);
  json["country_code"] = orNull(countryCode);
  json["telephone"] = orNull(telephone);
  json["email"] = orNull(email);
  json["created_at"] = orNull(createdAt);
  json["last_login_time"] = orNull(lastLoginTime);
  json["status"] = orNull(status);
  json["user_id"] = orNull(userId);
  return json;
}

UserBusinessModel UserBusinessModel::fromJson(const nlohmann::ordered_json& json) {
  using namespace json_fields;
  constexpr const char* kRecord = "UserBusinessModel";
  requireObject(json, kRecord);
  (void)optionalInteger(json, "user_id", kRecord);
  // The results are dropped on purpose: the calls are made for the exception they throw on a wrong
  // type.
  for (const char* key : {"nickname", "email", "avatar"}) (void)optionalText(json, key, kRecord);
  // Copies the object with its unknown keys and key order, which toJson later returns unchanged.
  return UserBusinessModel{json};
}

nlohmann::ordered_json UserBusinessModel::toJson() const {
  // A record without a payload gives {}, not null, so the result can still be used as an object.
  return payload ? *payload : nlohmann::ordered_json::object();
}

std::string UserBusinessModel::toJsonString() const { return toJson().dump(); }

}  // namespace lorvane

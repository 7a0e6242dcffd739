// The attribution record kept in config.ini as Base64 of a JSON object.
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace lorvane {

struct EventTrackingTrackInfo {
  std::optional<std::string> apptype;
  std::optional<std::string> appgaid;
  std::optional<std::string> appvisitor;

  // Any failure (not Base64, not JSON, not an object, a field of the wrong
  // type) yields no record.
  static std::optional<EventTrackingTrackInfo> fromBase64(const std::string& text);
  static std::optional<EventTrackingTrackInfo> fromJson(const nlohmann::json& json);
  // Keys in the order appvisitor, appgaid, apptype.
  nlohmann::ordered_json toJson() const;
};

}  // namespace lorvane

/*
 * Looks up map entries by text key and compares values by kind and content.
 */
#include "platform/encodable_value.h"

namespace lorvane {

const EncodableValue* EncodableValue::find(const std::string& key) const {
  if (!is<EncodableMap>()) return nullptr;
  // Scans in order, so the first of duplicate keys wins.
  for (const auto& [k, v] : as<EncodableMap>()) {
    if (k.is<std::string>() && k.as<std::string>() == key) return &v;
  }
  return nullptr;
}

bool operator==(const EncodableValue& a, const EncodableValue& b) {
  using Base = EncodableValue::variant;
  // Without the casts this operator would call itself endlessly.
  return static_cast<const Base&>(a) == static_cast<const Base&>(b);
}

}  // namespace lorvane

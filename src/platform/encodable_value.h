// The values that cross the platform channel: null, booleans, 64-bit
// integers, 64-bit floats, UTF-8 texts, lists and maps (ordered pairs).
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace lorvane {

class EncodableValue;
using EncodableList = std::vector<EncodableValue>;
using EncodableMap = std::vector<std::pair<EncodableValue, EncodableValue>>;

class EncodableValue
    : public std::variant<std::monostate, bool, std::int64_t, double, std::string, EncodableList, EncodableMap> {
 public:
  using variant::variant;
  EncodableValue(const char* text) : variant(std::string(text)) {}
  EncodableValue(int value) : variant(static_cast<std::int64_t>(value)) {}

  bool isNull() const { return std::holds_alternative<std::monostate>(*this); }
  template <typename T>
  bool is() const {
    return std::holds_alternative<T>(*this);
  }
  template <typename T>
  const T& as() const {
    return std::get<T>(*this);
  }
  // The value stored under a text key of a map, or nullptr.
  const EncodableValue* find(const std::string& key) const;
};

bool operator==(const EncodableValue& a, const EncodableValue& b);

}  // namespace lorvane

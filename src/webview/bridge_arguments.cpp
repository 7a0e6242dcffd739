#include "webview/bridge_arguments.h"

#include <algorithm>
#include <memory>

namespace lorvane {

int jsonNestingDepth(std::string_view text) {
  int depth = 0, deepest = 0;
  bool inString = false, escaped = false;
  for (char c : text) {
    if (inString) {
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == '"') inString = false;
      continue;
    }
    if (c == '"') inString = true;
    else if (c == '[' || c == '{') deepest = std::max(deepest, ++depth);
    else if (c == ']' || c == '}') --depth;
  }
  return deepest;
}

nlohmann::json parseBridgeArguments(std::string_view text) {
  if (jsonNestingDepth(text) > kMaxBridgeDepth) return nlohmann::json::array();
  nlohmann::json arguments = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
  return arguments.is_discarded() ? nlohmann::json::array() : arguments;
}

std::string jsonText(const nlohmann::ordered_json& value) {
  return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

namespace {

// Counts what a serializer writes, and keeps none of it.
class CountingOutput : public nlohmann::detail::output_adapter_protocol<char> {
 public:
  void write_character(char) override { ++count; }
  void write_characters(const char*, std::size_t length) override { count += length; }
  std::size_t count = 0;
};

}  // namespace

std::size_t jsonTextSize(const nlohmann::ordered_json& value) {
  auto output = std::make_shared<CountingOutput>();
  nlohmann::detail::serializer<nlohmann::ordered_json> serializer(output, ' ',
                                                                  nlohmann::ordered_json::error_handler_t::replace);
  serializer.dump(value, false, false, 0);
  return output->count;
}

}  // namespace lorvane

/*
 * Measures the nesting of a page's text before parsing it, so text past the limit never reaches
 * the parser, and writes values back as compact JSON.
 */
#include "webview/bridge_arguments.h"

#include <algorithm>

namespace lorvane {

int jsonNestingDepth(std::string_view text) {
  int depth = 0, deepest = 0;
  bool inString = false, escaped = false;
  for (char c : text) {
    if (inString) {
      // An escaped quote must not end the string, or brackets in the rest of it would count as
      // nesting.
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
  // The final false turns parse exceptions off; bad text gives a discarded value instead.
  nlohmann::json arguments = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
  return arguments.is_discarded() ? nlohmann::json::array() : arguments;
}

std::string jsonText(const nlohmann::ordered_json& value) {
  return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace lorvane

/*
 * Turns page text into JSON and values into text; the size of a text comes from running the
 * serializer into an output that counts bytes and stores none.
 */
#include "webview/bridge_arguments.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <utility>

#include "platform/json_reader.h"

namespace lorvane {

nlohmann::json parseBridgeArguments(std::string_view text) {
  std::optional<nlohmann::json> arguments = readJson(text, kMaxBridgeDepth);
  return arguments ? std::move(*arguments) : nlohmann::json::array();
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
  // These settings must match those of jsonText, or the count would differ from the length of its
  // text.
  serializer.dump(value, false, false, 0);
  return output->count;
}

}  // namespace lorvane

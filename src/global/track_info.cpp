#include "global/track_info.h"

#include <array>
#include <cstdint>

namespace lorvane {
namespace {

// The value of a Base64 digit (either alphabet: the standard one and the
// address-safe one), or -1.
int base64DigitValue(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+' || c == '-') return 62;
  if (c == '/' || c == '_') return 63;
  return -1;
}

// Strict decoding: whole groups of four, padding only at the end. GLib's
// decoder skips what it does not understand, which would turn text that is
// not Base64 at all into some bytes.
std::optional<std::string> decodeBase64(const std::string& text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::string bytes;
  bytes.reserve(text.size() / 4 * 3);
  for (std::size_t group = 0; group < text.size(); group += 4) {
    const bool last = group + 4 == text.size();
    std::array<int, 4> digits{};
    int padding = 0;
    for (int i = 0; i < 4; ++i) {
      const unsigned char c = static_cast<unsigned char>(text[group + i]);
      if (c == '=' && last && i >= 2) {
        ++padding;
        digits[i] = 0;
        continue;
      }
      // A digit after padding, or padding anywhere else, is not Base64.
      if (padding > 0) return std::nullopt;
      digits[i] = base64DigitValue(c);
      if (digits[i] < 0) return std::nullopt;
    }
    const std::uint32_t value = (digits[0] << 18) | (digits[1] << 12) | (digits[2] << 6) | digits[3];
    bytes += static_cast<char>((value >> 16) & 0xFF);
    if (padding < 2) bytes += static_cast<char>((value >> 8) & 0xFF);
    if (padding < 1) bytes += static_cast<char>(value & 0xFF);
  }
  return bytes;
}

// Each byte becomes the character of the same number (ISO 8859-1), written
// as UTF-8 for the JSON parser. The stored record is read this way, byte by
// byte, rather than as UTF-8.
std::string latin1ToUtf8(const std::string& bytes) {
  std::string text;
  text.reserve(bytes.size());
  for (unsigned char byte : bytes) {
    if (byte < 0x80) {
      text += static_cast<char>(byte);
    } else {
      text += static_cast<char>(0xC0 | (byte >> 6));
      text += static_cast<char>(0x80 | (byte & 0x3F));
    }
  }
  return text;
}

// A field is text or null; false means neither, which spoils the record.
bool readField(const nlohmann::json& object, const char* key, std::optional<std::string>& field) {
  const auto it = object.find(key);
  if (it == object.end() || it->is_null()) return true;
  if (!it->is_string()) return false;
  field = it->get<std::string>();
  return true;
}

}  // namespace

std::optional<EventTrackingTrackInfo> EventTrackingTrackInfo::fromBase64(const std::string& text) {
  const auto bytes = decodeBase64(text);
  if (!bytes) return std::nullopt;
  const auto json = nlohmann::json::parse(latin1ToUtf8(*bytes), nullptr, /*allow_exceptions=*/false);
  if (json.is_discarded()) return std::nullopt;
  return fromJson(json);
}

std::optional<EventTrackingTrackInfo> EventTrackingTrackInfo::fromJson(const nlohmann::json& json) {
  if (!json.is_object()) return std::nullopt;
  EventTrackingTrackInfo info;
  if (!readField(json, "apptype", info.apptype) || !readField(json, "appgaid", info.appgaid) ||
      !readField(json, "appvisitor", info.appvisitor))
    return std::nullopt;
  return info;
}

nlohmann::ordered_json EventTrackingTrackInfo::toJson() const {
  const auto field = [](const std::optional<std::string>& value) {
    return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
  };
  nlohmann::ordered_json json = nlohmann::ordered_json::object();
  json["appvisitor"] = field(appvisitor);
  json["appgaid"] = field(appgaid);
  json["apptype"] = field(apptype);
  return json;
}

}  // namespace lorvane

// Standard Base64 (RFC 4648 alphabet, padded) with strict validation:
// GLib's decoder skips characters it does not know, which would turn a
// malformed payload into wrong bytes instead of an error.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lorvane {

std::string encodeBase64(const std::uint8_t* data, std::size_t size);
inline std::string encodeBase64(std::string_view text) {
  return encodeBase64(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}
// Nothing when the text is not well-formed Base64 (length, alphabet, padding).
std::optional<std::vector<std::uint8_t>> decodeBase64(std::string_view text);

}  // namespace lorvane

// The bytes of an image the page exports as a data address.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace lorvane {

struct ImageDataUrl {
  std::string mimeType;  // as the address names it, e.g. "image/png"
  std::vector<std::uint8_t> bytes;
};

// The image in a "data:image/..." address, read once: its type, and its
// payload decoded from Base64 or, for SVG, also from the percent-encoded text
// itself. Nothing for another address or a payload that does not decode.
std::optional<ImageDataUrl> decodeImageDataUrl(const std::string& url);

}  // namespace lorvane

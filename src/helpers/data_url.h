// The bytes of an image the page exports as a data address.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace lorvane {

// The image in a "data:image/..." address: Base64, or for SVG also the
// percent-encoded text itself. Nothing for another address or a payload
// that does not decode.
std::optional<std::vector<std::uint8_t>> decodeImageDataUrl(const std::string& url);

}  // namespace lorvane

#include "helpers/data_url.h"

#include <glib.h>

#include "platform/ascii_text.h"
#include "platform/base64.h"
#include "platform/g_ref_ptr.h"

namespace lorvane {

std::optional<ImageDataUrl> decodeImageDataUrl(const std::string& url) {
  // "data:" <type> [";" parameters] "," <payload>
  if (!url.starts_with("data:image/")) return std::nullopt;
  // The first comma ends the header: an SVG document may hold commas of its
  // own, and cutting at the last one would save a truncated file.
  const auto comma = url.find(',');
  const std::string header = url.substr(0, comma == std::string::npos ? 0 : comma);
  const std::string payload = comma == std::string::npos ? "" : url.substr(comma + 1);
  ImageDataUrl image;
  // No ";" or "," after the type: not an address that names one.
  if (const auto typeEnd = url.find_first_of(";,", 5); typeEnd != std::string::npos) {
    image.mimeType = url.substr(5, typeEnd - 5);
  }
  // An SVG address is usually percent-encoded text, but may carry Base64 like
  // any other image; saving the Base64 text itself would give a broken file.
  const bool base64Payload = asciiLower(header).find(";base64") != std::string::npos;
  if (url.starts_with("data:image/svg+xml") && !base64Payload) {
    GUniquePtr<char> decoded(g_uri_unescape_string(payload.c_str(), nullptr));
    if (!decoded) return std::nullopt;  // not a valid percent-encoding: nothing to save
    const std::string text = decoded.get();
    image.bytes.assign(text.begin(), text.end());
    return image;
  }
  auto decoded = decodeBase64(payload);
  if (!decoded) return std::nullopt;
  image.bytes = std::move(*decoded);
  return image;
}

}  // namespace lorvane

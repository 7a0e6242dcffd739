#include "helpers/data_url.h"

#include <glib.h>

#include "platform/ascii_text.h"
#include "platform/base64.h"
#include "platform/g_ref_ptr.h"

namespace lorvane {

std::optional<std::vector<std::uint8_t>> decodeImageDataUrl(const std::string& url) {
  if (url.rfind("data:image/", 0) != 0) return std::nullopt;
  // The first comma ends the header: an SVG document may hold commas of its
  // own, and cutting at the last one would save a truncated file.
  const auto comma = url.find(',');
  const std::string payload = comma == std::string::npos ? "" : url.substr(comma + 1);
  // An SVG address is usually percent-encoded text, but may carry Base64 like
  // any other image; saving the Base64 text itself would give a broken file.
  const std::string header = url.substr(0, comma == std::string::npos ? 0 : comma);
  const bool base64Payload = asciiLower(header).find(";base64") != std::string::npos;
  if (url.rfind("data:image/svg+xml", 0) == 0 && !base64Payload) {
    GUniquePtr<char> decoded(g_uri_unescape_string(payload.c_str(), nullptr));
    if (!decoded) return std::nullopt;  // not a valid percent-encoding: nothing to save
    const std::string text = decoded.get();
    return std::vector<std::uint8_t>(text.begin(), text.end());
  }
  return decodeBase64(payload);
}

}  // namespace lorvane

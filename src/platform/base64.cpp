/*
 * Encodes bytes through GLib but decodes by hand, four characters at a time, each mapped by sextet
 * to six bits, and gives nothing at the first malformed group.
 */
#include "platform/base64.h"

#include <glib.h>

namespace lorvane {
namespace {
int sextet(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}
}  // namespace

std::string encodeBase64(const std::uint8_t* data, std::size_t size) {
  gchar* encoded = g_base64_encode(data, size);
  std::string result(encoded);
  g_free(encoded);
  return result;
}

std::optional<std::vector<std::uint8_t>> decodeBase64(std::string_view text) {
  // Empty text passes this check and yields an empty vector, which differs from the nullopt of
  // malformed text.
  if (text.size() % 4 != 0) return std::nullopt;
  std::vector<std::uint8_t> out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    int v[4];
    int padding = 0;
    for (int k = 0; k < 4; ++k) {
      const char c = text[i + k];
      // Padding counts only in the last two places of the final group; elsewhere '=' reaches
      // sextet and is refused.
      if (c == '=' && last && k >= 2) {
        v[k] = 0;
        ++padding;
        continue;
      }
      if (padding > 0) return std::nullopt;  // data after padding
      v[k] = sextet(c);
      if (v[k] < 0) return std::nullopt;
    }
    // "TQ==" gives 19, 16, 0, 0, so triple is 0x4D0000; with two paddings only the byte 0x4D is
    // kept.
    const std::uint32_t triple = (v[0] << 18) | (v[1] << 12) | (v[2] << 6) | v[3];
    out.push_back(static_cast<std::uint8_t>(triple >> 16));
    if (padding < 2) out.push_back(static_cast<std::uint8_t>(triple >> 8));
    if (padding < 1) out.push_back(static_cast<std::uint8_t>(triple));
  }
  return out;
}

}  // namespace lorvane

#include "global/config_values.h"

#include <glib.h>

namespace lorvane {

std::optional<std::string> unusableValueReason(std::string_view value, std::size_t maxBytes) {
  if (value.size() > maxBytes) {
    return "it is " + std::to_string(value.size()) + " bytes long, more than " + std::to_string(maxBytes);
  }
  if (!g_utf8_validate_len(value.data(), value.size(), nullptr)) return "it is not valid UTF-8 text";
  // The engine takes addresses as C strings: the rest would silently vanish.
  if (value.find('\0') != std::string_view::npos) return "it holds a NUL byte";
  return std::nullopt;
}

}  // namespace lorvane

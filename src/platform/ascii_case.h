// ASCII letter case, whatever the process's locale: the names of protocols
// (headers, schemes, hosts, media types, locale tags) compare this way.
#pragma once

#include <glib.h>

#include <string>
#include <string_view>

namespace lorvane {

inline std::string asciiLower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = g_ascii_tolower(c);
  return lower;
}

}  // namespace lorvane

// ASCII text rules, whatever the process's locale: the names of protocols
// (headers, schemes, hosts, media types, locale tags) and the lines of
// configuration files are read this way.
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

// `text` without the ASCII blanks (space, tab, line breaks, vertical tab,
// form feed) at either end.
inline std::string_view trimAsciiBlanks(std::string_view text) {
  constexpr std::string_view kBlanks = " \t\n\v\f\r";
  const auto first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(kBlanks);
  return text.substr(first, last - first + 1);
}

}  // namespace lorvane

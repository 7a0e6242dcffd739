/*
 * Repairs a proposed name to valid UTF-8, then copies it character by character, leaving some out.
 */
#include "pages/home/file_name_suggestion.h"

#include <glib.h>

#include "platform/g_ref_ptr.h"

namespace lorvane {

std::string fileNameSuggestion(const std::string& name) {
  GUniquePtr<char> valid(g_utf8_make_valid(name.c_str(), static_cast<gssize>(name.size())));
  std::string kept;
  for (const char* p = valid.get(); *p; p = g_utf8_next_char(p)) {
    const gunichar c = g_utf8_get_char(p);
    // Dropped, not replaced: "a/b" becomes "ab", and "/" alone gives an empty name.
    if (c == '/' || c == '\\' || g_unichar_iscntrl(c)) continue;
    const char* next = g_utf8_next_char(p);
    kept.append(p, static_cast<std::size_t>(next - p));
  }
  return kept;
}

}  // namespace lorvane

// Names a page proposes for an export: whatever comes in, what the save
// dialog gets is valid UTF-8 without path separators or control characters.
#include <cstddef>
#include <cstdint>
#include <string>

#include <glib.h>

#include "fuzz/fuzz_input.h"
#include "pages/home/file_name_suggestion.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string name(reinterpret_cast<const char*>(data), size);
  const std::string kept = lorvane::fileNameSuggestion(name);
  LORVANE_FUZZ_REQUIRE(g_utf8_validate(kept.data(), static_cast<gssize>(kept.size()), nullptr));
  for (const char* p = kept.c_str(); *p; p = g_utf8_next_char(p)) {
    const gunichar c = g_utf8_get_char(p);
    LORVANE_FUZZ_REQUIRE(c != '/' && c != '\\' && !g_unichar_iscntrl(c));
  }
  LORVANE_FUZZ_REQUIRE(kept.size() == std::string(kept.c_str()).size());
  return 0;
}

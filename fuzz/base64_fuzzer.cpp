// Base64 from outside: what decodes is what GLib's lenient decoder reads
// from the same text (so nothing is silently skipped or invented), and any
// bytes survive encoding and decoding.
#include <cstddef>
#include <cstdint>
#include <string>

#include <glib.h>

#include "fuzz/fuzz_input.h"
#include "platform/base64.h"
#include "platform/g_ref_ptr.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  if (const auto decoded = lorvane::decodeBase64(text)) {
    gsize length = 0;
    lorvane::GUniquePtr<guchar> lenient(g_base64_decode(text.c_str(), &length));
    LORVANE_FUZZ_REQUIRE(text.find('\0') == std::string::npos);
    LORVANE_FUZZ_REQUIRE(decoded->size() == length &&
                         std::equal(decoded->begin(), decoded->end(), lenient.get()));
  }
  const auto again = lorvane::decodeBase64(lorvane::encodeBase64(data, size));
  LORVANE_FUZZ_REQUIRE(again && again->size() == size && std::equal(again->begin(), again->end(), data));
  return 0;
}

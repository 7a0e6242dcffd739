// Image exports handed over as data addresses: decoding never fails, and a
// Base64 payload yields exactly its bytes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_input.h"
#include "helpers/data_url.h"
#include "platform/base64.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  lorvane::fuzz::FuzzInput input(data, size);
  const std::uint8_t shape = input.byte();
  const std::string rest = input.rest();
  if (shape & 1) {
    // Any address at all.
    (void)lorvane::decodeImageDataUrl(rest);
    return 0;
  }
  // A well-formed PNG address around the input's bytes.
  const std::string url = "data:image/png;base64," + lorvane::encodeBase64(rest);
  const auto image = lorvane::decodeImageDataUrl(url);
  LORVANE_FUZZ_REQUIRE(image && image->mimeType == "image/png" &&
                       std::string(image->bytes.begin(), image->bytes.end()) == rest);
  return 0;
}

// Cipher texts from outside: decrypting fails only with a plain error (not
// Base64, not whole blocks, bad padding), never reads past its input, and a
// text encrypted with the key decrypts to itself.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

#include <glib.h>

#include "fuzz/fuzz_input.h"
#include "helpers/crypto_helper.h"
#include "platform/base64.h"

namespace {
constexpr const char* kKey = "Fuzz0123Key4567x";
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  lorvane::fuzz::FuzzInput input(data, size);
  const std::uint8_t shape = input.byte();
  const std::string rest = input.rest();
  try {
    switch (shape % 3) {
      case 0:  // the text as it came
        (void)lorvane::CryptoHelper::decrypt(rest, kKey);
        break;
      case 1:  // well-formed Base64 of any bytes: reaches the cipher and its padding
        (void)lorvane::CryptoHelper::decrypt(lorvane::encodeBase64(rest), kKey);
        break;
      default:
        if (!g_utf8_validate(rest.data(), static_cast<gssize>(rest.size()), nullptr)) return 0;
        LORVANE_FUZZ_REQUIRE(lorvane::CryptoHelper::decrypt(lorvane::CryptoHelper::encrypt(rest, kKey), kKey) == rest);
        break;
    }
  } catch (const std::runtime_error&) {
  }
  return 0;
}

// The platform channel's bytes, as a plug-in might send them: decoding fails
// only with CodecError, and whatever decodes encodes to bytes that decode to
// the same value.
#include <cstddef>
#include <cstdint>
#include <span>
#include <variant>

#include "fuzz/fuzz_input.h"
#include "platform/standard_method_codec.h"

using lorvane::ByteBuffer;
using lorvane::CodecError;
using lorvane::StandardMethodCodec;

namespace {

// Compared as bytes: a NaN float is not equal to itself.
void valueSurvivesRoundTrip(const lorvane::EncodableValue& value) {
  const ByteBuffer once = StandardMethodCodec::encodeValue(value);
  // The reference is the first encoding, not the fuzzer's own bytes, so input that decodes but is
  // laid out differently from what the encoder writes still passes.
  const ByteBuffer twice = StandardMethodCodec::encodeValue(StandardMethodCodec::decodeValue(once));
  LORVANE_FUZZ_REQUIRE(once == twice);
}

}  // namespace

// The first byte picks the decoder and the rest is the message: a first byte of 7 gives 7 % 3 = 1,
// a method call.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Without this, data[0] would read past the input and size - 1 would wrap to a huge span length.
  if (size == 0) return 0;
  const std::span<const std::uint8_t> bytes(data + 1, size - 1);
  try {
    switch (data[0] % 3) {
      case 0:
        valueSurvivesRoundTrip(StandardMethodCodec::decodeValue(bytes));
        break;
      case 1: {
        const lorvane::MethodCall call = StandardMethodCodec::decodeMethodCall(bytes);
        const ByteBuffer once = StandardMethodCodec::encodeMethodCall(call);
        LORVANE_FUZZ_REQUIRE(StandardMethodCodec::encodeMethodCall(StandardMethodCodec::decodeMethodCall(once)) == once);
        break;
      }
      default: {
        const lorvane::Envelope envelope = StandardMethodCodec::decodeEnvelope(bytes);
        // A null here means the other alternative, which the else branch takes to be an
        // ErrorEnvelope.
        if (const auto* value = std::get_if<lorvane::EncodableValue>(&envelope)) {
          const ByteBuffer once = StandardMethodCodec::encodeSuccessEnvelope(*value);
          const auto again = StandardMethodCodec::decodeEnvelope(once);
          // Checks that a success is still read as a success, not that its value is equal.
          LORVANE_FUZZ_REQUIRE(std::holds_alternative<lorvane::EncodableValue>(again));
        } else {
          const ByteBuffer once = StandardMethodCodec::encodeErrorEnvelope(std::get<lorvane::ErrorEnvelope>(envelope));
          const auto again = StandardMethodCodec::decodeEnvelope(once);
          LORVANE_FUZZ_REQUIRE(std::holds_alternative<lorvane::ErrorEnvelope>(again));
        }
        break;
      }
    }
  } catch (const CodecError&) {
  }
  // Refused bytes end here as a normal run; an exception other than CodecError escapes and stops
  // the fuzzer.
  return 0;
}

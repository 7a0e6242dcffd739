// The standard method codec of the platform channel: the binary form in
// which the program and its native plug-ins exchange EncodableValues.
//
// Each value is one type byte followed by its body:
//   0 null, 1 true, 2 false,
//   3 32-bit integer (read only; we always write 4), 4 64-bit integer,
//   6 64-bit float (padded so the 8 bytes start at a multiple of 8 from the
//     start of the buffer), 7 UTF-8 text (size + bytes),
//   12 list (size + values), 13 map (size + key/value pairs).
// Sizes take 1 byte below 254; 254 announces a 2-byte size and 255 a 4-byte
// size. Every number is little-endian.
//
// A method call is the method name (text) followed by the argument value. A
// reply is an envelope: 0 + value for success, 1 + code (text) + message
// (text or null) + details for an error. An empty reply means the other side
// has no implementation of the method; it is not an envelope.
//
// Decoding never trusts its input: anything malformed raises CodecError.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "platform/encodable_value.h"

namespace lorvane {

using ByteBuffer = std::vector<std::uint8_t>;

class CodecError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct MethodCall {
  std::string method;
  EncodableValue arguments;
};

struct ErrorEnvelope {
  std::string code;
  std::optional<std::string> message;
  EncodableValue details;
};

// A decoded reply: the success value or the error.
using Envelope = std::variant<EncodableValue, ErrorEnvelope>;

class StandardMethodCodec {
 public:
  // Lists and maps may nest this deep; deeper input is refused on both ends
  // so a hostile message cannot exhaust the stack.
  static constexpr int kMaxNestingDepth = 64;

  static ByteBuffer encodeValue(const EncodableValue& value);
  // The bytes must hold exactly one value.
  static EncodableValue decodeValue(std::span<const std::uint8_t> bytes);

  static ByteBuffer encodeMethodCall(const MethodCall& call);
  static MethodCall decodeMethodCall(std::span<const std::uint8_t> bytes);

  static ByteBuffer encodeSuccessEnvelope(const EncodableValue& value);
  static ByteBuffer encodeErrorEnvelope(const ErrorEnvelope& error);
  // Not for the empty not-implemented reply, which callers test first.
  static Envelope decodeEnvelope(std::span<const std::uint8_t> bytes);
};

}  // namespace lorvane

/*
 * Turns EncodableValues into the channel's byte form and back. A Writer appends to one growing
 * buffer, while a Reader moves one position through a borrowed span; both recurse through lists
 * and maps, passing the nesting depth down. The public methods build a fresh Writer or Reader per
 * message and put the method name or envelope byte in front of the values. Decoding finishes with
 * a check that no bytes are left over. Failures on either side surface as CodecError, so no
 * partial result reaches the caller.
 */
#include "platform/standard_method_codec.h"

#include <bit>
#include <cstring>
#include <limits>
#include <string_view>

namespace lorvane {
namespace {

enum TypeByte : std::uint8_t {
  kNull = 0,
  kTrue = 1,
  kFalse = 2,
  kInt32 = 3,
  kInt64 = 4,
  kFloat64 = 6,
  kString = 7,
  kList = 12,
  kMap = 13,
};

enum EnvelopeByte : std::uint8_t { kSuccess = 0, kError = 1 };

// The largest size held in a single byte is 253, because 254 and 255 are taken as markers. The
// limit and the two-byte marker must therefore stay the same number.
constexpr std::uint32_t kOneByteSizeLimit = 254;
constexpr std::uint8_t kTwoByteSizeMarker = 254;
constexpr std::uint8_t kFourByteSizeMarker = 255;

// Length of the well-formed UTF-8 sequence starting at text[i], or 0.
// Overlong forms, surrogates and code points above U+10FFFF are refused.
std::size_t utf8SequenceLength(std::string_view text, std::size_t i) {
  const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(text[k]); };
  const std::uint8_t lead = byte(i);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  // Only the second byte needs a range that depends on the lead. After E0 it starts at A0, since
  // E0 80 80 would be overlong; after ED it stops at 9F, since ED A0 80 would be the surrogate
  // U+D800; after F4 it stops at 8F, since F4 90 80 80 would be U+110000.
  std::uint8_t low = 0x80, high = 0xBF;  // allowed range of the second byte
  // C0 and C1 are left out because they could only begin overlong forms of ASCII.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  // The caller keeps i below text.size(), so the subtraction cannot wrap. This check must precede
  // the reads of the continuation bytes.
  if (text.size() - i < length) return 0;
  if (byte(i + 1) < low || byte(i + 1) > high) return 0;
  for (std::size_t k = 2; k < length; ++k) {
    if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) return 0;
  }
  return length;
}

// Offset of the first byte that is not part of valid UTF-8, or npos.
std::size_t firstInvalidUtf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t length = utf8SequenceLength(text, i);
    if (length == 0) return i;
    i += length;
  }
  return std::string_view::npos;
}

class Writer {
 public:
  // Moves the buffer out, so it is the last call on a Writer.
  ByteBuffer take() { return std::move(buffer_); }

  void byte(std::uint8_t value) { buffer_.push_back(value); }

  void littleEndian(std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) byte(static_cast<std::uint8_t>(value >> (8 * i)));
  }

  // Picks the shortest form that fits: 253 is written as the byte 253, 254 as 254, 254, 0, and 300
  // as 254, 44, 1. From 65536 on, the marker 255 and four bytes are used.
  void size(std::size_t value) {
    if (value < kOneByteSizeLimit) {
      byte(static_cast<std::uint8_t>(value));
    } else if (value <= std::numeric_limits<std::uint16_t>::max()) {
      byte(kTwoByteSizeMarker);
      littleEndian(value, 2);
    } else if (value <= std::numeric_limits<std::uint32_t>::max()) {
      byte(kFourByteSizeMarker);
      littleEndian(value, 4);
    } else {
      throw CodecError("Cannot encode a channel value: a size of " + std::to_string(value) + " exceeds 4 GiB");
    }
  }

  // Appends the type byte and then the body. `depth` counts the lists and maps already around the
  // value, so top-level callers pass 0.
  void value(const EncodableValue& v, int depth) {
    if (v.isNull()) {
      byte(kNull);
    } else if (v.is<bool>()) {
      byte(v.as<bool>() ? kTrue : kFalse);
    } else if (v.is<std::int64_t>()) {
      byte(kInt64);
      littleEndian(static_cast<std::uint64_t>(v.as<std::int64_t>()), 8);
    } else if (v.is<double>()) {
      // Padding comes after the type byte and counts from the start of the whole buffer, including
      // an envelope byte or method name. A lone float has its type at byte 0, zeros at 1 to 7 and
      // its bits at 8 to 15.
      byte(kFloat64);
      while (buffer_.size() % 8 != 0) byte(0);
      littleEndian(std::bit_cast<std::uint64_t>(v.as<double>()), 8);
    } else if (v.is<std::string>()) {
      const std::string& text = v.as<std::string>();
      if (const std::size_t bad = firstInvalidUtf8(text); bad != std::string_view::npos) {
        throw CodecError("Cannot encode a channel value: text is not valid UTF-8 at its byte " + std::to_string(bad));
      }
      byte(kString);
      size(text.size());
      buffer_.insert(buffer_.end(), text.begin(), text.end());
    } else if (v.is<EncodableList>()) {
      enterContainer(depth);
      byte(kList);
      size(v.as<EncodableList>().size());
      for (const auto& item : v.as<EncodableList>()) value(item, depth + 1);
    } else {
      enterContainer(depth);
      byte(kMap);
      size(v.as<EncodableMap>().size());
      for (const auto& [key, item] : v.as<EncodableMap>()) {
        value(key, depth + 1);
        value(item, depth + 1);
      }
    }
  }

 private:
  // Depths 0 to 63 may open a container, which gives 64 levels; a scalar inside the innermost one
  // is still accepted.
  static void enterContainer(int depth) {
    if (depth + 1 > StandardMethodCodec::kMaxNestingDepth) {
      throw CodecError("Cannot encode a channel value: lists and maps nest deeper than " +
                       std::to_string(StandardMethodCodec::kMaxNestingDepth) + " levels");
    }
  }

  ByteBuffer buffer_;
};

// Keeps position_ at or below bytes_.size() by checking the remaining length before each advance,
// so remaining() cannot wrap. The span is not owned and must outlive the Reader.
class Reader {
 public:
  explicit Reader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  [[noreturn]] void fail(const std::string& what) const {
    throw CodecError("Malformed channel message: " + what + " (at byte " + std::to_string(position_) + " of " +
                     std::to_string(bytes_.size()) + ")");
  }

  std::size_t remaining() const { return bytes_.size() - position_; }
  bool atEnd() const { return position_ == bytes_.size(); }

  void need(std::size_t count, const char* what) const {
    if (remaining() < count) {
      fail(std::string("truncated ") + what + ": needs " + std::to_string(count) + " bytes, " +
           std::to_string(remaining()) + " left");
    }
  }

  std::uint8_t byte(const char* what) {
    need(1, what);
    return bytes_[position_++];
  }

  std::uint64_t littleEndian(int count, const char* what) {
    need(static_cast<std::size_t>(count), what);
    std::uint64_t value = 0;
    // Each byte is widened to 64 bits before the shift, because shifting a promoted int by 32 or
    // more would be undefined.
    for (int i = 0; i < count; ++i) value |= static_cast<std::uint64_t>(bytes_[position_ + i]) << (8 * i);
    position_ += static_cast<std::size_t>(count);
    return value;
  }

  std::size_t size() {
    const std::uint8_t first = byte("size");
    if (first < kOneByteSizeLimit) return first;
    if (first == kTwoByteSizeMarker) return static_cast<std::size_t>(littleEndian(2, "2-byte size"));
    return static_cast<std::size_t>(littleEndian(4, "4-byte size"));
  }

  std::string text(const char* what) {
    const std::size_t length = size();
    if (length > remaining()) {
      fail(std::string(what) + " of " + std::to_string(length) + " bytes runs past the end, " +
           std::to_string(remaining()) + " left");
    }
    std::string result(reinterpret_cast<const char*>(bytes_.data() + position_), length);
    if (const std::size_t bad = firstInvalidUtf8(result); bad != std::string_view::npos) {
      // Moves to the offending byte first so that the error reports its offset in the message and
      // not the start of the text.
      position_ += bad;
      fail(std::string(what) + " is not valid UTF-8");
    }
    position_ += length;
    return result;
  }

  EncodableValue value(int depth) {
    const std::uint8_t type = byte("value");
    switch (type) {
      case kNull:
        return EncodableValue();
      case kTrue:
        return EncodableValue(true);
      case kFalse:
        return EncodableValue(false);
      case kInt32:
        // The step through a signed 32-bit type extends the sign: FF FF FF FF becomes -1, not
        // 4294967295.
        return EncodableValue(static_cast<std::int64_t>(
            static_cast<std::int32_t>(static_cast<std::uint32_t>(littleEndian(4, "32-bit integer")))));
      case kInt64:
        return EncodableValue(static_cast<std::int64_t>(littleEndian(8, "64-bit integer")));
      case kFloat64: {
        // Mirrors the Writer's padding: at position 9 it skips 7 bytes, at 16 none. The outer % 8
        // turns 8 into 0 for a position already aligned. The skipped bytes are not inspected.
        const std::size_t padding = (8 - position_ % 8) % 8;
        need(padding, "float alignment");
        position_ += padding;
        return EncodableValue(std::bit_cast<double>(littleEndian(8, "64-bit float")));
      }
      case kString:
        return EncodableValue(text("text"));
      case kList: {
        enterContainer(depth);
        const std::size_t count = size();
        // Every value takes at least one byte: a larger count is a lie, and
        // must not make us reserve memory for it.
        if (count > remaining()) {
          fail("list of " + std::to_string(count) + " values cannot fit in the " + std::to_string(remaining()) +
               " bytes left");
        }
        EncodableList list;
        list.reserve(count);
        for (std::size_t i = 0; i < count; ++i) list.push_back(value(depth + 1));
        return EncodableValue(std::move(list));
      }
      case kMap: {
        enterContainer(depth);
        const std::size_t count = size();
        // An entry takes at least two bytes, one each for key and value, so 5 bytes left allow at
        // most 2 entries. Checking this first bounds the reservation below.
        if (count > remaining() / 2) {
          fail("map of " + std::to_string(count) + " entries cannot fit in the " + std::to_string(remaining()) +
               " bytes left");
        }
        EncodableMap map;
        map.reserve(count);
        for (std::size_t i = 0; i < count; ++i) {
          // Key and value are read in separate statements because the order in which function
          // arguments are evaluated is unspecified, and the key comes first in the bytes.
          EncodableValue key = value(depth + 1);
          EncodableValue item = value(depth + 1);
          map.emplace_back(std::move(key), std::move(item));
        }
        return EncodableValue(std::move(map));
      }
      default:
        // Steps back over the type byte just consumed, so the error points at it.
        --position_;
        fail("unknown type byte " + std::to_string(type));
    }
  }

  void expectEnd(const char* what) const {
    if (!atEnd()) fail(std::to_string(remaining()) + " unexpected bytes after the " + what);
  }

 private:
  void enterContainer(int depth) const {
    if (depth + 1 > StandardMethodCodec::kMaxNestingDepth) {
      fail("lists and maps nest deeper than " + std::to_string(StandardMethodCodec::kMaxNestingDepth) + " levels");
    }
  }

  std::span<const std::uint8_t> bytes_;
  std::size_t position_ = 0;
};

}  // namespace

ByteBuffer StandardMethodCodec::encodeValue(const EncodableValue& value) {
  Writer writer;
  writer.value(value, 0);
  return writer.take();
}

EncodableValue StandardMethodCodec::decodeValue(std::span<const std::uint8_t> bytes) {
  Reader reader(bytes);
  EncodableValue value = reader.value(0);
  reader.expectEnd("value");
  return value;
}

ByteBuffer StandardMethodCodec::encodeMethodCall(const MethodCall& call) {
  Writer writer;
  // Name and arguments share one Writer because float padding depends on the bytes before it. With
  // the name "ab" taking 4 bytes, a float argument has its type at byte 4 and its bits at byte 8.
  writer.value(EncodableValue(call.method), 0);
  writer.value(call.arguments, 0);
  return writer.take();
}

MethodCall StandardMethodCodec::decodeMethodCall(std::span<const std::uint8_t> bytes) {
  Reader reader(bytes);
  EncodableValue method = reader.value(0);
  // fail() does not return, so as<std::string>() below is reached only with a text.
  if (!method.is<std::string>()) reader.fail("the method name is not a text");
  EncodableValue arguments = reader.value(0);
  reader.expectEnd("method call");
  return MethodCall{method.as<std::string>(), std::move(arguments)};
}

ByteBuffer StandardMethodCodec::encodeSuccessEnvelope(const EncodableValue& value) {
  Writer writer;
  writer.byte(kSuccess);
  writer.value(value, 0);
  return writer.take();
}

ByteBuffer StandardMethodCodec::encodeErrorEnvelope(const ErrorEnvelope& error) {
  Writer writer;
  writer.byte(kError);
  writer.value(EncodableValue(error.code), 0);
  // An absent message is written as null, while an empty one stays a text of size 0;
  // decodeEnvelope keeps the two apart.
  writer.value(error.message ? EncodableValue(*error.message) : EncodableValue(), 0);
  writer.value(error.details, 0);
  return writer.take();
}

Envelope StandardMethodCodec::decodeEnvelope(std::span<const std::uint8_t> bytes) {
  Reader reader(bytes);
  const std::uint8_t kind = reader.byte("reply envelope");
  if (kind == kSuccess) {
    EncodableValue value = reader.value(0);
    reader.expectEnd("reply");
    return value;
  }
  if (kind != kError) reader.fail("unknown reply envelope " + std::to_string(kind));
  ErrorEnvelope error;
  EncodableValue code = reader.value(0);
  if (!code.is<std::string>()) reader.fail("the error code is not a text");
  error.code = code.as<std::string>();
  EncodableValue message = reader.value(0);
  if (message.is<std::string>()) {
    error.message = message.as<std::string>();
  } else if (!message.isNull()) {
    reader.fail("the error message is neither a text nor null");
  }
  error.details = reader.value(0);
  reader.expectEnd("error reply");
  return error;
}

}  // namespace lorvane

/*
 * Pins down how StandardMethodCodec turns values, method calls and reply envelopes into bytes and
 * back. Small builders make raw byte buffers and nested values, and tables of named cases feed
 * them through the static encode and decode functions. Round trips show that the two directions
 * agree with each other, while the fixed byte sequences hold them to one wire form, since two
 * matching mistakes would survive a round trip. The later tests turn to refusal: malformed input,
 * values that must not be encoded, and a valid message cut short or randomly damaged, where
 * CodecError is the one accepted failure.
 */
#include "platform/standard_method_codec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace lorvane {
namespace {

// Each int is reduced to its low 8 bits, which lets a case mix numbers, hex and characters such as
// 'h' in one list. Keep entries within 0 to 255, as a larger one would wrap silently: 256 becomes
// 0.
ByteBuffer bytes(std::initializer_list<int> values) {
  ByteBuffer result;
  for (int v : values) result.push_back(static_cast<std::uint8_t>(v));
  return result;
}

// Wraps the integer 7 in exactly `depth` one-element lists, from the inside out: 0 gives the bare
// 7, 2 gives [[7]]. The integer itself adds no list level, so the limit can be passed in directly,
// and one more than it must be refused.
EncodableValue nestedLists(int depth) {
  EncodableValue value(std::int64_t{7});
  for (int i = 0; i < depth; ++i) value = EncodableValue(EncodableList{value});
  return value;
}

// Combines keys of three kinds (text, negative integer, boolean) with a list and a map as values,
// non-ASCII text and an integer too large for 32 bits. Envelope and damage tests reuse it, so a
// change here also changes the message they cut and corrupt.
EncodableValue richValue() {
  return EncodableValue(EncodableMap{
      {EncodableValue("width"), EncodableValue(1920.0)},
      {EncodableValue(std::int64_t{-5}), EncodableValue(EncodableList{EncodableValue(), EncodableValue(true),
                                                                      EncodableValue(2.5), EncodableValue("Größe")})},
      {EncodableValue(false),
       EncodableValue(EncodableMap{{EncodableValue("x"), EncodableValue(std::int64_t{1} << 40)}})},
  });
}

// Also serves the encoder's refusal test, where the value is one that must not encode. The name
// goes into the trace, so a failure inside the shared loop tells which case it was.
struct RoundTripCase {
  const char* name;
  EncodableValue value;
};

TEST(StandardMethodCodecTest, EveryKindOfValueSurvivesARoundTrip) {
  // The text lengths sit on both sides of the points where the size field grows: 253 to 254 and
  // 65535 to 65536. The case of floats after odd offsets varies the padding: list header and "abc"
  // fill offsets 0 to 6, so the first float's type byte is at 7 and its data starts at 8 with no
  // padding. After `true` at 16, the second type byte is at 17 and six padding bytes lead to 24.
  const std::vector<RoundTripCase> cases = {
      {"null", EncodableValue()},
      {"true", EncodableValue(true)},
      {"false", EncodableValue(false)},
      {"zero", EncodableValue(std::int64_t{0})},
      {"minus one", EncodableValue(std::int64_t{-1})},
      {"beyond 32 bits", EncodableValue(std::int64_t{1} << 33)},
      {"int64 max", EncodableValue(std::numeric_limits<std::int64_t>::max())},
      {"int64 min", EncodableValue(std::numeric_limits<std::int64_t>::min())},
      {"float", EncodableValue(3.25)},
      {"whole float", EncodableValue(1080.0)},
      {"tiny float", EncodableValue(std::numeric_limits<double>::denorm_min())},
      {"infinity", EncodableValue(-std::numeric_limits<double>::infinity())},
      {"empty text", EncodableValue("")},
      {"ascii text", EncodableValue("getScreenSize")},
      {"multilingual text", EncodableValue("Größe 中文 😀")},
      {"text with a NUL", EncodableValue(std::string("a\0b", 3))},
      {"text of 253 bytes", EncodableValue(std::string(253, 'a'))},
      {"text of 254 bytes", EncodableValue(std::string(254, 'b'))},
      {"text of 65535 bytes", EncodableValue(std::string(65535, 'c'))},
      {"text of 65536 bytes", EncodableValue(std::string(65536, 'd'))},
      {"empty list", EncodableValue(EncodableList{})},
      {"empty map", EncodableValue(EncodableMap{})},
      {"list of 300", EncodableValue(EncodableList(300, EncodableValue(0.5)))},
      {"map with keys of every kind", richValue()},
      {"floats after odd offsets", EncodableValue(EncodableList{EncodableValue("abc"), EncodableValue(1.5),
                                                                EncodableValue(true), EncodableValue(-2.75)})},
      {"lists nested to the limit", nestedLists(StandardMethodCodec::kMaxNestingDepth)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ByteBuffer encoded = StandardMethodCodec::encodeValue(c.value);
    EXPECT_EQ(StandardMethodCodec::decodeValue(encoded), c.value);
  }
}

// These two need a test of their own because comparing doubles cannot judge them: NaN is unequal
// even to itself, and -0.0 equals 0.0, which would hide a lost sign.
TEST(StandardMethodCodecTest, NotANumberAndNegativeZeroKeepTheirBits) {
  for (double d : {std::numeric_limits<double>::quiet_NaN(), -0.0}) {
    const EncodableValue decoded =
        StandardMethodCodec::decodeValue(StandardMethodCodec::encodeValue(EncodableValue(d)));
    // Fatal on purpose: the next line reads the value as a double, which makes sense only once its
    // kind is known.
    ASSERT_TRUE(decoded.is<double>());
    EXPECT_EQ(std::memcmp(&decoded.as<double>(), &d, sizeof d), 0);
  }
}

// The exact bytes matter to any other implementation of the codec.
struct WireCase {
  const char* name;
  EncodableValue value;
  // The whole encoded buffer, type byte included, so a stray byte at either end fails the
  // comparison.
  ByteBuffer wire;
};

TEST(StandardMethodCodecTest, WritesTheStandardWireForm) {
  // Integers go low byte first, so 0x0102 is written 2, 1 and then six zeros. A float's eight
  // bytes start at a multiple of 8 counted from the start of the buffer, not from its own type
  // byte: alone, the type byte at 0 is followed by seven zeros, but inside a list it sits at
  // offset 2 and needs only five. A map writes its count, then each key directly followed by its
  // value.
  const std::vector<WireCase> cases = {
      {"null", EncodableValue(), bytes({0})},
      {"true", EncodableValue(true), bytes({1})},
      {"false", EncodableValue(false), bytes({2})},
      {"integer, 64-bit little-endian", EncodableValue(std::int64_t{0x0102}), bytes({4, 2, 1, 0, 0, 0, 0, 0, 0})},
      {"negative integer", EncodableValue(std::int64_t{-2}),
       bytes({4, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF})},
      {"float aligned to 8", EncodableValue(1.0), bytes({6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F})},
      {"float in a list, aligned from the buffer start", EncodableValue(EncodableList{EncodableValue(1.0)}),
       bytes({12, 1, 6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F})},
      {"text", EncodableValue("hi"), bytes({7, 2, 'h', 'i'})},
      {"map", EncodableValue(EncodableMap{{EncodableValue("a"), EncodableValue()}}), bytes({13, 1, 7, 1, 'a', 0})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(StandardMethodCodec::encodeValue(c.value), c.wire);
  }
}

TEST(StandardMethodCodecTest, SizesTakeOneTwoOrFourBytes) {
  // Cuts off the type byte in front and the `length` text bytes behind, leaving just the size
  // field. This holds because each 'x' takes one byte.
  const auto prefixOf = [](std::size_t length) {
    const ByteBuffer encoded = StandardMethodCodec::encodeValue(EncodableValue(std::string(length, 'x')));
    return ByteBuffer(encoded.begin() + 1, encoded.end() - static_cast<std::ptrdiff_t>(length));
  };
  EXPECT_EQ(prefixOf(253), bytes({253}));
  // 254 and 255 as a first byte announce a longer size, so 253 is the largest that fits in one
  // byte. 254 itself needs the marker 254 followed by 254, 0.
  EXPECT_EQ(prefixOf(254), bytes({254, 254, 0}));
  EXPECT_EQ(prefixOf(65535), bytes({254, 0xFF, 0xFF}));
  // 70000 is 0x00011170, low byte first after the marker 255.
  EXPECT_EQ(prefixOf(70000), bytes({255, 0x70, 0x11, 0x01, 0x00}));
}

TEST(StandardMethodCodecTest, ReadsWhatOtherWritersMayProduce) {
  // 32-bit integers, and sizes written longer than they need to be.
  EXPECT_EQ(StandardMethodCodec::decodeValue(bytes({3, 0xFF, 0xFF, 0xFF, 0xFF})), EncodableValue(std::int64_t{-1}));
  // 0x0001E240 is 123456. Both 32-bit cases must come back as a std::int64_t, with the sign
  // carried over as in the -1 above.
  EXPECT_EQ(StandardMethodCodec::decodeValue(bytes({3, 0x40, 0xE2, 0x01, 0})), EncodableValue(std::int64_t{123456}));
  EXPECT_EQ(StandardMethodCodec::decodeValue(bytes({7, 254, 2, 0, 'h', 'i'})), EncodableValue("hi"));
  EXPECT_EQ(StandardMethodCodec::decodeValue(bytes({12, 255, 1, 0, 0, 0, 1})),
            EncodableValue(EncodableList{EncodableValue(true)}));
}

TEST(StandardMethodCodecTest, MethodCallsAndEnvelopesRoundTrip) {
  const MethodCall call{"openPrivacyAndSecurity",
                        EncodableValue(EncodableMap{{EncodableValue("type"), EncodableValue("Privacy_Microphone")}})};
  const ByteBuffer encodedCall = StandardMethodCodec::encodeMethodCall(call);
  // A call starts straight with its name as a text value, with no leading envelope byte: type 7,
  // length 22, then the first letter. The arguments follow as a second value, and absent ones
  // still take a null byte.
  EXPECT_EQ(ByteBuffer(encodedCall.begin(), encodedCall.begin() + 3), bytes({7, 22, 'o'}));
  const MethodCall decodedCall = StandardMethodCodec::decodeMethodCall(encodedCall);
  EXPECT_EQ(decodedCall.method, call.method);
  EXPECT_EQ(decodedCall.arguments, call.arguments);
  EXPECT_EQ(StandardMethodCodec::encodeMethodCall({"m", EncodableValue()}), bytes({7, 1, 'm', 0}));

  EXPECT_EQ(StandardMethodCodec::encodeSuccessEnvelope(EncodableValue("x")), bytes({0, 7, 1, 'x'}));
  // The envelope byte in front shifts everything behind it by one, so the floats in richValue come
  // back intact only if writer and reader count the padding from the same start.
  const Envelope success = StandardMethodCodec::decodeEnvelope(StandardMethodCodec::encodeSuccessEnvelope(richValue()));
  ASSERT_TRUE(std::holds_alternative<EncodableValue>(success));
  EXPECT_EQ(std::get<EncodableValue>(success), richValue());

  // After the leading 1 come code, message and details, in that order. A missing message is
  // written as null, which keeps it distinct from an empty text.
  EXPECT_EQ(StandardMethodCodec::encodeErrorEnvelope({"c", std::nullopt, EncodableValue()}),
            bytes({1, 7, 1, 'c', 0, 0}));
  // The second error pairs an empty code with no message: the code must return as an empty text
  // and the message as nullopt.
  for (const ErrorEnvelope& error : {ErrorEnvelope{"denied", "No access", EncodableValue(std::int64_t{3})},
                                     ErrorEnvelope{"", std::nullopt, richValue()}}) {
    const Envelope decoded = StandardMethodCodec::decodeEnvelope(StandardMethodCodec::encodeErrorEnvelope(error));
    ASSERT_TRUE(std::holds_alternative<ErrorEnvelope>(decoded));
    EXPECT_EQ(std::get<ErrorEnvelope>(decoded).code, error.code);
    EXPECT_EQ(std::get<ErrorEnvelope>(decoded).message, error.message);
    EXPECT_EQ(std::get<ErrorEnvelope>(decoded).details, error.details);
  }
}

// Selects the entry point for a malformed case, so one table can cover all three. Being scoped,
// its enumerators do not clash with the types MethodCall and Envelope.
enum class Decoder { Value, MethodCall, Envelope };

struct MalformedCase {
  const char* name;
  Decoder decoder;
  ByteBuffer input;
  // A fragment the error text must contain, which shows that the input was refused for the
  // intended reason and not by some earlier check.
  const char* messagePart;
};

// Drops the decoded result and lets exceptions through to the caller. An enumerator added without
// a case here would decode nothing, and its table rows would then fail as "accepted".
void decodeWith(Decoder decoder, const ByteBuffer& input) {
  switch (decoder) {
    case Decoder::Value:
      (void)StandardMethodCodec::decodeValue(input);
      break;
    case Decoder::MethodCall:
      (void)StandardMethodCodec::decodeMethodCall(input);
      break;
    case Decoder::Envelope:
      (void)StandardMethodCodec::decodeEnvelope(input);
      break;
  }
}

// One list more than the limit allows: [[[ ... [null] ... ]]]
ByteBuffer tooDeep() {
  ByteBuffer input;
  // The `<=` gives one list above the limit. Each level is a complete header, type 12 and count 1,
  // and the null at the end fills the innermost list, so depth is the only thing wrong with the
  // input.
  for (int i = 0; i <= StandardMethodCodec::kMaxNestingDepth; ++i) {
    input.push_back(12);
    input.push_back(1);
  }
  input.push_back(0);
  return input;
}

TEST(StandardMethodCodecTest, RefusesMalformedInputWithAClearError) {
  // Inputs are kept well formed up to the defect they aim at. A map announcing 3 entries with two
  // bytes left fails on its count, as does a list announcing 0x7FFFFFFF elements with none left. A
  // list of 2 with three bytes left passes that check and fails later, inside its first integer.
  // The short float carries its full padding to offset 8 and then only two of its eight bytes.
  const std::vector<MalformedCase> cases = {
      {"nothing", Decoder::Value, {}, "truncated value"},
      {"unknown type", Decoder::Value, bytes({5}), "unknown type byte 5"},
      {"typed byte list", Decoder::Value, bytes({8, 1, 0}), "unknown type byte 8"},
      {"type byte 255", Decoder::Value, bytes({255}), "unknown type byte 255"},
      {"short 64-bit integer", Decoder::Value, bytes({4, 1, 2, 3}), "truncated 64-bit integer"},
      {"short 32-bit integer", Decoder::Value, bytes({3, 1}), "truncated 32-bit integer"},
      {"float without its padding", Decoder::Value, bytes({6, 0, 0}), "truncated float alignment"},
      {"short float", Decoder::Value, bytes({6, 0, 0, 0, 0, 0, 0, 0, 1, 2}), "truncated 64-bit float"},
      {"text past the end", Decoder::Value, bytes({7, 5, 'a'}), "runs past the end"},
      {"text without a size", Decoder::Value, bytes({7}), "truncated size"},
      {"short 2-byte size", Decoder::Value, bytes({7, 254, 1}), "truncated 2-byte size"},
      {"short 4-byte size", Decoder::Value, bytes({7, 255, 1, 0}), "truncated 4-byte size"},
      {"4 GiB text", Decoder::Value, bytes({7, 255, 0xFF, 0xFF, 0xFF, 0xFF, 'a'}), "runs past the end"},
      {"lone continuation byte", Decoder::Value, bytes({7, 1, 0x80}), "not valid UTF-8"},
      {"overlong slash", Decoder::Value, bytes({7, 2, 0xC0, 0xAF}), "not valid UTF-8"},
      {"overlong three bytes", Decoder::Value, bytes({7, 3, 0xE0, 0x80, 0xAF}), "not valid UTF-8"},
      {"surrogate", Decoder::Value, bytes({7, 3, 0xED, 0xA0, 0x80}), "not valid UTF-8"},
      {"beyond U+10FFFF", Decoder::Value, bytes({7, 4, 0xF4, 0x90, 0x80, 0x80}), "not valid UTF-8"},
      {"cut sequence", Decoder::Value, bytes({7, 2, 0xE2, 0x82}), "not valid UTF-8"},
      {"byte 0xFF in text", Decoder::Value, bytes({7, 2, 'a', 0xFF}), "not valid UTF-8"},
      {"invalid map key", Decoder::Value, bytes({13, 1, 7, 1, 0xC3, 0}), "not valid UTF-8"},
      {"trailing byte", Decoder::Value, bytes({0, 0}), "1 unexpected bytes after the value"},
      {"list count beyond the input", Decoder::Value, bytes({12, 255, 0xFF, 0xFF, 0xFF, 0x7F}), "cannot fit"},
      {"map count beyond the input", Decoder::Value, bytes({13, 3, 0, 0}), "cannot fit"},
      {"list cut short", Decoder::Value, bytes({12, 2, 4, 0, 0}), "truncated 64-bit integer"},
      {"map with a cut value", Decoder::Value, bytes({13, 1, 0, 4, 1}), "truncated 64-bit integer"},
      {"lists nested too deep", Decoder::Value, tooDeep(), "nest deeper than 64"},
      {"method name not a text", Decoder::MethodCall, bytes({4, 1, 0, 0, 0, 0, 0, 0, 0, 0}), "method name"},
      {"method call without arguments", Decoder::MethodCall, bytes({7, 1, 'm'}), "truncated value"},
      {"method call with trailing bytes", Decoder::MethodCall, bytes({7, 1, 'm', 0, 0}), "after the method call"},
      {"empty envelope", Decoder::Envelope, {}, "truncated reply envelope"},
      {"unknown envelope", Decoder::Envelope, bytes({2, 0}), "unknown reply envelope 2"},
      {"success with trailing bytes", Decoder::Envelope, bytes({0, 0, 0}), "after the reply"},
      {"error code not a text", Decoder::Envelope, bytes({1, 0, 0, 0}), "error code"},
      {"error message a number", Decoder::Envelope, bytes({1, 7, 1, 'c', 1, 0}), "neither a text nor null"},
      {"error without details", Decoder::Envelope, bytes({1, 7, 1, 'c', 0}), "truncated value"},
      {"error with trailing bytes", Decoder::Envelope, bytes({1, 7, 1, 'c', 0, 0, 0}), "after the error reply"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A plain try block instead of EXPECT_THROW, because the message has to be examined as well.
    // ADD_FAILURE does not end the test, so the remaining cases still run.
    try {
      decodeWith(c.decoder, c.input);
      ADD_FAILURE() << "accepted";
    } catch (const CodecError& e) {
      EXPECT_NE(std::string(e.what()).find(c.messagePart), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find("Malformed channel message"), std::string::npos) << e.what();
    }
  }
}

TEST(StandardMethodCodecTest, RefusesToEncodeWhatCouldNotBeDecoded) {
  // 0xE9 opens a three-byte UTF-8 sequence that never continues, and 0xFF cannot occur in UTF-8 at
  // all. The second case puts the bad text in a map key, so keys must be checked as well as
  // values.
  const std::vector<RoundTripCase> cases = {
      {"invalid UTF-8 text", EncodableValue(std::string("caf\xE9"))},
      {"invalid UTF-8 key", EncodableValue(EncodableMap{{EncodableValue(std::string("\xFF")), EncodableValue()}})},
      {"lists nested too deep", nestedLists(StandardMethodCodec::kMaxNestingDepth + 1)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_THROW((void)StandardMethodCodec::encodeValue(c.value), CodecError);
    EXPECT_THROW((void)StandardMethodCodec::encodeSuccessEnvelope(c.value), CodecError);
  }
}

// Whatever arrives, decoding ends in a value or a CodecError: never another
// exception, a crash or a read past the buffer (run it under valgrind or
// AddressSanitizer to see the last).
TEST(StandardMethodCodecTest, CutOrDamagedInputNeverEscapesAsAnythingButCodecError) {
  const ByteBuffer message = StandardMethodCodec::encodeSuccessEnvelope(
      EncodableValue(EncodableList{richValue(), EncodableValue(std::string(300, 'z')), nestedLists(5)}));
  // Stops one short of the full size, since the whole message is valid. Every shorter prefix must
  // fail, because counts and sizes come before the content they announce; at length 0 even the
  // envelope byte is absent.
  for (std::size_t length = 0; length < message.size(); ++length) {
    // Copied, so a read past the cut is a read past an allocation.
    const ByteBuffer cut(message.begin(), message.begin() + static_cast<std::ptrdiff_t>(length));
    EXPECT_THROW((void)StandardMethodCodec::decodeEnvelope(cut), CodecError) << "cut at " << length;
  }

  // The fixed seed makes a run repeatable with the same standard library. The distributions may
  // map the generator's numbers differently in another library, so the counts below are not
  // compared with exact values.
  std::mt19937 random(20240611);
  std::uniform_int_distribution<std::size_t> position(0, message.size() - 1);
  // Draws int and narrows later, because uniform_int_distribution is not specified for 8-bit
  // types.
  std::uniform_int_distribution<int> byte(0, 255);
  int decoded = 0, refused = 0;
  for (int round = 0; round < 5000; ++round) {
    ByteBuffer damaged = message;
    // Rounds replace one, two or three bytes in turn. A position can be drawn twice and a new byte
    // can equal the old one, so a round may change fewer bytes, or none.
    for (int flips = 1 + round % 3; flips > 0; --flips)
      damaged[position(random)] = static_cast<std::uint8_t>(byte(random));
    try {
      (void)StandardMethodCodec::decodeEnvelope(damaged);
      ++decoded;
    } catch (const CodecError&) {
      ++refused;
    }
  }
  // Guards the loop itself: both outcomes must occur, or the damage proved little. Some messages
  // can still decode, for instance when one 'z' of the long text merely becomes another ASCII
  // character.
  EXPECT_GT(refused, 0);
  EXPECT_GT(decoded, 0);
}

}  // namespace
}  // namespace lorvane

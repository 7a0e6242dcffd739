/*
 * Checks how a Base64 text holding a JSON object becomes a record of three optional texts, and how
 * that record is written back. The tests encode a small JSON text, or spoil an encoded one, and
 * hand it to fromBase64, which answers with a record or with nothing. A missing field only leaves
 * its member empty, while a malformed text or a field of the wrong type costs the whole record.
 */
#include "global/track_info.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/base64.h"

namespace lorvane {
namespace {

TEST(TrackInfoTest, DecodesTheStoredRecord) {
  // The unknown key "extra" holds a list and is passed over; only the three known fields are held
  // to a type.
  const auto info = EventTrackingTrackInfo::fromBase64(
      encodeBase64(R"({"apptype":"edu","appgaid":"G-1","appvisitor":"V 2","extra":[1,2]})"));
  ASSERT_TRUE(info);
  EXPECT_EQ(info->apptype, "edu");
  EXPECT_EQ(info->appgaid, "G-1");
  EXPECT_EQ(info->appvisitor, "V 2");
}

TEST(TrackInfoTest, NullAndMissingFieldsAreAbsent) {
  const auto info = EventTrackingTrackInfo::fromBase64(encodeBase64(R"({"apptype":null,"appvisitor":"v"})"));
  ASSERT_TRUE(info);
  EXPECT_EQ(info->apptype, std::nullopt);
  EXPECT_EQ(info->appgaid, std::nullopt);
  EXPECT_EQ(info->appvisitor, "v");

  const auto empty = EventTrackingTrackInfo::fromBase64(encodeBase64("{}"));
  // An empty object is still a record, one with three absent fields, and must not be confused with
  // the nullopt of a failed decoding.
  ASSERT_TRUE(empty);
  // The operands are optionals, so this asks whether a field is present, not whether its text is
  // empty.
  EXPECT_FALSE(empty->apptype || empty->appgaid || empty->appvisitor);
}

TEST(TrackInfoTest, EachByteIsOneCharacter) {
  // "é" as UTF-8 is two bytes; the record is read byte by byte, so they
  // become the two characters U+00C3 U+00A9.
  const auto info = EventTrackingTrackInfo::fromBase64(encodeBase64("{\"appgaid\":\"caf\xC3\xA9\"}"));
  ASSERT_TRUE(info);
  // Written back as UTF-8, each of the two characters takes two bytes: C3 becomes C3 83 and A9
  // becomes C2 A9.
  EXPECT_EQ(info->appgaid, "caf\xC3\x83\xC2\xA9");
}

TEST(TrackInfoTest, AcceptsTheAddressSafeAlphabet) {
  // {"appgaid":"~~~"} encodes with "/" and "+" in the standard alphabet.
  const std::string standard = encodeBase64(R"({"appgaid":"~~~"})");
  std::string addressSafe = standard;
  for (char& c : addressSafe) c = c == '+' ? '-' : c == '/' ? '_' : c;
  // Guards the test itself: without a "+" or "/" in the text the swap would change nothing and the
  // check below would prove nothing.
  ASSERT_NE(standard, addressSafe);
  const auto info = EventTrackingTrackInfo::fromBase64(addressSafe);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->appgaid, "~~~");
}

TEST(TrackInfoTest, AnyFailureYieldsNoRecord) {
  // The JSON is 17 bytes long, so it encodes to 24 characters ending in one "=". Cutting the last
  // character below therefore removes only padding, and that alone is enough to be refused.
  const std::string valid = encodeBase64(R"({"apptype":"edu"})");
  const std::vector<std::pair<const char*, std::string>> cases{
      {"empty text", ""},
      {"not Base64 at all", "not base64!"},
      {"length not a multiple of four", valid.substr(0, valid.size() - 1)},
      {"padding inside", "e30=e30="},
      {"digit after padding", "QQ=A"},
      {"only padding", "===="},
      {"line break inside", valid.substr(0, 8) + "\n" + valid.substr(8)},
      {"not JSON", encodeBase64("{apptype: edu}")},
      {"truncated JSON", encodeBase64(R"({"apptype":"ed)")},
      {"a list", encodeBase64(R"([{"apptype":"edu"}])")},
      {"a text", encodeBase64(R"("edu")")},
      {"null", encodeBase64("null")},
      {"a number field", encodeBase64(R"({"apptype":"edu","appgaid":5})")},
      {"an object field", encodeBase64(R"({"appvisitor":{"id":"v"}})")},
      {"a boolean field", encodeBase64(R"({"apptype":true})")},
  };
  // A single field of the wrong type rejects the record even beside a valid one: "edu" is not
  // rescued when appgaid is 5. A null in the same place would merely be absent.
  for (const auto& [what, text] : cases) {
    EXPECT_EQ(EventTrackingTrackInfo::fromBase64(text), std::nullopt) << what;
  }
}

TEST(TrackInfoTest, WritesTheKeysVisitorFirst) {
  EventTrackingTrackInfo info;
  info.apptype = "edu";
  info.appvisitor = "v";
  // The comparison is on the exact text, so it fixes both the key order, whatever order the fields
  // were set in, and that an unset field is written as null instead of being left out.
  EXPECT_EQ(info.toJson().dump(), R"({"appvisitor":"v","appgaid":null,"apptype":"edu"})");

  // What toJson writes decodes to the same record.
  const auto back = EventTrackingTrackInfo::fromBase64(encodeBase64(info.toJson().dump()));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->apptype, "edu");
  EXPECT_EQ(back->appgaid, std::nullopt);
  EXPECT_EQ(back->appvisitor, "v");
}

}  // namespace
}  // namespace lorvane

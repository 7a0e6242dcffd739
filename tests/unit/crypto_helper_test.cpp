/*
 * Pins the cipher, the request signature and the key table of CryptoHelper to fixed expected
 * values, many of them made with outside command line tools, so that a change on both the encrypt
 * and the decrypt side still shows up. The test bodies are table driven where inputs vary: each
 * row runs under its own SCOPED_TRACE, and errorOf turns a thrown error into text that can be
 * compared with the expected message. Encryption is checked against known answers first and then
 * by round trips. The signature is checked at given times through signatureAt, which in turn
 * serves to verify the variant that reads the clock.
 */
#include "helpers/crypto_helper.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <glib.h>

#include <cstdint>
#include <stdexcept>
#include <string>

namespace lorvane {
namespace {

using ::testing::MatchesRegex;
using namespace std::string_literals;

// Fixed keys, independent of the build's key table.
constexpr char kKey459[] = "Lv896EjdcvnYnw85";
// Differs from the 459 key in one character, which is enough for tests that need two keys of valid
// length with different results.
constexpr char kKey460[] = "Lv492TpiyieOci25";
// Only the path, "/base/support/v2/client/collections", enters the digest; the signature cases
// below swap host, port and query without changing the result.
constexpr char kInstallationUrl[] = "http://api.lorvane.localhost:47800/base/support/v2/client/collections";

// Gives the message of a std::runtime_error as a plain value for EXPECT_EQ. An exception of
// another type passes through and fails the test by itself, and "(no error)" makes a call that
// wrongly succeeds show up as an ordinary mismatch.
std::string errorOf(auto&& call) {
  try {
    call();
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "(no error)";
}

// Expected cipher texts come from the OpenSSL command line, with the key bytes
// as both key and IV:
//   printf '%s' "$PLAIN" | openssl enc -aes-128-cbc -K <key hex> -iv <key hex> -base64 -A
// Lv460SecretKey16 = 4c763436305365637265744b65793136
// Lv459SecretKey16 = 4c763435395365637265744b65793136
struct KnownAnswer {
  const char* name;
  std::string plain;
  const char* key;
  const char* cipher;
};

// The order matters: the test below picks the "one block" row by its index 1 to check the length
// of its cipher text.
const KnownAnswer kKnownAnswers[] = {
    {"short", "hello", kKey460, "2d+WDe7tnHD0zbpJaoBJHQ=="},
    // One whole block of plain text gets a whole block of padding: 32 bytes.
    {"one block", "0123456789abcdef", kKey460, "aaS1w7k+Q7oWR+QBrrUXixdAxf9SfC9EXaEYW5AnMy8="},
    {"report body",
     R"({"platform":"macos","product_id":460,"device_hash":"0123456789abcdef0123456789abcdef","user_id":0})",
     kKey460,
     "NJXwiuBfWYXaIWhAtgHFUERSLL8C+AyvPovc5TiDiwxdpunAOPgBsiApn1WA6ytM7I7PUNNnqKbEmV5BC+HwBnNHZysubGUJ6bdJ2ZBZPKTSaQQEzQ+"
     "sClL6FrR9ww9s6sNBqXoBb7R8o30uMiFh2A=="},
    {"non-ASCII, other key", "思维导图 — café ✓", kKey459, "U2ttUeBzlraKKuQ23ZP8wCf1ZJKfzFb0nsgZlDDmmHc="},
};

TEST(CryptoHelperTest, EncryptAndDecryptMatchTheOpenSslCommandLine) {
  // Both directions are compared with the fixed text. A round trip alone would also pass if
  // encrypt and decrypt shared the same mistake.
  for (const auto& vector : kKnownAnswers) {
    SCOPED_TRACE(vector.name);
    EXPECT_EQ(CryptoHelper::encrypt(vector.plain, vector.key), vector.cipher);
    EXPECT_EQ(CryptoHelper::decrypt(vector.cipher, vector.key), vector.plain);
  }
  // 16 bytes of text plus 16 of padding make 32 bytes; Base64 writes each started group of 3 bytes
  // as 4 characters, so 11 groups give 44.
  EXPECT_EQ(std::string(kKnownAnswers[1].cipher).size(), 44u);
}

// "short" has 5 characters and is refused as a key for any text that is not empty, as the failure
// cases below show. Getting "" back therefore proves that the check for an empty text comes before
// the check of the key.
TEST(CryptoHelperTest, EmptyTextsSkipTheKeyEntirely) {
  EXPECT_EQ(CryptoHelper::encrypt("", "short"), "");
  EXPECT_EQ(CryptoHelper::decrypt("", "short"), "");
}

// The key bytes are also the IV, so nothing random enters the cipher text. A random IV would break
// the first expectation and the fixed answers above.
TEST(CryptoHelperTest, TheSameTextAndKeyAlwaysGiveTheSameCipherText) {
  const std::string text = "same text, same key";
  EXPECT_EQ(CryptoHelper::encrypt(text, kKey460), CryptoHelper::encrypt(text, kKey460));
  EXPECT_NE(CryptoHelper::encrypt(text, kKey460), CryptoHelper::encrypt(text, kKey459));
}

TEST(CryptoHelperTest, RoundTripKeepsEveryCharacter) {
  // The s suffix on the text with the NUL matters: a plain literal would end the string at
  // "embedded" and the case would test nothing special.
  const std::string texts[] = {
      "a",
      "Ünïcödé: 思维导图, русский, العربية, emoji 🧠🗺️",
      "embedded\0nul"s,
      "exactly sixteen!",                    // padding is a whole block
      std::string(3 * (1 << 20) + 5, 'x'),  // more than one slice of the cipher loop
  };
  for (const auto& text : texts) {
    // Cut to 40 bytes so that a failure does not print the text of more than 3 MiB.
    SCOPED_TRACE(text.substr(0, 40));
    const std::string cipher = CryptoHelper::encrypt(text, kKey460);
    // Padding adds 1 to 16 bytes, so there is one more block than the text fills. "a" gives 16
    // bytes and 24 characters; the text of exactly 16 gives 32 bytes and 44 characters.
    const std::size_t cipherBytes = (text.size() / 16 + 1) * 16;
    EXPECT_EQ(cipher.size(), 4 * ((cipherBytes + 2) / 3));
    EXPECT_EQ(CryptoHelper::decrypt(cipher, kKey460), text);
  }
}

// The NUL byte is valid UTF-8 and stays. The bytes ff and fe become one U+FFFD each, and so does
// the final c3, which starts a two-byte character that never gets its second byte.
TEST(CryptoHelperTest, DecryptedBytesThatAreNotUtf8BecomeReplacementCharacters) {
  // printf 'a\x00b\xff\xfeok\xc3' | openssl enc -aes-128-cbc -K <460> -iv <460> -base64 -A
  EXPECT_EQ(CryptoHelper::decrypt("kvTVHe+IQVtoCsYUcIkK2g==", kKey460),
            "a\0b\uFFFD\uFFFDok\uFFFD"s);
}

struct FailureCase {
  const char* name;
  const char* cipher;  // nullptr: the case is about encrypt
  // A std::string compared by its bytes, so "é" counts as two of the 16.
  std::string key;
  const char* message;
};

// The rows also fix the order of the checks: key length, then Base64, then block length, then
// padding. The row "key checked first" has both a bad key and a bad cipher text and expects the
// message about the key.
TEST(CryptoHelperTest, BadKeysAndBadCipherTextsFailWithAClearMessage) {
  constexpr char kBadKey[] = "The secret key length must equal 16";
  constexpr char kNotBase64[] = "The cipher text is not valid Base64";
  constexpr char kNotBlocks[] = "The cipher text length must be a multiple of 16";
  constexpr char kBadPadding[] = "The cipher text has bad padding";
  // The byte-count rows are valid Base64 on purpose, so that they get past that check: 20
  // characters without "=" decode to 15 bytes, 24 characters with one "=" to 17. In the padding
  // rows the last byte must name 1 to 16 bytes of that same value, which rules out 00, 17 and the
  // mixed 01 02 03.
  const FailureCase cases[] = {
      {"encrypt, 15-character key", nullptr, "Lv460SecretKey1", kBadKey},
      {"encrypt, 17-character key", nullptr, "Lv429OklzadCqt94m", kBadKey},
      // 16 characters, 17 UTF-8 bytes: no AES-128 key.
      {"encrypt, non-ASCII key", nullptr, "Lv460SecretKey1é", kBadKey},
      {"decrypt, empty key", "2d+WDe7tnHD0zbpJaoBJHQ==", "", kBadKey},
      {"decrypt, key checked first", "not base64!", "short", kBadKey},
      {"not the alphabet", "not base64!!", kKey460, kNotBase64},
      {"group of four cut short", "2d+WDe7tnHD0zbpJaoBJHQ=", kKey460, kNotBase64},
      {"line break inside", "2d+WDe7tnHD0\nzbpJaoBJHQ==", kKey460, kNotBase64},
      {"trailing line break", "2d+WDe7tnHD0zbpJaoBJHQ==\n", kKey460, kNotBase64},
      {"URL-safe alphabet", "2d-WDe7tnHD0zbpJaoBJHQ==", kKey460, kNotBase64},
      {"padding in the middle", "2d+W=e7tnHD0zbpJaoBJHQ==", kKey460, kNotBase64},
      {"only padding", "====", kKey460, kNotBase64},
      {"5 bytes", "aGVsbG8=", kKey460, kNotBlocks},
      {"15 bytes", "MDEyMzQ1Njc4OWFiY2Rl", kKey460, kNotBlocks},
      {"17 bytes", "2d+WDe7tnHD0zbpJaoBJHQA=", kKey460, kNotBlocks},
      // printf "$PLAIN" | openssl enc -aes-128-cbc -K <460> -iv <460> -nopad -base64 -A
      {"last byte 'X'", "rG28hKt7TEOMqGjSAxCE1A==", kKey460, kBadPadding},
      {"padding bytes 01 02 03", "PG864wivBTb7OXB8dF373Q==", kKey460, kBadPadding},
      {"padding byte 00", "wnCUZYOVNVTnLrq+GGB/cQ==", kKey460, kBadPadding},
      {"padding byte 17", "aaS1w7k+Q7oWR+QBrrUXi+ZJONbFS+Pkn5qpCBFvAc0=", kKey460, kBadPadding},
      // "hello" under the 459 key, opened with the 460 key.
      {"wrong key", "5aWAXCZ8LqR5LNzd6lER0g==", kKey460, kBadPadding},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.cipher) {
      EXPECT_EQ(errorOf([&] { CryptoHelper::decrypt(c.cipher, c.key); }), c.message);
    } else {
      // Needs a text that is not empty, because an empty one would return before the key is looked
      // at.
      EXPECT_EQ(errorOf([&] { CryptoHelper::encrypt("hello", c.key); }), c.message);
    }
  }
}

// Expected digests:
//   printf '%s' "$PATH""POST""$BODY""$TIME""k460testkey""Lv492TpiyieOci25" | md5sum
// (openssl dgst -md5 gives the same).
struct SignatureCase {
  const char* name;
  std::string body;
  const char* url;
  std::int64_t time;
  // The whole header value: the time in seconds, the key identifier and the MD5 in lower-case hex,
  // joined by commas.
  const char* expected;
};

// The first five rows share one digest, which shows that query, fragment, scheme, host and
// surrounding white space, Unicode spaces included, do not enter it. One second more changes the
// digest, and a body of white space only counts as an empty one.
TEST(CryptoHelperTest, SignatureHashesPathMethodTrimmedBodyTimeAndKey) {
  constexpr char kBody[] = "2d+WDe7tnHD0zbpJaoBJHQ==";
  const SignatureCase cases[] = {
      {"installation report", kBody, kInstallationUrl, 1700000000,
       "1700000000,k460testkey,1fa0e5012a88327e127e420fd0a4583c"},
      {"query and fragment left out", kBody, "http://api.lorvane.localhost:47800/base/support/v2/client/collections?a=1&b=2#top",
       1700000000, "1700000000,k460testkey,1fa0e5012a88327e127e420fd0a4583c"},
      {"another host, same path", kBody, "https://api.lorvane.com/base/support/v2/client/collections", 1700000000,
       "1700000000,k460testkey,1fa0e5012a88327e127e420fd0a4583c"},
      {"white space around the body", std::string(" \t\n") + kBody + "\r\n", kInstallationUrl, 1700000000,
       "1700000000,k460testkey,1fa0e5012a88327e127e420fd0a4583c"},
      {"Unicode white space around the body", std::string("\u00A0\u3000") + kBody + "\u2028", kInstallationUrl,
       1700000000, "1700000000,k460testkey,1fa0e5012a88327e127e420fd0a4583c"},
      {"next second", kBody, kInstallationUrl, 1700000001, "1700000001,k460testkey,0920a6222ea73484a8027e8aca7bc0fd"},
      {"empty body", "", kInstallationUrl, 1700000000, "1700000000,k460testkey,2b5615bce38217c0451f78fd42061cab"},
      {"white space only body", " \n ", kInstallationUrl, 1700000000,
       "1700000000,k460testkey,2b5615bce38217c0451f78fd42061cab"},
      // GLib refuses this address (port out of range); its path is still "/a".
      {"address GLib refuses", kBody, "http://h:99999/a?q", 1700000000,
       "1700000000,k460testkey,03c8396e2bd962935faa9af14632784f"},
      {"address without a path", kBody, "http://api.lorvane.localhost:47800", 1700000000,
       "1700000000,k460testkey,e38965938ea0a5eac6d97643aa83c80e"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CryptoHelper::signatureAt(c.body, "k460testkey", kKey460, c.url, c.time), c.expected);
  }
}

TEST(CryptoHelperTest, SignatureUsesTheCurrentSecondOnce) {
  // Whole seconds taken on either side of the call bracket the time in the header, so the test
  // also holds when the second changes in between.
  const std::int64_t before = g_get_real_time() / G_USEC_PER_SEC;
  const std::string header = CryptoHelper::signature("body", "k460testkey", kKey460, kInstallationUrl);
  const std::int64_t after = g_get_real_time() / G_USEC_PER_SEC;

  // An ASSERT, because std::stoll below would throw on a header that does not begin with a number.
  ASSERT_THAT(header, MatchesRegex("[0-9]+,k460testkey,[0-9a-f]{32}"));
  const std::int64_t time = std::stoll(header.substr(0, header.find(',')));
  EXPECT_GE(time, before);
  EXPECT_LE(time, after);
  // The digest was made with the same second as the first field.
  EXPECT_EQ(header, CryptoHelper::signatureAt("body", "k460testkey", kKey460, kInstallationUrl, time));
}

// Checks the build's key table by its form only, never by its values, so the test does not depend
// on which keys a build carries.
TEST(CryptoHelperTest, KeyTableHoldsBothProductsInTheIssuedForm) {
  const auto& items = CryptoHelper::cryptoItems();
  ASSERT_EQ(items.size(), 2u);
  for (const int productId : {459, 460}) {
    SCOPED_TRACE(productId);
    const CryptoItem& item = CryptoHelper::cryptoItem(productId);
    EXPECT_THAT(item.keyIdentifier, MatchesRegex("[a-z0-9]{11}"));
    EXPECT_THAT(item.secretKey, MatchesRegex("[A-Za-z0-9]{16}"));
    // A round trip with the table's own key shows that encrypt accepts it as an AES-128 key.
    EXPECT_EQ(CryptoHelper::decrypt(CryptoHelper::encrypt("report", item.secretKey), item.secretKey), "report");
  }
  EXPECT_NE(items.at(459).secretKey, items.at(460).secretKey);
}

TEST(CryptoHelperTest, UnknownProductIdHasNoKeyEntry) {
  // The direct neighbours of the two known ids, zero, and a negative id that would match only if
  // its sign were dropped.
  for (const int productId : {0, 458, 461, -460}) {
    SCOPED_TRACE(productId);
    EXPECT_EQ(errorOf([&] { CryptoHelper::cryptoItem(productId); }), "CryptoItem not found");
  }
}

}  // namespace
}  // namespace lorvane

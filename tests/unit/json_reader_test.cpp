// The reader must take and refuse exactly what the library's strict parser
// does, and make the same value (types of numbers included): it reads every
// report a page sends.
#include "platform/json_reader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace lorvane {
namespace {

using nlohmann::json;

// Equal values of equal types all the way down: 1, 1u and 1.0 compare equal
// in the library, and are not the same value here.
bool sameValue(const json& a, const json& b) {
  if (a.type() != b.type()) return false;
  if (a.is_array()) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (!sameValue(a[i], b[i])) return false;
    }
    return true;
  }
  if (a.is_object()) {
    if (a.size() != b.size()) return false;
    for (auto item = a.begin(); item != a.end(); ++item) {
      const auto other = b.find(item.key());
      if (other == b.end() || !sameValue(*item, *other)) return false;
    }
    return true;
  }
  if (a.is_number_float()) {
    const double x = a.get<double>(), y = b.get<double>();
    return std::memcmp(&x, &y, sizeof x) == 0;  // -0.0 is not 0.0
  }
  return a == b;
}

// What the library's strict parser makes of `text`; nothing when it refuses.
std::optional<json> libraryRead(const std::string& text) {
  json value = json::parse(text, nullptr, false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

::testing::AssertionResult readsAsTheLibrary(const std::string& text) {
  const std::optional<json> expected = libraryRead(text);
  const std::optional<json> read = readJson(text, 1000);
  if (expected.has_value() != read.has_value()) {
    return ::testing::AssertionFailure() << "library " << (expected ? "takes" : "refuses") << ", reader "
                                         << (read ? "takes" : "refuses") << ": " << json(text).dump(-1, ' ', true, json::error_handler_t::replace);
  }
  if (expected && !sameValue(*expected, *read)) {
    return ::testing::AssertionFailure() << "library makes " << expected->dump() << ", reader " << read->dump()
                                         << " of " << text;
  }
  return ::testing::AssertionSuccess();
}

TEST(JsonReader, TakesAndRefusesWhatTheLibraryDoes) {
  const std::vector<std::string> cases = {
      // values and whitespace
      "null", "true", "false", " \t\r\n[ ]\n", "{}", "[1,2,3]", "{\"a\":1,\"b\":[true,null]}", "[[[[]]]]",
      "", " ", "nul", "truex", "[1,]", "[,1]", "{\"a\":1,}", "{\"a\" 1}", "{1:2}", "[1 2]", "[", "]", "{", "1 2",
      "[1]x", "\v1", "\f1", "/* */1", "1 // c",
      // a zero byte ends the library's input: what follows is not read
      std::string("true\0 x", 7), std::string("[1]\n\0[", 6), std::string("[1\0]", 4), std::string("\0", 1),
      // byte order mark
      "\xEF\xBB\xBF[1]", "\xEF\xBB\xBF", "\xEF\xBB[1]", " \xEF\xBB\xBF[1]",
      // numbers: whole ones in range keep their kind, the rest become doubles
      "0", "-0", "0.0", "-0.0", "01", "-", "-a", "1.", ".5", "1.5e", "1e+", "1E5", "1e-5", "1.25e+2", "+1", "00",
      "18446744073709551615", "18446744073709551616", "9223372036854775807", "-9223372036854775808",
      "-9223372036854775809", "1e308", "1e309", "-1e400", "1e-400", "4.9406564584124654e-324",
      "0.1000000000000000055511151231257827021181583404541015625", "123456789012345678901234567890",
      "[0x10]", "[1.5.3]", "Infinity", "NaN", "-Infinity",
      // strings, escapes and surrogates
      "\"\"", "\"plain\"", "\"a\\\"b\\\\c\\/d\\be\\ff\\ng\\rh\\ti\"", "\"\\u0041\\u00e9\\u20AC\"", "\"\\u0000\"",
      "\"\\ud83d\\ude00\"", "\"\\ud83d\"", "\"\\ud83dx\"", "\"\\ud83d\\u0041\"", "\"\\ude00\"", "\"\\u12\"",
      "\"\\u12g4\"", "\"\\x41\"", "\"\\a\"", "\"\\\"", "\"abc", "\"a\nb\"", "\"a\tb\"", std::string("\"a\0b\"", 5),
      "\"\x7f\"",
      // UTF-8: well formed, overlong, surrogates, past U+10FFFF, cut short
      "\"\xC3\xA9\"", "\"\xE2\x82\xAC\"", "\"\xF0\x9F\x98\x80\"", "\"\xF4\x8F\xBF\xBF\"", "\"\xC0\x80\"",
      "\"\xC1\xBF\"", "\"\xE0\x80\xAF\"", "\"\xE0\xA0\x80\"", "\"\xED\x9F\xBF\"", "\"\xED\xA0\x80\"",
      "\"\xF0\x8F\xBF\xBF\"", "\"\xF4\x90\x80\x80\"", "\"\xF5\x80\x80\x80\"", "\"\xC3\"", "\"\xE2\x82\"",
      "\"\x80\"", "\"\xFF\"", "[\xC3\xA9]",
      // objects: the last of two equal keys is kept
      "{\"a\":1,\"a\":[2]}", "{\"a\":{\"b\":1},\"a\":{\"c\":2}}", "{\"\":0}", "{\"\\u0061\":1,\"a\":2}",
      // a long string around every kind of special byte, at every offset of a word
      "[\"" + std::string(37, 'x') + "\\n" + std::string(13, 'y') + "\xC3\xA9" + std::string(9, 'z') + "\"]",
      "\"" + std::string(15, 'x') + "\x01\"", "\"" + std::string(23, 'x') + "\"" + std::string(7, 'x'),
  };
  for (const std::string& text : cases) EXPECT_TRUE(readsAsTheLibrary(text));
}

// Texts made of JSON's pieces and stray bytes, many of them almost JSON:
// what the table above did not think of.
TEST(JsonReader, AgreesWithTheLibraryOnRandomTexts) {
  const std::vector<std::string> pieces = {
      "{", "}", "[", "]", ",", ":", " ", "\n", "\"", "\"k\"", "\"v\"", "\\", "\\\"", "\\n", "\\u", "\\ud83d",
      "\\ude00", "00e9", "0",  "1", "-", ".", "e", "E", "+", "9", "true", "false", "null", "nul", "x",
      "\xC3\xA9", "\xC3", "\xA9", "\xED\xA0\x80", "\xF0\x9F\x98\x80", "\x01", std::string(1, '\0'), "abcdefgh",
      "\xEF\xBB\xBF", "1e400", "18446744073709551616"};
  std::mt19937 random(34);
  std::uniform_int_distribution<std::size_t> piece(0, pieces.size() - 1), length(1, 24);
  for (int i = 0; i < 50000; ++i) {
    std::string text;
    for (std::size_t n = length(random); n > 0; --n) text += pieces[piece(random)];
    ASSERT_TRUE(readsAsTheLibrary(text));
  }
  // Valid documents with one byte changed.
  const std::string document =
      R"({"type":"onResponse","url":"http://h/a?b=1","headers":{"request":{},"response":{"x":"y"}},"status":200,)"
      R"("response":"{\"id\":\"m1\",\"t\":\"caf\u00e9 \ud83d\ude00\"}","n":[-1.5e3,0,18446744073709551615]})";
  std::uniform_int_distribution<std::size_t> at(0, document.size() - 1);
  std::uniform_int_distribution<int> byte(0, 255);
  for (int i = 0; i < 20000; ++i) {
    std::string text = document;
    text[at(random)] = static_cast<char>(byte(random));
    ASSERT_TRUE(readsAsTheLibrary(text));
  }
}

TEST(JsonReader, RefusesNestingPastItsBound) {
  const auto nested = [](int depth, const std::string& open, const std::string& close) {
    std::string text;
    for (int i = 0; i < depth; ++i) text += open;
    text += "1";
    for (int i = 0; i < depth; ++i) text += close;
    return text;
  };
  EXPECT_TRUE(readJson(nested(8, "[", "]"), 8));
  EXPECT_FALSE(readJson(nested(9, "[", "]"), 8));
  EXPECT_TRUE(readJson(nested(8, "{\"a\":", "}"), 8));
  EXPECT_FALSE(readJson(nested(9, "{\"a\":", "}"), 8));
  // Deep enough to run a reader without a bound off its stack: refused
  // at the bound, before it goes deeper.
  EXPECT_FALSE(readJson(std::string(1'000'000, '['), 256));
  // Brackets inside strings are not nesting.
  EXPECT_TRUE(readJson("[\"" + std::string(1000, '[') + "\"]", 2));
}

TEST(JsonReader, ReadsALongStringWhole) {
  std::string body(8 * 1024 * 1024, 'x');
  body[4'000'001] = '\\';
  body.insert(4'000'002, "u00e9");
  const std::optional<json> read = readJson("[{\"response\":\"" + body + "\"}]", 256);
  ASSERT_TRUE(read);
  const std::string& text = (*read)[0]["response"].get_ref<const std::string&>();
  EXPECT_EQ(text.size(), 8u * 1024 * 1024 + 1);  // the escape is two bytes of UTF-8
  EXPECT_EQ(text.substr(4'000'000, 4), "x\xC3\xA9x");
}

}  // namespace
}  // namespace lorvane

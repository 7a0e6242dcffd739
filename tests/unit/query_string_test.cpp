#include "platform/query_string.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <stdexcept>
#include <string>

namespace lorvane {
namespace {

using Parameters = std::map<std::string, std::string>;

// Both rules read a well-formed query alike; they part only at a malformed
// escape, where one refuses the query and the other leaves that pair out.
TEST(QueryStringTest, ReadingUnderEachRule) {
  struct Case {
    const char* query;
    Parameters dropped;                  // BadEscape::dropPair
    std::optional<std::string> failure;  // BadEscape::fail: the message, or nothing when it reads as dropPair
  } cases[] = {
      {"", {}, std::nullopt},
      {"a=1&b=2", {{"a", "1"}, {"b", "2"}}, std::nullopt},
      // Empty pairs are skipped, wherever they are.
      {"&a=1&&b=2&", {{"a", "1"}, {"b", "2"}}, std::nullopt},
      // A name without "=" has an empty value; an empty name is a name.
      {"flag&=1", {{"flag", ""}, {"", "1"}}, std::nullopt},
      // The last value of a repeated name; only the first "=" splits.
      {"x=1&x=3&a=b=c", {{"x", "3"}, {"a", "b=c"}}, std::nullopt},
      // "+" is a space before the escapes are decoded, so "%2B" stays a "+".
      {"q=a+b&p=%2B%20&n+m=1", {{"q", "a b"}, {"p", "+ "}, {"n m", "1"}}, std::nullopt},
      // Decoded bytes are kept whether or not they are UTF-8.
      {"z=%E4%BD%A0&l=%FF", {{"z", "\xE4\xBD\xA0"}, {"l", "\xFF"}}, std::nullopt},
      // Malformed escapes, in a value or in a name; the message names the
      // text as it was decoded, its "+" already a space.
      {"x=%zz&b=1", {{"b", "1"}}, "Invalid URL encoding in query: %zz"},
      {"b=1&a+%4=2", {{"b", "1"}}, "Invalid URL encoding in query: a %4"},
      {"x=1%&b=1", {{"b", "1"}}, "Invalid URL encoding in query: 1%"},
      // An escaped NUL would cut the text short: it is malformed too.
      {"x=a%00b&b=1", {{"b", "1"}}, "Invalid URL encoding in query: a%00b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    EXPECT_EQ(readQuery(c.query, BadEscape::dropPair), c.dropped);
    if (!c.failure) {
      EXPECT_EQ(readQuery(c.query, BadEscape::fail), c.dropped);
      continue;
    }
    try {
      readQuery(c.query, BadEscape::fail);
      ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& error) {
      EXPECT_EQ(error.what(), *c.failure);
    }
  }
}

TEST(QueryStringTest, WritingUnderEachEncoding) {
  const QueryParameters parameters = {{"b", "x y"}, {"a~.-_", "+/&=\xC3\xA4"}, {"b", ""}};
  EXPECT_EQ(writeQuery(parameters, QueryEncoding::asIs), "b=x y&a~.-_=+/&=\xC3\xA4&b=");
  EXPECT_EQ(writeQuery(parameters, QueryEncoding::percent), "b=x%20y&a~.-_=%2B%2F%26%3D%C3%A4&b=");
  EXPECT_EQ(writeQuery(parameters, QueryEncoding::formField), "b=x+y&a~.-_=%2B%2F%26%3D%C3%A4&b=");
  for (QueryEncoding encoding : {QueryEncoding::asIs, QueryEncoding::percent, QueryEncoding::formField}) {
    EXPECT_EQ(writeQuery({}, encoding), "");
  }
}

// What the form writer writes, the reader reads back, whatever the bytes.
TEST(QueryStringTest, FormFieldsReadBackAsWritten) {
  std::string everyByte;
  for (int c = 1; c < 256; ++c) everyByte += static_cast<char>(c);
  const QueryParameters written = {{"all", everyByte}, {"a b+c", "%zz&x=1"}};
  const Parameters expected(written.begin(), written.end());
  EXPECT_EQ(readQuery(writeQuery(written, QueryEncoding::formField), BadEscape::fail), expected);
}

}  // namespace
}  // namespace lorvane

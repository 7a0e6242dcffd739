// The page bridge's JavaScriptCore values in a bare script context, no view:
// what is read out of what a page may post (numbers at the edges, texts
// beyond ASCII, values of the wrong type) and the values made for replies.
#include <gtest/gtest.h>
#include <jsc/jsc.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/size_budgets.h"
#include "support/main_loop_wait.h"
#include "webview/bridge_values.h"

namespace lorvane {
namespace {

using namespace std::string_literals;

constexpr std::int64_t kTwoTo53 = 9007199254740992;
const std::string kEAcute = "\xc3\xa9";
const std::string kGrinning = "\xf0\x9f\x98\x80";  // a surrogate pair in UTF-16

class BridgeValuesTest : public ::testing::Test {
 protected:
  // The value of a script expression.
  GRefPtr<JSCValue> value(const std::string& expression) {
    GRefPtr<JSCValue> result = adoptGRef(jsc_context_evaluate(context_.get(), expression.c_str(), -1));
    EXPECT_EQ(jsc_context_get_exception(context_.get()), nullptr) << expression;
    return result;
  }
  static std::string text(GBytes* bytes) { return std::string(bytesView(bytes)); }

  GRefPtr<JSCContext> context_ = adoptGRef(jsc_context_new());
};

TEST_F(BridgeValuesTest, WholeNumbersAreTakenOnlyWithinTheExactRangeOfAJavaScriptNumber) {
  struct Case {
    const char* property;  // the expression of property `n`, or nullptr for none
    std::optional<std::int64_t> taken;
  };
  const std::vector<Case> cases = {
      {"0", 0},
      {"-0", 0},
      {"42", 42},
      {"-7", -7},
      {"9007199254740992", kTwoTo53},
      {"-9007199254740992", -kTwoTo53},
      {"9007199254740994", std::nullopt},
      {"1e300", std::nullopt},
      {"1.5", std::nullopt},
      {"Number.MIN_VALUE", std::nullopt},
      {"NaN", std::nullopt},
      {"Infinity", std::nullopt},
      {"-Infinity", std::nullopt},
      {"'5'", std::nullopt},
      {"true", std::nullopt},
      {"null", std::nullopt},
      {"undefined", std::nullopt},
      {"[1]", std::nullopt},
      {"new Number(3)", std::nullopt},
      {nullptr, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.property ? c.property : "(no property)");
    GRefPtr<JSCValue> object = value(c.property ? "({n: "s + c.property + "})" : "({})"s);
    EXPECT_EQ(wholeNumberProperty(object.get(), "n"), c.taken);
  }
}

TEST_F(BridgeValuesTest, AMessageIsATextAPartAPullOrAnotherValue) {
  const std::size_t maxPart = kBridgeMessagePartMaxBytes;
  struct Case {
    std::string posted;
    enum { text, part, pull, other } kind;
    double length = 0;  // a text's, in UTF-16 units
    std::int64_t transfer = 0, index = 0, count = 0;
    std::string partText;
    std::optional<std::int64_t> bytes;
    bool tooLong = false;
  };
  const std::vector<Case> cases = {
      {"'[1,2]'", Case::text, 5},
      {"'\\u00e9\\ud83d\\ude00'", Case::text, 3},
      {"'a\\u0000b'", Case::text, 3},
      {"''", Case::text, 0},
      {"({transfer: 7, index: 0, count: 3, text: 'ab', bytes: 9})", Case::part, 0, 7, 0, 3, "ab", 9},
      // Only a first part declares the whole text's bytes, and only as a whole number.
      {"({transfer: 7, index: 1, count: 3, text: 'ab', bytes: 9})", Case::part, 0, 7, 1, 3, "ab"},
      {"({transfer: 7, index: 0, count: 3, text: 'ab', bytes: 1.5})", Case::part, 0, 7, 0, 3, "ab"},
      {"({transfer: 1, index: 0, count: 2, text: '\\u00e9\\u0000\\ud83d\\ude00'})", Case::part, 0, 1, 0, 2,
       kEAcute + '\0' + kGrinning},
      // The engine's UTF-8 ends at an unpaired surrogate (JSON texts hold none).
      {"({transfer: 1, index: 0, count: 2, text: 'x\\ud800y'})", Case::part, 0, 1, 0, 2, "x"},
      {"({transfer: 1, index: 0, count: 2, text: '\\udc00x'})", Case::part, 0, 1, 0, 2, ""},
      {"({transfer: 9007199254740992, index: 0, count: 2, text: ''})", Case::part, 0, kTwoTo53, 0, 2, ""},
      // The count is not judged here: the transfer refuses what cannot be.
      {"({transfer: 3, index: 5, count: -1, text: 'x'})", Case::part, 0, 3, 5, -1, "x"},
      {"({transfer: 1, index: 0, count: 2, text: 'x'.repeat(" + std::to_string(maxPart) + ")})", Case::part, 0, 1,
       0, 2, std::string(maxPart, 'x')},
      {"({transfer: 1, index: 0, count: 2, text: 'x'.repeat(" + std::to_string(maxPart + 1) + ")})", Case::part, 0,
       1, 0, 2, "", std::nullopt, true},
      {"({transfer: 7, index: 2})", Case::pull, 0, 7, 2},
      {"({transfer: 7, index: 2, count: 3})", Case::pull, 0, 7, 2},
      {"({transfer: 7, index: 2, text: 'x'})", Case::other},
      {"({transfer: 7, index: 2, count: 3, text: 5})", Case::other},
      {"({transfer: 7, index: 2, count: 3, text: undefined})", Case::other},
      {"({transfer: 7, index: 0, count: 2.5, text: 'x'})", Case::other},
      {"({transfer: 7.5, index: 0, count: 2, text: 'x'})", Case::other},
      {"({transfer: '7', index: 0})", Case::other},
      {"({transfer: NaN, index: 0})", Case::other},
      {"({transfer: 9007199254740994, index: 0})", Case::other},
      {"({transfer: 1, index: Infinity})", Case::other},
      {"Object.assign([], {transfer: 1, index: 0})", Case::other},
      {"({})", Case::other},
      {"[1, 2]", Case::other},
      {"42", Case::other},
      {"null", Case::other},
      {"undefined", Case::other},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.posted.substr(0, 80));
    GRefPtr<JSCValue> posted = value(c.posted);
    BridgeMessage message = readBridgeMessage(posted.get(), "h");
    switch (c.kind) {
      case Case::text: {
        const auto* text = std::get_if<BridgeText>(&message);
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(text->string.get(), posted.get()) << "a text is not copied before the bridge takes it";
        EXPECT_EQ(text->length, c.length);
        break;
      }
      case Case::part: {
        const auto* part = std::get_if<BridgeInbound::Part>(&message);
        ASSERT_NE(part, nullptr);
        EXPECT_EQ(part->handler, "h");
        EXPECT_EQ(part->transfer, c.transfer);
        EXPECT_EQ(part->index, c.index);
        EXPECT_EQ(part->count, c.count);
        EXPECT_EQ(part->text, c.partText);
        EXPECT_EQ(part->bytes, c.bytes);
        EXPECT_EQ(part->tooLong, c.tooLong);
        break;
      }
      case Case::pull: {
        const auto* pull = std::get_if<BridgePull>(&message);
        ASSERT_NE(pull, nullptr);
        EXPECT_EQ(pull->transfer, c.transfer);
        EXPECT_EQ(pull->index, c.index);
        break;
      }
      case Case::other:
        EXPECT_TRUE(std::holds_alternative<BridgeOtherValue>(message));
        break;
    }
  }
}

TEST_F(BridgeValuesTest, OnlyAStampOf32UnitsNamesADocument) {
  const std::string stamp = "0123456789abcdef0123456789abcdef";
  struct Case {
    std::string posted;
    std::string stamp;  // empty: no document named, and no message taken
  };
  const std::vector<Case> cases = {
      {"({lorvaneDocument: '" + stamp + "', message: 'm'})", stamp},
      {"({lorvaneDocument: '" + stamp.substr(1) + "', message: 'm'})", ""},
      {"({lorvaneDocument: '" + stamp + "0', message: 'm'})", ""},
      {"({lorvaneDocument: 'x'.repeat(1e6), message: 'm'})", ""},
      {"({lorvaneDocument: 12345678901234567890123456789012, message: 'm'})", ""},
      {"({lorvaneDocument: {length: 32}, message: 'm'})", ""},
      {"({message: 'm'})", ""},
      {"Object.assign([], {lorvaneDocument: '" + stamp + "', message: 'm'})", ""},
      {"'" + stamp + "'", ""},
      {"null", ""},
      // 32 units that hold a NUL: no stamp holds one, and its C text would stop short of it.
      {"({lorvaneDocument: '\\0' + '" + stamp.substr(1) + "', message: 'm'})", ""},
      {"({lorvaneDocument: '" + stamp.substr(1) + "' + '\\0', message: 'm'})", ""},
      // 32 units with an unpaired surrogate, which has no UTF-8.
      {"({lorvaneDocument: '\\ud83d' + '" + stamp.substr(1) + "', message: 'm'})", ""},
      {"({lorvaneDocument: '\\ud800' + '\\0'.repeat(31), message: 'm'})", ""},
      // 32 units that are not all printable ASCII, as no stamp of the extension is.
      {"({lorvaneDocument: '\\u00e9'.repeat(32), message: 'm'})", ""},
      {"({lorvaneDocument: ' ' + '" + stamp.substr(1) + "', message: 'm'})", ""},
      // Cut short where the engine's UTF-8 stops, yet 32 bytes long.
      {"({lorvaneDocument: '\\u00e9'.repeat(16) + '\\ud800' + 'x'.repeat(15), message: 'm'})", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.posted);
    GRefPtr<JSCValue> posted = value(c.posted);
    BridgeStamped stamped = unstamp(posted.get());
    EXPECT_EQ(stamped.stamp, c.stamp);
    if (c.stamp.empty()) {
      EXPECT_EQ(stamped.message.get(), nullptr);
    } else {
      ASSERT_NE(stamped.message.get(), nullptr);
      EXPECT_EQ(text(utf8Of(stamped.message.get()).get()), "m");
    }
  }
}

TEST_F(BridgeValuesTest, AnyValueBecomesAStringAndOneWithoutJsonTextAnEmptyOne) {
  GRefPtr<JSCValue> string = value("'as it is'");
  EXPECT_EQ(stringOrJson(string.get()).get(), string.get());
  struct Case {
    const char* posted;
    std::string json;
  };
  const std::vector<Case> cases = {
      {"({a: [1, '\\u00e9'], b: null, c: undefined})", R"({"a":[1,")" + kEAcute + R"("],"b":null})"},
      {"[undefined, NaN, -0]", "[null,null,0]"},
      {"NaN", "null"},
      {"true", "true"},
      {"undefined", ""},
      {"(function () {})", ""},
      {"(function () { var o = {}; o.o = o; return o; })()", ""},
      {"10n", ""},
      {"({toJSON: function () { throw new Error('no'); }})", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.posted);
    GRefPtr<JSCValue> posted = value(c.posted);
    GRefPtr<JSCValue> made = stringOrJson(posted.get());
    ASSERT_TRUE(jsc_value_is_string(made.get()));
    EXPECT_EQ(text(utf8Of(made.get()).get()), c.json);
    EXPECT_EQ(jsc_context_get_exception(context_.get()), nullptr) << "a failed JSON text leaves nothing thrown";
  }
}

TEST_F(BridgeValuesTest, SlicesNeverPartASurrogatePairAndAreEmptyPastTheEnd) {
  // 'a', the two halves of U+1F600, 'b'.
  GRefPtr<JSCValue> string = value("'a\\ud83d\\ude00b'");
  struct Case {
    double start, chars;
    std::string utf8;
    double length;
  };
  const std::vector<Case> cases = {
      {0, 1, "a", 1},
      {0, 2, "a", 1},  // would end between the halves
      {0, 3, "a" + kGrinning, 3},
      {1, 2, kGrinning, 2},
      {3, 10, "b", 1},
      {4, 2, "", 0},
      {100, 2, "", 0},
      {0, 1e9, "a" + kGrinning + "b", 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.start) + " + " + std::to_string(c.chars));
    StringSlice slice = stringSlice(string.get(), c.start, c.chars);
    EXPECT_EQ(text(slice.utf8.get()), c.utf8);
    EXPECT_EQ(slice.length, c.length);
  }
  // Walked slice by slice, a text comes out as it would whole.
  for (const char* walked : {"'a\\ud83d\\ude00b'", "'\\ud83d\\ude00\\ud83d\\ude00x\\ud83d\\ude00'",
                             "'\\u00e9\\u0000\\u20ac\\ud83d\\ude00'"}) {
    GRefPtr<JSCValue> walkedString = value(walked);
    const std::string whole = text(utf8Of(walkedString.get()).get());
    for (double chars : {2, 3, 5}) {
      SCOPED_TRACE(std::string(walked) + " in slices of " + std::to_string(chars));
      std::string joined;
      for (double start = 0; start < stringLength(walkedString.get());) {
        StringSlice slice = stringSlice(walkedString.get(), start, chars);
        ASSERT_GT(slice.length, 0);
        joined += text(slice.utf8.get());
        start += slice.length;
      }
      EXPECT_EQ(joined, whole);
    }
  }
}

TEST_F(BridgeValuesTest, ALongStringIsCopiedWholeAcrossSlicesOrNotAtAllPastTheBound) {
  // A pair across the first slice's end, and two-byte characters after it.
  const std::size_t slice = kBridgeCopySliceChars;
  GRefPtr<JSCValue> string = value("'a'.repeat(" + std::to_string(slice - 1) + ") + '\\ud83d\\ude00' + '\\u00e9'.repeat(" +
                                   std::to_string(slice) + ")");
  const double length = stringLength(string.get());
  ASSERT_EQ(length, double(2 * slice + 1));
  const std::string whole = text(utf8Of(string.get()).get());
  ASSERT_EQ(whole.size(), (slice - 1) + 4 + 2 * slice);

  GRefPtr<GBytes> copied = test::await(copyInSlices(string, length, kMaxBridgeMessageBytes));
  ASSERT_NE(copied.get(), nullptr);
  EXPECT_TRUE(text(copied.get()) == whole);
  copied = test::await(copyInSlices(string, length, whole.size()));
  ASSERT_NE(copied.get(), nullptr) << "a text of exactly the bound is within it";
  EXPECT_EQ(g_bytes_get_size(copied.get()), whole.size());
  EXPECT_EQ(test::await(copyInSlices(string, length, whole.size() - 1)).get(), nullptr);

  GRefPtr<GBytes> empty = test::await(copyInSlices(value("''"), 0, kMaxBridgeMessageBytes));
  ASSERT_NE(empty.get(), nullptr);
  EXPECT_EQ(g_bytes_get_size(empty.get()), 0u);
}

TEST_F(BridgeValuesTest, APartOfAReplyIsReadBackAsThePageScriptReadsIt) {
  const auto owner = std::make_shared<const std::string>("head " + kEAcute + '\0' + kGrinning + " tail");
  const std::string_view text(*owner);
  for (std::int64_t transfer : {std::int64_t(1), kTwoTo53}) {
    SCOPED_TRACE(transfer);
    BridgeOutbound::Part part{transfer, 2, 3, text.substr(5, text.size() - 10), owner};
    GRefPtr<JSCValue> made = partValue(context_.get(), part);
    BridgeMessage message = readBridgeMessage(made.get(), "h");
    const auto* read = std::get_if<BridgeInbound::Part>(&message);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->transfer, transfer);
    EXPECT_EQ(read->index, 2);
    EXPECT_EQ(read->count, 3);
    EXPECT_EQ(read->text, std::string(part.text));
  }
  // A reply's JSON text becomes the value whose JSON text it is.
  const std::string reply = R"({"a":[1,")" + kEAcute + R"("],"b":null})";
  EXPECT_EQ(BridgeValuesTest::text(utf8Of(stringOrJson(valueOfJson(context_.get(), reply).get()).get()).get()), reply);
  EXPECT_TRUE(jsc_value_is_null(nullValue(context_.get()).get()));
}

}  // namespace
}  // namespace lorvane

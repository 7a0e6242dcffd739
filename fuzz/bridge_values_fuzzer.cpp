// The values a page can post to the bridge, read the way the bridge reads
// them, in a bare script context: strings of any UTF-16 units, numbers of
// any bits, objects with the properties of a part or a stamp, nested a few
// deep. What is read must be what the value holds: a part's numbers are
// whole and exact, its text reads back the same from the value made for a
// reply, a pull has no text, a value's JSON text is JSON, slices cover their
// string exactly, and nothing is left thrown in the context.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <variant>

#include <jsc/jsc.h>
#include <nlohmann/json.hpp>

#include "fuzz/fuzz_input.h"
#include "platform/size_budgets.h"
#include "webview/bridge_values.h"

using namespace lorvane;
using lorvane::fuzz::FuzzInput;

namespace {

constexpr double kTwoTo53 = 9007199254740992.0;
constexpr int kDeepest = 4;

JSCContext* context() {
  static JSCContext* made = jsc_context_new();
  return made;
}

GRefPtr<JSCValue> evaluate(const char* source) { return adoptGRef(jsc_context_evaluate(context(), source, -1)); }

// A string of the input's UTF-16 units, unpaired surrogates included.
GRefPtr<JSCValue> unitsString(FuzzInput& input) {
  static GRefPtr<JSCValue> fromUnits = evaluate("(function (a) { return String.fromCharCode.apply(null, a); })");
  GRefPtr<JSCValue> units = adoptGRef(jsc_value_new_array(context(), G_TYPE_NONE));
  const unsigned count = input.byte() % 40;
  for (unsigned i = 0; i < count; ++i) {
    const unsigned high = input.byte();
    // Mostly ASCII and the surrogates, the units that matter here.
    const unsigned unit = (high & 0x80) ? (0xd800 | ((high & 0x07) << 8) | input.byte()) : (high & 0x7f);
    GRefPtr<JSCValue> number = adoptGRef(jsc_value_new_number(context(), unit));
    jsc_value_object_set_property_at_index(units.get(), i, number.get());
  }
  return adoptGRef(jsc_value_function_call(fromUnits.get(), JSC_TYPE_VALUE, units.get(), G_TYPE_NONE));
}

GRefPtr<JSCValue> number(FuzzInput& input) {
  static const double edges[] = {0, -0.0, 1, -1, 1.5, kTwoTo53, kTwoTo53 + 2, -kTwoTo53, -kTwoTo53 - 2,
                                 INFINITY, -INFINITY, NAN, 1e300, 5e-324, 2, 3};
  double value = 0;
  if (input.byte() & 1) {
    const std::string bits = input.text(sizeof value);
    std::memcpy(&value, bits.data(), bits.size());
  } else {
    value = edges[input.byte() % (sizeof edges / sizeof edges[0])];
  }
  return adoptGRef(jsc_value_new_number(context(), value));
}

GRefPtr<JSCValue> anyValue(FuzzInput& input, int depth);

GRefPtr<JSCValue> object(FuzzInput& input, int depth) {
  static const char* const names[] = {"transfer", "index", "count", "text", "bytes", "lorvaneDocument", "message",
                                      "length", "toJSON"};
  GRefPtr<JSCValue> made = adoptGRef(jsc_value_new_object(context(), nullptr, nullptr));
  const unsigned count = input.byte() % 7;
  for (unsigned i = 0; i < count; ++i) {
    const char* name = names[input.byte() % (sizeof names / sizeof names[0])];
    GRefPtr<JSCValue> value = anyValue(input, depth + 1);
    jsc_value_object_set_property(made.get(), name, value.get());
  }
  return made;
}

GRefPtr<JSCValue> anyValue(FuzzInput& input, int depth) {
  switch (input.byte() % (depth < kDeepest ? 9 : 5)) {
    case 0:
      return unitsString(input);
    case 1: {
      // Bytes as the engine takes UTF-8, NULs and all.
      const std::string text = input.text(input.byte());
      GRefPtr<GBytes> bytes = adoptGRef(g_bytes_new(text.data(), text.size()));
      return adoptGRef(jsc_value_new_string_from_bytes(context(), bytes.get()));
    }
    case 2:
      return number(input);
    case 3:
      switch (input.byte() % 4) {
        case 0: return adoptGRef(jsc_value_new_null(context()));
        case 1: return adoptGRef(jsc_value_new_undefined(context()));
        default: return adoptGRef(jsc_value_new_boolean(context(), input.byte() & 1));
      }
    case 4: {
      // A stamp's length, or a part just within and just past the longest.
      switch (input.byte() % 4) {
        case 0: return evaluate("'0123456789abcdef0123456789abcdef'");
        case 1: return evaluate("'0123456789abcdef0123456789abcde\\ud83d'");
        case 2: {
          const std::string source = "'x'.repeat(" + std::to_string(kBridgeMessagePartMaxBytes) + ")";
          return evaluate(source.c_str());
        }
        default: {
          const std::string source = "'\\u00e9'.repeat(" + std::to_string(kBridgeMessagePartMaxBytes + 1) + ")";
          return evaluate(source.c_str());
        }
      }
    }
    case 5:
    case 6:
      return object(input, depth);
    case 7: {
      GRefPtr<JSCValue> array = adoptGRef(jsc_value_new_array(context(), G_TYPE_NONE));
      const unsigned count = input.byte() % 4;
      for (unsigned i = 0; i < count; ++i) {
        GRefPtr<JSCValue> value = anyValue(input, depth + 1);
        jsc_value_object_set_property_at_index(array.get(), i, value.get());
      }
      return array;
    }
    default:
      // What JSON.stringify cannot write: a cycle, a BigInt, a function.
      switch (input.byte() % 3) {
        case 0: return evaluate("(function () { var o = {transfer: 1, index: 0}; o.message = o; return o; })()");
        case 1: return evaluate("10n");
        default: return evaluate("(function () {})");
      }
  }
}

bool exact(std::int64_t n) { return n >= -std::int64_t(kTwoTo53) && n <= std::int64_t(kTwoTo53); }

// Valid UTF-8, NULs allowed (a page's text may hold them; GLib's check
// refuses them).
bool validUtf8(std::string text) {
  std::replace(text.begin(), text.end(), '\0', ' ');
  return g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr);
}

std::string utf8(JSCValue* string) { return std::string(bytesView(utf8Of(string).get())); }

// Slices of at most `chars` units cover the string, each at least one unit
// (two units let every slice hold a whole pair), and a text without unpaired
// surrogates comes out as it would whole.
void walkSlices(JSCValue* string, double chars, bool wellFormed) {
  // The longest strings are walked in a few slices: each is a call into the
  // engine, and a run must stay short.
  constexpr double kWalkedInShortSlices = 4096;
  const double length = stringLength(string);
  if (length > kWalkedInShortSlices) chars = std::floor(length / 4) + 2;
  std::string joined;
  double start = 0;
  while (start < length) {
    const StringSlice slice = stringSlice(string, start, chars);
    LORVANE_FUZZ_REQUIRE(slice.length > 0 && slice.length <= chars);
    joined += bytesView(slice.utf8.get());
    start += slice.length;
  }
  LORVANE_FUZZ_REQUIRE(start == length);
  LORVANE_FUZZ_REQUIRE(stringSlice(string, length, chars).length == 0);
  if (wellFormed) LORVANE_FUZZ_REQUIRE(joined == utf8(string));
}

void readMessage(JSCValue* value, double sliceChars) {
  const BridgeMessage message = readBridgeMessage(value, "h");
  if (const auto* text = std::get_if<BridgeText>(&message)) {
    LORVANE_FUZZ_REQUIRE(jsc_value_is_string(value) && text->string.get() == value);
    walkSlices(value, sliceChars, false);
  } else if (const auto* part = std::get_if<BridgeInbound::Part>(&message)) {
    LORVANE_FUZZ_REQUIRE(exact(part->transfer) && exact(part->index) && exact(part->count));
    LORVANE_FUZZ_REQUIRE(!part->bytes || (part->index == 0 && exact(*part->bytes)));
    GRefPtr<JSCValue> text = adoptGRef(jsc_value_object_get_property(value, "text"));
    if (part->tooLong) {
      LORVANE_FUZZ_REQUIRE(part->text.empty() && stringLength(text.get()) > double(kBridgeMessagePartMaxBytes));
      return;
    }
    LORVANE_FUZZ_REQUIRE(part->text == utf8(text.get()));
    LORVANE_FUZZ_REQUIRE(validUtf8(part->text));
    // The part as a reply would carry it reads back the same.
    auto owner = std::make_shared<const std::string>(part->text);
    GRefPtr<JSCValue> made =
        partValue(context(), BridgeOutbound::Part{part->transfer, part->index, part->count, *owner, owner});
    const BridgeMessage again = readBridgeMessage(made.get(), "h");
    const auto* read = std::get_if<BridgeInbound::Part>(&again);
    LORVANE_FUZZ_REQUIRE(read && read->transfer == part->transfer && read->index == part->index &&
                         read->count == part->count && read->text == part->text);
  } else if (std::holds_alternative<BridgePull>(message)) {
    LORVANE_FUZZ_REQUIRE(!jsc_value_object_has_property(value, "text"));
  }
}

}  // namespace

// The script engine's collected heap: what the engine allocates for a
// context's strings, objects and compiled code is referenced from the
// collector's own memory, which the leak checker does not scan (the same
// reason as in tools/sanitizers/lsan.supp). The engine is built without
// frame pointers, so its allocations show its library and nothing else; the
// client's own allocations, and the value wrappers it could fail to give
// back (made by GObject), show other frames.
extern "C" const char* __lsan_default_suppressions() { return "leak:libjavascriptcoregtk-4.1.so\n"; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzInput input(data, size);
  const double sliceChars = 2 + input.byte() % 6;
  GRefPtr<JSCValue> value = anyValue(input, 0);

  const BridgeStamped stamped = unstamp(value.get());
  if (!stamped.stamp.empty()) {
    LORVANE_FUZZ_REQUIRE(stamped.message && stamped.stamp.size() <= 32 * 3);
    readMessage(stamped.message.get(), sliceChars);
  } else {
    LORVANE_FUZZ_REQUIRE(!stamped.message);
  }
  readMessage(value.get(), sliceChars);

  // Any value's text: the string itself, or a JSON text that comes out
  // whole: JSON.stringify escapes unpaired surrogates, so nothing cuts it.
  // The JSON reader refuses an escaped unpaired surrogate (the argument list
  // is then empty), so only a text without one must read as JSON.
  GRefPtr<JSCValue> string = stringOrJson(value.get());
  LORVANE_FUZZ_REQUIRE(string && jsc_value_is_string(string.get()));
  if (!jsc_value_is_string(value.get())) {
    const std::string text = utf8(string.get());
    LORVANE_FUZZ_REQUIRE(text.empty() || nlohmann::json::accept(text) || text.find("\\ud") != std::string::npos);
    walkSlices(string.get(), sliceChars, true);
  }
  LORVANE_FUZZ_REQUIRE(jsc_context_get_exception(context()) == nullptr);
  return 0;
}

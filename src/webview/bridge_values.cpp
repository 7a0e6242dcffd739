/*
 * Turns what a page posts into C++ types, and reply text back into script values. An incoming
 * value is unwrapped by unstamp, then sorted by readBridgeMessage into a text, a part, a pull or
 * something else; a plain text stays a reference to the engine's string, which utf8Of copies at
 * once or copyInSlices over several loop turns. Questions the C interface answers only by copying
 * go through small script functions, and these, kept on the context's global object, are the only
 * state between calls.
 */
#include "webview/bridge_values.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "platform/main_loop.h"
#include "platform/size_budgets.h"
#include "webview/web_process_protocol.h"

namespace lorvane {
namespace {

// A function of the script context the engine hands the page's values over
// in, made once and kept on its global object under `name`. What the C
// interface cannot ask of a string without copying it (its length, a slice)
// is asked of the engine's own script.
GRefPtr<JSCValue> contextFunction(JSCContext* context, const char* name, const char* source) {
  GRefPtr<JSCValue> global = adoptGRef(jsc_context_get_global_object(context));
  GRefPtr<JSCValue> function = adoptGRef(jsc_value_object_get_property(global.get(), name));
  // A property of that name that is not a function is replaced. An existing function is used
  // whatever its source, so each name must stay with one source text.
  if (!function || !jsc_value_is_function(function.get())) {
    function = adoptGRef(jsc_context_evaluate(context, source, -1));
    jsc_value_object_set_property(global.get(), name, function.get());
  }
  return function;
}

GRefPtr<GBytes> emptyBytes() { return adoptGRef(g_bytes_new(nullptr, 0)); }

}  // namespace

BridgeStamped unstamp(JSCValue* value) {
  constexpr double kStampLength = 32;
  BridgeStamped stamped;
  if (!jsc_value_is_object(value) || jsc_value_is_array(value)) return stamped;
  GRefPtr<JSCValue> stamp = adoptGRef(jsc_value_object_get_property(value, web_process::kDocumentStampProperty));
  if (!stamp || !jsc_value_is_string(stamp.get())) return stamped;
  // The length is checked before the copy below, so a long string in the stamp's place costs no
  // conversion.
  GRefPtr<JSCValue> lengthOf = adoptGRef(jsc_value_object_get_property(stamp.get(), "length"));
  if (!lengthOf || jsc_value_to_double(lengthOf.get()) != kStampLength) return stamped;
  // Read whole: a C string would end at a NUL, and the engine's UTF-8 of a
  // string stops at an unpaired surrogate. The extension's stamps are
  // printable ASCII, a byte a unit: 32 such bytes are the whole string, and
  // anything else is not a stamp.
  GRefPtr<GBytes> text = utf8Of(stamp.get());
  // The view borrows from `text`, so the stamp is copied out of it before returning.
  const std::string_view utf8 = bytesView(text.get());
  const bool printableAscii =
      std::all_of(utf8.begin(), utf8.end(), [](char c) { return c > ' ' && c < 0x7f; });
  if (utf8.size() != kStampLength || !printableAscii) return stamped;
  stamped.stamp = std::string(utf8);
  stamped.message = adoptGRef(jsc_value_object_get_property(value, web_process::kStampedMessageProperty));
  return stamped;
}

// The order of the tests decides the kind. A pull must have no "text" property at all: {transfer:
// 3, index: 1} is a pull, but the same object with text: 5 is neither part nor pull and falls
// through to BridgeOtherValue.
BridgeMessage readBridgeMessage(JSCValue* value, const std::string& handler) {
  if (jsc_value_is_string(value)) return BridgeText{GRefPtr<JSCValue>(value), stringLength(value)};
  if (jsc_value_is_object(value) && !jsc_value_is_array(value)) {
    const auto transfer = wholeNumberProperty(value, "transfer");
    const auto index = wholeNumberProperty(value, "index");
    if (transfer && index) {
      GRefPtr<JSCValue> text = adoptGRef(jsc_value_object_get_property(value, "text"));
      const auto count = wholeNumberProperty(value, "count");
      if (text && jsc_value_is_string(text.get()) && count) {
        // A part longer than any may be is not copied: a UTF-16 unit is at
        // least a byte of UTF-8.
        if (stringLength(text.get()) > double(kBridgeMessagePartMaxBytes)) {
          // The numbers still go on with an empty text, so that BridgeInbound::accept can tell
          // which transfer to refuse and close.
          BridgeInbound::Part part{handler, *transfer, *index, *count, {}};
          part.tooLong = true;
          return part;
        }
        GRefPtr<GBytes> bytes = utf8Of(text.get());
        BridgeInbound::Part part{handler, *transfer, *index, *count, std::string(bytesView(bytes.get()))};
        if (*index == 0) part.bytes = wholeNumberProperty(value, "bytes");
        return part;
      }
      if (!jsc_value_object_has_property(value, "text")) return BridgePull{*transfer, *index};
    }
  }
  return BridgeOtherValue{};
}

std::optional<std::int64_t> wholeNumberProperty(JSCValue* object, const char* name) {
  // 2^53: past it, a double no longer holds every whole number.
  constexpr double kExactRange = 9007199254740992.0;
  GRefPtr<JSCValue> value = adoptGRef(jsc_value_object_get_property(object, name));
  if (!value || !jsc_value_is_number(value.get())) return std::nullopt;
  const double number = jsc_value_to_double(value.get());
  // The finite test is needed because an infinity equals its own floor, and the range test keeps
  // the cast below defined. 2.0 passes as 2, 2.5 and the string "2" do not; negative numbers pass,
  // so callers check their own ranges.
  if (!std::isfinite(number) || number != std::floor(number) || std::fabs(number) > kExactRange) {
    return std::nullopt;
  }
  return static_cast<std::int64_t>(number);
}

double stringLength(JSCValue* string) {
  GRefPtr<JSCValue> lengthOf =
      contextFunction(jsc_value_get_context(string), "lorvaneLengthOf", "(function (s) { return s.length; })");
  GRefPtr<JSCValue> length = adoptGRef(jsc_value_function_call(lengthOf.get(), JSC_TYPE_VALUE, string, G_TYPE_NONE));
  return length ? jsc_value_to_double(length.get()) : 0;
}

GRefPtr<GBytes> utf8Of(JSCValue* string) {
  GRefPtr<GBytes> bytes = adoptGRef(jsc_value_to_string_as_bytes(string));
  return bytes ? bytes : emptyBytes();
}

// An empty GBytes may give a null pointer, which becomes an empty view. The view is valid only
// while `bytes` is held.
std::string_view bytesView(GBytes* bytes) {
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
  return data ? std::string_view(data, size) : std::string_view();
}

GRefPtr<JSCValue> stringOrJson(JSCValue* value) {
  if (jsc_value_is_string(value)) return GRefPtr<JSCValue>(value);
  JSCContext* context = jsc_value_get_context(value);
  GRefPtr<JSCValue> toJson = contextFunction(
      context, "lorvaneJsonOf",
      "(function (v) { try { var t = JSON.stringify(v); return typeof t === 'string' ? t : ''; } catch (e) { return ''; } })");
  GRefPtr<JSCValue> text = adoptGRef(jsc_value_function_call(toJson.get(), JSC_TYPE_VALUE, value, G_TYPE_NONE));
  if (!text || !jsc_value_is_string(text.get())) text = adoptGRef(jsc_value_new_string(context, ""));
  return text;
}

// With start 0, chars 3 and a longer string whose unit 2 opens a pair, the end moves from 3 to 2,
// and the next slice starts with the whole pair. `chars` must be at least 2: a slice of 1 at a
// pair would be empty, and a caller stepping through would not advance.
StringSlice stringSlice(JSCValue* string, double start, double chars) {
  GRefPtr<JSCValue> sliceOf = contextFunction(
      jsc_value_get_context(string), "lorvaneSliceOf",
      "(function (s, start, n) { var end = Math.min(s.length, start + n); var c = s.charCodeAt(end - 1);"
      " if (end < s.length && c >= 0xd800 && c <= 0xdbff) end--; return s.slice(start, end); })");
  // The arguments are variadic pairs of type and value closed by G_TYPE_NONE, so the numbers must
  // really be doubles.
  GRefPtr<JSCValue> slice = adoptGRef(jsc_value_function_call(sliceOf.get(), JSC_TYPE_VALUE, string, G_TYPE_DOUBLE,
                                                              start, G_TYPE_DOUBLE, chars, G_TYPE_NONE));
  if (!slice || !jsc_value_is_string(slice.get())) return {emptyBytes(), 0};
  const double length = stringLength(slice.get());
  return {length > 0 ? utf8Of(slice.get()) : emptyBytes(), length};
}

// `string` is taken by value: the coroutine's frame then holds the reference while it is suspended
// between slices.
Task<GRefPtr<GBytes>> copyInSlices(GRefPtr<JSCValue> string, double length, std::size_t bound) {
  auto text = std::make_unique<std::string>();
  // A UTF-16 unit is at least one byte of UTF-8, so this is the least the text needs; ASCII fills
  // it exactly.
  text->reserve(static_cast<std::size_t>(length));
  for (double start = 0; start < length;) {
    co_await nextIteration(G_PRIORITY_DEFAULT_IDLE);
    StringSlice slice = stringSlice(string.get(), start, double(kBridgeCopySliceChars));
    // An empty slice would leave `start` where it is and the loop without end.
    if (slice.length <= 0) break;
    // Tested before appending: with a bound of 10 and 8 bytes held, a slice of 2 still fits and
    // one of 3 yields null.
    if (text->size() + g_bytes_get_size(slice.utf8.get()) > bound) co_return GRefPtr<GBytes>();
    text->append(bytesView(slice.utf8.get()));
    // Advances by what the slice held, which may be one unit fewer than asked for.
    start += slice.length;
  }
  // The string object itself passes to the GBytes, whose free function deletes it, so the text is
  // not copied again. It must not be moved from, since a short string keeps its characters inside
  // the object.
  std::string* whole = text.release();
  co_return adoptGRef(g_bytes_new_with_free_func(
      whole->data(), whole->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, whole));
}

GRefPtr<JSCValue> valueOfJson(JSCContext* context, const std::string& text) {
  return adoptGRef(jsc_value_new_from_json(context, text.c_str()));
}

GRefPtr<JSCValue> nullValue(JSCContext* context) { return adoptGRef(jsc_value_new_null(context)); }

GRefPtr<JSCValue> partValue(JSCContext* context, const BridgeOutbound::Part& part) {
  // A reference of its own on the reply's text, deleted with the GBytes: the text stays alive as
  // long as the engine holds the bytes, even if the transfer closes first.
  auto* owner = new std::shared_ptr<const std::string>(part.owner);
  GRefPtr<GBytes> bytes = adoptGRef(g_bytes_new_with_free_func(
      part.text.data(), part.text.size(), [](gpointer p) { delete static_cast<std::shared_ptr<const std::string>*>(p); },
      owner));
  GRefPtr<JSCValue> object = adoptGRef(jsc_value_new_object(context, nullptr, nullptr));
  const auto number = [context](std::int64_t n) { return adoptGRef(jsc_value_new_number(context, double(n))); };
  jsc_value_object_set_property(object.get(), "transfer", number(part.transfer).get());
  jsc_value_object_set_property(object.get(), "index", number(part.index).get());
  jsc_value_object_set_property(object.get(), "count", number(part.count).get());
  // Made from bytes with a size because a part is a stretch of a larger text, with no NUL at its
  // end.
  GRefPtr<JSCValue> text = adoptGRef(jsc_value_new_string_from_bytes(context, bytes.get()));
  jsc_value_object_set_property(object.get(), "text", text.get());
  return object;
}

}  // namespace lorvane

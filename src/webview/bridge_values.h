// The page bridge's JavaScriptCore values: what the client reads out of the
// value a page posts (the document's stamp, a text, the numbers and text of a
// part, a pull) and the values it makes for the reply. Nothing here needs a
// view: the engine hands the page's values over in a script context of the
// client's process, and every function works in any context, a bare
// jsc_context_new() included.
//
// A page's text is read as little as can be: its length is asked of the
// engine, which holds it, and it is copied once, as UTF-8, only when the
// bridge has decided to take it (see WebViewBridge::answer).
#pragma once

#include <jsc/jsc.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "platform/g_ref_ptr.h"
#include "platform/task.h"
#include "webview/bridge_transfer.h"

namespace lorvane {

// --- reading what the page posted ---------------------------------------------

// A message as the page script's bridge posts it: the stamp of the document
// that posted it and the message itself. Anything else names no document:
// the stamp is empty and the message null.
struct BridgeStamped {
  std::string stamp;
  GRefPtr<JSCValue> message;
};
// Reads two properties and nothing of the message itself. A stamp is 32
// units of printable ASCII, as the web-process extension makes them;
// anything longer is not one and is not copied.
BridgeStamped unstamp(JSCValue* value);

// What one message of the page is. The page script's bridge sends a JSON
// text, or a part, or asks for a part of a long reply; a page that posts to
// a handler directly may send any value. A text is not copied here: the
// bridge copies it once the view's budget has room for it.
struct BridgeText {
  GRefPtr<JSCValue> string;
  double length = 0;  // in UTF-16 units
};
struct BridgePull {
  std::int64_t transfer = 0;
  std::int64_t index = 0;
};
// Any other value: the bridge makes its JSON text (see stringOrJson).
struct BridgeOtherValue {};
using BridgeMessage = std::variant<BridgeText, BridgeInbound::Part, BridgePull, BridgeOtherValue>;

// What `value` is, for the handler named `handler`. A part's text is copied
// as UTF-8, unless it is longer than any part may be (it is then marked
// tooLong and not copied); its whole text's declared bytes are read from a
// first part only.
BridgeMessage readBridgeMessage(JSCValue* value, const std::string& handler);

// The property `name` of `object` when it is a whole number within a
// JavaScript number's exact range (at most 2^53 either way); nothing for any
// other value, NaN and the infinities included.
std::optional<std::int64_t> wholeNumberProperty(JSCValue* object, const char* name);

// --- the page's texts -----------------------------------------------------------

// The length of a string value in UTF-16 units, asked of the engine, which
// holds the string: nothing is copied.
double stringLength(JSCValue* string);

// The string's text as UTF-8, as the engine writes it, NULs included; never
// null. The engine's conversion ends at an unpaired surrogate, so such a
// text comes out cut there; the page script sends JSON texts, which never
// hold one (JSON.stringify escapes it), cut between whole pairs.
GRefPtr<GBytes> utf8Of(JSCValue* string);
// The bytes of `bytes` as text, without a copy.
std::string_view bytesView(GBytes* bytes);

// The value as one string of the engine's: a string as it is, anything else
// as its JSON text, empty when it has none (undefined, a function) or its
// JSON cannot be written (a cycle, a throwing toJSON).
GRefPtr<JSCValue> stringOrJson(JSCValue* value);

// At most `chars` UTF-16 units of `string` from `start`, one fewer when the
// last would be the first half of a surrogate pair: a slice becomes UTF-8 on
// its own, and the pair must not be parted. Empty from `start` at or past
// the end.
struct StringSlice {
  GRefPtr<GBytes> utf8;
  double length = 0;  // in UTF-16 units
};
StringSlice stringSlice(JSCValue* string, double start, double chars);

// A long string of `length` UTF-16 units, copied out of the engine as UTF-8
// one slice of kBridgeCopySliceChars per main-loop turn, each after what the
// window has to draw and answer. Null once the copy passes `bound` bytes.
Task<GRefPtr<GBytes>> copyInSlices(GRefPtr<JSCValue> string, double length, std::size_t bound);

// --- making the reply -------------------------------------------------------------

// The value of a JSON text in `context`: the reply the page receives.
GRefPtr<JSCValue> valueOfJson(JSCContext* context, const std::string& text);
// null, the reply to a part that is not the last and to a refused sender.
GRefPtr<JSCValue> nullValue(JSCContext* context);
// A part of a long reply, as the page script's bridge reads it:
// {transfer, index, count, text}. The engine makes its string from the
// reply's text where it is, which the part holds meanwhile.
GRefPtr<JSCValue> partValue(JSCContext* context, const BridgeOutbound::Part& part);

}  // namespace lorvane

#include "webview/webview_bridge.h"

#include <algorithm>
#include <cmath>
#include <coroutine>
#include <cstring>
#include <functional>
#include <memory>
#include <numeric>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "helpers/logger_helper.h"
#include "platform/main_loop.h"
#include "platform/serial_worker.h"
#include "platform/size_budgets.h"
#include "platform/turn_order.h"
#include "platform/unfinished_work.h"
#include "webview/bridge_arguments.h"
#include "webview/bridge_transfer.h"
#include "webview/web_process_protocol.h"
#include "webview/webview_urls.h"

namespace lorvane {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;


// Writes the JSON texts of long replies.
SerialWorker& bridgeWorker() {
  static SerialWorker worker;
  return worker;
}

// Reads the JSON texts of long messages: several at once, as one thread
// reads about 80 MB a second and a page may post a hundred messages of 8 MB
// together. The handlers still see them in the order they came (see
// WebViewBridge::answer).
SerialWorker& bridgeReader() {
  static std::vector<std::unique_ptr<SerialWorker>> readers = [] {
    const std::size_t count = std::clamp<std::size_t>(g_get_num_processors() / 2, 1, 4);
    std::vector<std::unique_ptr<SerialWorker>> made;
    for (std::size_t i = 0; i < count; ++i) made.push_back(std::make_unique<SerialWorker>());
    return made;
  }();
  return **std::min_element(readers.begin(), readers.end(),
                            [](const auto& a, const auto& b) { return a->pending() < b->pending(); });
}

// --- reading the message -----------------------------------------------------

// A message as the page script's bridge posts it: the stamp of the document
// that posted it and the message itself. Anything else names no document.
struct Stamped {
  std::string stamp;
  GRefPtr<JSCValue> message;
};

// Reads two properties and nothing of the message itself. A stamp is 32 hex
// digits; anything longer is not one and is not copied.
Stamped unstamp(JSCValue* value) {
  constexpr double kStampLength = 32;
  Stamped stamped;
  if (!jsc_value_is_object(value) || jsc_value_is_array(value)) return stamped;
  GRefPtr<JSCValue> stamp = adoptGRef(jsc_value_object_get_property(value, web_process::kDocumentStampProperty));
  if (!stamp || !jsc_value_is_string(stamp.get())) return stamped;
  GRefPtr<JSCValue> lengthOf = adoptGRef(jsc_value_object_get_property(stamp.get(), "length"));
  if (!lengthOf || jsc_value_to_double(lengthOf.get()) != kStampLength) return stamped;
  GUniquePtr<char> text(jsc_value_to_string(stamp.get()));
  stamped.stamp = text ? text.get() : "";
  stamped.message = adoptGRef(jsc_value_object_get_property(value, web_process::kStampedMessageProperty));
  return stamped;
}

// What one message of the page is. The page script's bridge sends a JSON text,
// or a part; a page that posts to a handler directly may send any value.
// A text is not copied until the view's budget has room for it.
struct WholeText {
  GRefPtr<GBytes> text;  // UTF-8, as the engine wrote it: a long text is not copied again
};
struct TextValue {
  GRefPtr<JSCValue> string;
  double length = 0;  // in UTF-16 units
};
struct Pull {
  std::int64_t transfer;
  std::int64_t index;
};
// Any other value: its JSON text is made on a turn of its own (see
// WebViewBridge::answer).
struct OtherValue {};
using Message = std::variant<TextValue, BridgeInbound::Part, Pull, OtherValue>;

GRefPtr<GBytes> utf8Of(JSCValue* string) {
  GRefPtr<GBytes> bytes = adoptGRef(jsc_value_to_string_as_bytes(string));
  return bytes ? bytes : adoptGRef(g_bytes_new(nullptr, 0));
}

std::string_view viewOf(GBytes* bytes) {
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
  return data ? std::string_view(data, size) : std::string_view();
}

// A whole number in a JavaScript number's exact range, or nothing.
std::optional<std::int64_t> wholeNumber(JSCValue* object, const char* name) {
  GRefPtr<JSCValue> value = adoptGRef(jsc_value_object_get_property(object, name));
  if (!value || !jsc_value_is_number(value.get())) return std::nullopt;
  const double number = jsc_value_to_double(value.get());
  if (!std::isfinite(number) || number != std::floor(number) || std::fabs(number) > 9007199254740992.0) {
    return std::nullopt;
  }
  return static_cast<std::int64_t>(number);
}

// A function of the script context the engine hands the page's values over
// in, made once and kept on its global object under `name`.
GRefPtr<JSCValue> contextFunction(JSCContext* context, const char* name, const char* source) {
  GRefPtr<JSCValue> global = adoptGRef(jsc_context_get_global_object(context));
  GRefPtr<JSCValue> function = adoptGRef(jsc_value_object_get_property(global.get(), name));
  if (!function || !jsc_value_is_function(function.get())) {
    function = adoptGRef(jsc_context_evaluate(context, source, -1));
    jsc_value_object_set_property(global.get(), name, function.get());
  }
  return function;
}

// The length of a string value in UTF-16 units, asked of the engine, which
// holds the string: nothing is copied.
double stringLength(JSCValue* string) {
  GRefPtr<JSCValue> lengthOf =
      contextFunction(jsc_value_get_context(string), "lorvaneLengthOf", "(function (s) { return s.length; })");
  GRefPtr<JSCValue> length = adoptGRef(jsc_value_function_call(lengthOf.get(), JSC_TYPE_VALUE, string, G_TYPE_NONE));
  return length ? jsc_value_to_double(length.get()) : 0;
}

Message readMessage(JSCValue* value, const std::string& handler) {
  if (jsc_value_is_string(value)) return TextValue{GRefPtr<JSCValue>(value), stringLength(value)};
  if (jsc_value_is_object(value) && !jsc_value_is_array(value)) {
    const auto transfer = wholeNumber(value, "transfer");
    const auto index = wholeNumber(value, "index");
    if (transfer && index) {
      GRefPtr<JSCValue> text = adoptGRef(jsc_value_object_get_property(value, "text"));
      const auto count = wholeNumber(value, "count");
      if (text && jsc_value_is_string(text.get()) && count) {
        // A part longer than any may be is not copied: a UTF-16 unit is at
        // least a byte of UTF-8.
        if (stringLength(text.get()) > double(kBridgeMessagePartMaxBytes)) {
          BridgeInbound::Part part{handler, *transfer, *index, *count, {}};
          part.tooLong = true;
          return part;
        }
        GRefPtr<GBytes> bytes = utf8Of(text.get());
        BridgeInbound::Part part{handler, *transfer, *index, *count, std::string(viewOf(bytes.get()))};
        if (*index == 0) part.bytes = wholeNumber(value, "bytes");
        return part;
      }
      if (!jsc_value_object_has_property(value, "text")) return Pull{*transfer, *index};
    }
  }
  return OtherValue{};
}

// The most UTF-8 bytes a text of `length` UTF-16 units can become (three per
// unit), within `bound`.
std::size_t mostBytesOf(double length, std::size_t bound) {
  return length * 3 >= double(bound) ? bound : static_cast<std::size_t>(length) * 3;
}

// The value as one string of the engine's: a string as it is, anything else
// as its JSON text (empty when it has none). A value that is not a string is
// the page's own doing; the engine writes its JSON in one go.
GRefPtr<JSCValue> asString(JSCValue* value) {
  if (jsc_value_is_string(value)) return GRefPtr<JSCValue>(value);
  JSCContext* context = jsc_value_get_context(value);
  GRefPtr<JSCValue> toJson = contextFunction(
      context, "lorvaneJsonOf",
      "(function (v) { try { var t = JSON.stringify(v); return typeof t === 'string' ? t : ''; } catch (e) { return ''; } })");
  GRefPtr<JSCValue> text = adoptGRef(jsc_value_function_call(toJson.get(), JSC_TYPE_VALUE, value, G_TYPE_NONE));
  if (!text || !jsc_value_is_string(text.get())) text = adoptGRef(jsc_value_new_string(context, ""));
  return text;
}

// A long string, copied out of the engine as UTF-8 a slice per main-loop
// turn, each after what the window has to draw and answer, never between
// the two halves of a surrogate pair. Nothing once it passes `bound` bytes.
Task<std::optional<WholeText>> copyInSlices(GRefPtr<JSCValue> string, double length, std::size_t bound) {
  GRefPtr<JSCValue> sliceOf = contextFunction(
      jsc_value_get_context(string.get()), "lorvaneSliceOf",
      "(function (s, start, n) { var end = Math.min(s.length, start + n); var c = s.charCodeAt(end - 1);"
      " if (end < s.length && c >= 0xd800 && c <= 0xdbff) end--; return s.slice(start, end); })");
  auto text = std::make_unique<std::string>();
  text->reserve(static_cast<std::size_t>(length));
  for (double start = 0; start < length;) {
    co_await nextIteration(G_PRIORITY_DEFAULT_IDLE);
    GRefPtr<JSCValue> slice =
        adoptGRef(jsc_value_function_call(sliceOf.get(), JSC_TYPE_VALUE, string.get(), G_TYPE_DOUBLE, start,
                                          G_TYPE_DOUBLE, double(kBridgeCopySliceChars), G_TYPE_NONE));
    const double sliceLength = slice && jsc_value_is_string(slice.get()) ? stringLength(slice.get()) : 0;
    if (sliceLength <= 0) break;
    GRefPtr<GBytes> bytes = utf8Of(slice.get());
    if (text->size() + g_bytes_get_size(bytes.get()) > bound) co_return std::nullopt;
    text->append(viewOf(bytes.get()));
    start += sliceLength;
  }
  std::string* whole = text.release();
  co_return WholeText{adoptGRef(g_bytes_new_with_free_func(
      whole->data(), whole->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, whole))};
}

// The argument list in `pieces` (the parts of one text).
Task<json> readArguments(std::vector<std::string> pieces) {
  const std::size_t size =
      std::accumulate(pieces.begin(), pieces.end(), std::size_t(0), [](std::size_t n, const std::string& piece) {
        return n + piece.size();
      });
  auto join = [](std::vector<std::string>& parts) {
    if (parts.size() == 1) return std::move(parts.front());
    std::string text;
    for (auto& part : parts) {
      text += part;
      std::string().swap(part);
    }
    return text;
  };
  if (size <= kLongestBridgeTextReadOnMainLoop) co_return parseBridgeArguments(join(pieces));
  // Named, not temporaries of the co_await expression: GCC 12 mishandles
  // those (it destroyed the captured pieces twice).
  std::function<json()> read = [pieces = std::move(pieces), join]() mutable {
    const std::string text = join(pieces);
    return parseBridgeArguments(text);
  };
  Task<json> reading = bridgeReader().run<json>(std::move(read));
  json arguments = co_await reading;
  co_return arguments;
}

// The argument list in a whole text.
Task<json> readArguments(GRefPtr<GBytes> text) {
  if (g_bytes_get_size(text.get()) <= kLongestBridgeTextReadOnMainLoop) {
    co_return parseBridgeArguments(viewOf(text.get()));
  }
  std::function<json()> read = [text = std::move(text)]() mutable {
    json arguments = parseBridgeArguments(viewOf(text.get()));
    text = nullptr;  // released here, not on the main loop
    return arguments;
  };
  Task<json> reading = bridgeReader().run<json>(std::move(read));
  json arguments = co_await reading;
  co_return arguments;
}

// Resumes once `bytes` were taken from `budget` (true): at once when there
// is room, else after the transfers before it have made room. `whileWaiting`
// is called when it has to wait. False, at once, when there is no room and
// too many wait already.
class BudgetTaken {
 public:
  BudgetTaken(BridgeBudget& budget, std::size_t bytes, std::function<void()> whileWaiting)
      : budget_(budget), bytes_(bytes), whileWaiting_(std::move(whileWaiting)) {}
  bool await_ready() {
    if (budget_.tryTake(bytes_)) return true;
    refused_ = !budget_.roomToWait();
    return refused_;
  }
  void await_suspend(std::coroutine_handle<> handle) {
    budget_.wait(bytes_, [handle] { resumeOnNextIteration(handle); });
    whileWaiting_();
  }
  bool await_resume() const noexcept { return !refused_; }

 private:
  BridgeBudget& budget_;
  std::size_t bytes_;
  std::function<void()> whileWaiting_;
  bool refused_ = false;
};

std::string tooManyWaiting() {
  return "more than " + std::to_string(kBridgeMessagesWaitingForRoom) + " messages wait for room; try again later";
}

// --- writing the reply -------------------------------------------------------

// Whether the reply's text may be long: its texts at the top, counted
// without writing it. Replies of the handlers are flat.
bool mayBeLong(const ordered_json& reply) {
  std::size_t size = 0;
  if (reply.is_string()) size = reply.get_ref<const std::string&>().size();
  if (reply.is_object()) {
    for (const auto& item : reply.items()) {
      if (item.value().is_string()) size += item.value().get_ref<const std::string&>().size();
    }
  }
  return size > kBridgeReplyPartBytes;
}

GRefPtr<JSCValue> partValue(JSCContext* context, const BridgeOutbound::Part& part) {
  auto* owner = new std::shared_ptr<const std::string>(part.owner);
  GRefPtr<GBytes> bytes = adoptGRef(g_bytes_new_with_free_func(
      part.text.data(), part.text.size(), [](gpointer p) { delete static_cast<std::shared_ptr<const std::string>*>(p); },
      owner));
  GRefPtr<JSCValue> object = adoptGRef(jsc_value_new_object(context, nullptr, nullptr));
  const auto number = [context](std::int64_t n) { return adoptGRef(jsc_value_new_number(context, double(n))); };
  jsc_value_object_set_property(object.get(), "transfer", number(part.transfer).get());
  jsc_value_object_set_property(object.get(), "index", number(part.index).get());
  jsc_value_object_set_property(object.get(), "count", number(part.count).get());
  GRefPtr<JSCValue> text = adoptGRef(jsc_value_new_string_from_bytes(context, bytes.get()));
  jsc_value_object_set_property(object.get(), "text", text.get());
  return object;
}

// The reply as the page receives it: the value itself, or the first part of
// its text when that is long, once the view's replies in flight leave room
// for it: the text's size is counted first and its room taken before it is
// written. Nothing when the page that asked went away meanwhile; an error
// when too many replies wait for room.
Task<std::variant<GRefPtr<JSCValue>, std::string>> replyValue(JSCContext* context, BridgeOutbound& outbound,
                                                              ordered_json reply, std::function<bool()> pageStillThere,
                                                              std::function<void()> whileWaiting) {
  if (!mayBeLong(reply)) {
    const std::string text = jsonText(reply);
    if (text.size() <= kBridgeReplyPartBytes) co_return adoptGRef(jsc_value_new_from_json(context, text.c_str()));
    // Short texts at the top, yet a long reply (many small ones): written
    // already, it takes its room now.
    const std::size_t size = text.size();
    BudgetTaken room(outbound.budget(), size, std::move(whileWaiting));
    if (!co_await room) co_return tooManyWaiting();
    if (!pageStillThere()) {
      outbound.budget().give(size);
      co_return GRefPtr<JSCValue>();
    }
    co_return partValue(context, outbound.start(std::make_shared<const std::string>(text), size));
  }
  // Counted, then written, on the worker; the reply itself is released there.
  auto held = std::make_shared<ordered_json>(std::move(reply));
  std::function<std::size_t()> count = [held] { return jsonTextSize(*held); };
  Task<std::size_t> counting = bridgeWorker().run<std::size_t>(std::move(count));
  const std::size_t size = co_await counting;
  BudgetTaken room(outbound.budget(), size, std::move(whileWaiting));
  const bool taken = co_await room;
  if (!taken || !pageStillThere()) {
    if (taken) outbound.budget().give(size);
    std::function<bool()> release = [held = std::move(held)]() mutable {
      held.reset();
      return true;
    };
    Task<bool> releasing = bridgeWorker().run<bool>(std::move(release));
    co_await releasing;
    if (!taken) co_return tooManyWaiting();
    co_return GRefPtr<JSCValue>();
  }
  std::function<std::string()> write = [held = std::move(held)]() mutable {
    std::string written = jsonText(*held);
    held.reset();  // released here, not on the main loop
    return written;
  };
  Task<std::string> writing = bridgeWorker().run<std::string>(std::move(write));
  std::string text = co_await writing;
  if (!pageStillThere()) {
    outbound.budget().give(size);
    co_return GRefPtr<JSCValue>();
  }
  if (text.size() <= kBridgeReplyPartBytes) {
    outbound.budget().give(size);
    co_return adoptGRef(jsc_value_new_from_json(context, text.c_str()));
  }
  co_return partValue(context, outbound.start(std::make_shared<const std::string>(std::move(text)), size));
}

}  // namespace

WebViewBridge::WebViewBridge(std::vector<Handler> handlers) : handlers_(std::move(handlers)) {
  bindings_.reserve(handlers_.size());
  for (const Handler& handler : handlers_) bindings_.push_back({this, &handler});
}

WebViewBridge::~WebViewBridge() {
  // The content manager may outlive its view for a moment; its messages must
  // not reach a bridge that is gone.
  if (WebKitUserContentManager* manager = contentManager_.get()) {
    for (auto& binding : bindings_) g_signal_handlers_disconnect_by_data(manager, &binding);
  }
}

void WebViewBridge::attach(WebKitWebView* view, std::weak_ptr<void> owner) {
  view_.reset(view);
  owner_ = std::move(owner);
  WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(view);
  contentManager_.reset(manager);
  for (auto& binding : bindings_) {
    const std::string signal = "script-message-with-reply-received::" + binding.handler->name;
    g_signal_connect(manager, signal.c_str(), G_CALLBACK(onScriptMessageWithReply), &binding);
  }
}

gboolean WebViewBridge::onScriptMessageWithReply(WebKitUserContentManager*, JSCValue* value,
                                                 WebKitScriptMessageReply* reply, gpointer binding) {
  const auto& bound = *static_cast<const Binding*>(binding);
  detach(bound.bridge->answer(*bound.handler, GRefPtr<JSCValue>(value), reply));
  return TRUE;
}

void WebViewBridge::registerHandlers() {
  WebKitWebView* view = view_.get();
  if (!view) return;
  WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(view);
  for (const Handler& handler : handlers_) {
    if (registered_.contains(handler.name)) continue;
    if (!webkit_user_content_manager_register_script_message_handler_with_reply(manager, handler.name.c_str(),
                                                                                nullptr)) {
      continue;
    }
    registered_.insert(handler.name);
  }
}

void WebViewBridge::newDocument() {
  ++document_;
  inbound_.clear();
  outbound_.clear();
}

void WebViewBridge::documentCreated(std::string stamp, std::string url) {
  constexpr std::size_t kDocumentsKept = 32;
  if (stamp.empty()) return;
  documents_.emplace_back(std::move(stamp), std::move(url));
  if (documents_.size() > kDocumentsKept) documents_.pop_front();
}

std::string WebViewBridge::documentUrl(const std::string& stamp) const {
  if (stamp.empty()) return "";
  for (auto document = documents_.rbegin(); document != documents_.rend(); ++document) {
    if (document->first == stamp) return document->second;
  }
  return "";
}

// A page that stopped in the middle of a transfer (or never pulls a reply)
// keeps its room, and a report its hold on quitting: while transfers are open
// or wait, those idle for kIdleBridgeTransfer are looked for every second and
// closed. A slow page is never idle that long between two parts.
void WebViewBridge::sweepAbandonedTransfers() {
  if (sweepArmed_) return;
  sweepArmed_ = true;
  sweeps_.start(std::chrono::seconds(1), [this] {
    sweepArmed_ = false;
    const std::size_t closed = inbound_.closeIdle() + outbound_.closeIdle();
    if (closed > 0) {
      logger().w("page bridge: closed " + std::to_string(closed) + " abandoned transfer(s)");
    }
    if (inbound_.openTransfers() > 0 || outbound_.openTransfers() > 0 || inbound_.budget().waiting() > 0 ||
        outbound_.budget().waiting() > 0) {
      sweepAbandonedTransfers();
    }
  });
}

void WebViewBridge::askPageToReleaseMemory() {
  WebKitWebView* view = view_.get();
  if (!view) return;
  // Sent without a reply: a page that went meanwhile just drops it.
  webkit_web_view_send_message_to_page(view, webkit_user_message_new(web_process::kReleaseMemoryName, nullptr),
                                       nullptr, nullptr, nullptr);
}

// One message of the page, from its value to the reply: read once into the
// handler's arguments (the parts of a long one gathered first), handled, and
// the reply written once.
Task<void> WebViewBridge::answer(const Handler& bridgeHandler, GRefPtr<JSCValue> value,
                                 WebKitScriptMessageReply* reply) {
  // Held to the end: the page's message may be answered after it went away.
  std::shared_ptr<void> owner = owner_.lock();
  const std::string handler = bridgeHandler.name;
  // The document that posted this message, by its stamp: a long one is read
  // on the worker, and by the time it is handled the view may show another
  // page; the view's address moves to a redirect's target while the old
  // document still posts.
  Stamped stamped = unstamp(value.get());
  std::string sender = documentUrl(stamped.stamp);
  // The reply must be answered exactly once, whatever happens below.
  std::unique_ptr<WebKitScriptMessageReply, decltype(&webkit_script_message_reply_unref)> replyRef(
      webkit_script_message_reply_ref(reply), &webkit_script_message_reply_unref);
  // Held past the message's value: the reply is made in the same context.
  GRefPtr<JSCContext> contextRef(jsc_value_get_context(value.get()));
  JSCContext* context = contextRef.get();
  const auto answerError = [&](const std::string& error) {
    webkit_script_message_reply_return_error_message(replyRef.get(), error.c_str());
  };
  const auto answer = [&](GRefPtr<JSCValue> result) {
    webkit_script_message_reply_return_value(replyRef.get(), result.get());
  };
  const auto answerPageGone = [&] { answerError("The page that sent the message went away"); };
  if (!owner) {
    answerPageGone();
    co_return;
  }
  // Judged before anything of the message is read or copied: what a page
  // makes the client read is what it costs, and a page of any site may post.
  if (!isServicePage(sender)) {
    logger().e(handler + ": refused a call from a page outside the service, page: " +
               (sender.empty() ? std::string("(no document of this view)") : sender));
    answer(adoptGRef(jsc_value_new_null(context)));
    co_return;
  }
  value = std::move(stamped.message);

  Message message = readMessage(value.get(), handler);
  if (std::holds_alternative<OtherValue>(message)) {
    // Not what the page script's bridge sends: a value the page posted
    // itself. Its JSON text is made on a turn of its own: the engine has
    // just spent a while handing the value over.
    co_await nextIteration(G_PRIORITY_DEFAULT_IDLE);
    GRefPtr<JSCValue> string = asString(value.get());
    const double length = stringLength(string.get());
    message = TextValue{std::move(string), length};
  }
  value = nullptr;  // what is needed of the page's value is held below
  if (const auto* pull = std::get_if<Pull>(&message)) {
    const auto part = outbound_.pull(pull->transfer, pull->index);
    if (!part) {
      answerError("No part " + std::to_string(pull->index) + " of reply " + std::to_string(pull->transfer));
    } else {
      heapRelease_.moved(part->text.size());
      answer(partValue(context, *part));
    }
    co_return;
  }
  // Transfers wait for room in the view's budget; the document that sent
  // them may be gone by the time there is (the bridge is not: its owner is
  // held).
  const std::uint64_t document = document_;
  const auto pageStillThere = [this, document] { return document_ == document; };
  const auto sweep = [this] { sweepAbandonedTransfers(); };
  const auto refuse = [&](const std::string& why) {
    logger().w(handler + ": message refused: " + why);
    answerError("Message refused: " + why);
  };
  const std::string pastTheBound = "more than " + std::to_string(kMaxBridgeMessageBytes) + " bytes, the bound of a message";
  json arguments;
  // From here on the message may be whole: quitting waits for a report
  // until it has been handed to the store.
  std::optional<UnfinishedWork::Hold> untilHandled;
  const auto whole = [&] {
    if (bridgeHandler.finishedBeforeExit) untilHandled.emplace();
  };
  // What the message's text holds of the view's budget until it is read: a
  // page's messages, whole or in parts, hold no more than the budget between
  // them. A short one is copied and read within the turn it came in.
  BudgetShare room;
  TurnOrder::Ticket inOrder;
  if (auto* part = std::get_if<BridgeInbound::Part>(&message)) {
    heapRelease_.moved(part->text.size());
    std::size_t taken = 0;
    if (part->index == 0 && BridgeInbound::possibleCount(part->count)) {
      taken = inbound_.shareOf(part->count, part->bytes);
      BudgetTaken waited(inbound_.budget(), taken, sweep);
      if (!co_await waited) {
        refuse(tooManyWaiting());
        co_return;
      }
      if (!pageStillThere()) {
        inbound_.budget().give(taken);
        answerPageGone();
        co_return;
      }
    }
    // A report on its way in parts is waited for by quitting too: the page
    // may already show what it reports.
    if (part->index == 0 && bridgeHandler.finishedBeforeExit) {
      part->keepWhileOpen = std::make_shared<UnfinishedWork::Hold>();
    }
    auto outcome = inbound_.accept(std::move(*part), taken);
    if (outcome.kind == BridgeInbound::Outcome::Kind::more) {
      sweep();
      answer(adoptGRef(jsc_value_new_null(context)));
      co_return;
    }
    if (outcome.kind == BridgeInbound::Outcome::Kind::refused) {
      refuse(outcome.refusal);
      co_return;
    }
    room = BudgetShare(inbound_.budget(), outcome.taken);
    // The transfer took what its parts could have held; the text holds what
    // it is until it is read and handled.
    const std::size_t size = std::accumulate(outcome.pieces.begin(), outcome.pieces.end(), std::size_t(0),
                                             [](std::size_t n, const std::string& piece) { return n + piece.size(); });
    room.keepOnly(size);
    if (size > kLongestBridgeTextReadOnMainLoop) inOrder = readOrder_.take();
    whole();
    arguments = co_await readArguments(std::move(outcome.pieces));
  } else {
    TextValue posted = std::move(std::get<TextValue>(message));
    // Checked before anything of it is copied: a UTF-16 unit is at least a
    // byte of UTF-8.
    if (posted.length > double(kMaxBridgeMessageBytes)) {
      refuse(pastTheBound);
      co_return;
    }
    const std::size_t most = mostBytesOf(posted.length, kMaxBridgeMessageBytes);
    if (most > kLongestBridgeTextReadOnMainLoop) {
      BudgetTaken waited(inbound_.budget(), most, sweep);
      if (!co_await waited) {
        refuse(tooManyWaiting());
        co_return;
      }
      room = BudgetShare(inbound_.budget(), most);
      if (!pageStillThere()) {
        answerPageGone();
        co_return;
      }
    }
    std::optional<WholeText> text;
    if (posted.length <= double(kBridgeMessagePartChars)) {
      text = WholeText{utf8Of(posted.string.get())};
    } else {
      Task<std::optional<WholeText>> copying = copyInSlices(posted.string, posted.length, kMaxBridgeMessageBytes);
      text = co_await copying;
    }
    posted.string = nullptr;  // the page's text is ours now; the engine's copy can go
    if (!text) {
      refuse(pastTheBound);
      co_return;
    }
    room.keepOnly(g_bytes_get_size(text->text.get()));
    heapRelease_.moved(g_bytes_get_size(text->text.get()));
    if (g_bytes_get_size(text->text.get()) > kLongestBridgeTextReadOnMainLoop) inOrder = readOrder_.take();
    whole();
    arguments = co_await readArguments(std::move(text->text));
  }
  // Long messages are read side by side and handled in the order they
  // came; what was read holds its room until then.
  co_await inOrder.turn();
  inOrder.pass();
  room.release();

  std::string error;
  ordered_json result;
  try {
    result = co_await bridgeHandler.handle(std::move(sender), std::move(arguments));
  } catch (const std::exception& e) {
    error = e.what();
  }
  untilHandled.reset();
  if (!error.empty()) {
    logger().e(handler + ": " + error);
    answerError(error);
    co_return;
  }
  auto replied = co_await replyValue(context, outbound_, std::move(result), pageStillThere, sweep);
  if (const auto* failed = std::get_if<std::string>(&replied)) {
    refuse(*failed);
    co_return;
  }
  GRefPtr<JSCValue> replyValueOf = std::move(std::get<GRefPtr<JSCValue>>(replied));
  if (!replyValueOf) {
    answerPageGone();
    co_return;
  }
  if (outbound_.openTransfers() > 0) sweep();
  answer(std::move(replyValueOf));
}

}  // namespace lorvane

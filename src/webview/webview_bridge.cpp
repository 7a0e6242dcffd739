#include "webview/webview_bridge.h"

#include <algorithm>
#include <coroutine>
#include <functional>
#include <memory>
#include <numeric>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "generated/assets.h"
#include "helpers/logger_helper.h"
#include "platform/main_loop.h"
#include "platform/serial_worker.h"
#include "platform/size_budgets.h"
#include "platform/turn_order.h"
#include "platform/unfinished_work.h"
#include "webview/bridge_arguments.h"
#include "webview/bridge_transfer.h"
#include "webview/bridge_values.h"
#include "webview/web_process_protocol.h"
#include "webview/webview_urls.h"

namespace lorvane {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

// The page script cuts its long messages by the length the inbound side
// counts parts by (BridgeInbound::possibleCount); the build wrote it there.
static_assert(assets::scripts::bridgeMessagePartChars == kBridgeMessagePartChars);

// Writes the JSON texts of long replies.
SerialWorker& bridgeWorker() {
  static SerialWorker worker;
  return worker;
}

// Reads the JSON texts of long messages: several at once, as one thread
// reads about 80 MB a second and a page may post a hundred messages of 8 MB
// together. The handlers still see them in the order they came (see
// WebViewBridge::receive).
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

// The most UTF-8 bytes a text of `length` UTF-16 units can become (three per
// unit), within `bound`.
std::size_t mostBytesOf(double length, std::size_t bound) {
  return length * 3 >= double(bound) ? bound : static_cast<std::size_t>(length) * 3;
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
    co_return parseBridgeArguments(bytesView(text.get()));
  }
  std::function<json()> read = [text = std::move(text)]() mutable {
    json arguments = parseBridgeArguments(bytesView(text.get()));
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
    if (text.size() <= kBridgeReplyPartBytes) co_return valueOfJson(context, text);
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
    co_return valueOfJson(context, text);
  }
  co_return partValue(context, outbound.start(std::make_shared<const std::string>(std::move(text)), size));
}

}  // namespace

WebViewBridge::WebViewBridge(std::vector<Handler> handlers) : handlers_(std::move(handlers)) {
  bindings_.reserve(handlers_.size());
  for (const Handler& handler : handlers_) bindings_.push_back({this, &handler});
}

// The content manager may outlive the view for a moment, and the bridge with
// it. Its handlers watch cancellable_, which goes first of the members: once
// it is finalised they are invalidated, which disconnects them.
WebViewBridge::~WebViewBridge() { g_cancellable_cancel(cancellable_.get()); }

void WebViewBridge::attach(WebKitWebView* view, std::weak_ptr<void> owner) {
  view_.reset(view);
  owner_ = std::move(owner);
  WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(view);
  for (auto& binding : bindings_) {
    const std::string signal = "script-message-with-reply-received::" + binding.handler->name;
    // Connected as g_signal_connect_object connects (the closure watches an
    // object and dies with it), but with the handler's row as its data,
    // which g_signal_connect_object would replace by the object.
    GClosure* closure = g_cclosure_new(G_CALLBACK(onScriptMessageWithReply), &binding, nullptr);
    g_object_watch_closure(G_OBJECT(cancellable_.get()), closure);
    g_signal_connect_closure(manager, signal.c_str(), closure, FALSE);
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

// One message being answered: what it holds until its reply has gone, and
// the reply, given exactly once whatever happens.
struct WebViewBridge::Exchange {
  Exchange(const Handler& handler, std::shared_ptr<void> owner, WebKitScriptMessageReply* reply, JSCValue* value)
      : handler(handler),
        owner(std::move(owner)),
        reply(webkit_script_message_reply_ref(reply), &webkit_script_message_reply_unref),
        context(jsc_value_get_context(value)) {}

  void answer(GRefPtr<JSCValue> result) const { webkit_script_message_reply_return_value(reply.get(), result.get()); }
  void answerError(const std::string& error) const {
    webkit_script_message_reply_return_error_message(reply.get(), error.c_str());
  }
  void answerPageGone() const { answerError("The page that sent the message went away"); }
  void refuse(const std::string& why) const {
    logger().w(handler.name + ": message refused: " + why);
    answerError("Message refused: " + why);
  }
  // From the moment the message is whole: quitting waits for a report until
  // it has been handed to the store.
  void holdUntilHandled() {
    if (handler.finishedBeforeExit) untilHandled.emplace();
  }

  const Handler& handler;
  // Held to the end: the page's message may be answered after it went away.
  std::shared_ptr<void> owner;
  std::unique_ptr<WebKitScriptMessageReply, decltype(&webkit_script_message_reply_unref)> reply;
  // Held past the message's value: the reply is made in the same context.
  GRefPtr<JSCContext> context;
  // The address of the document that posted the message, by its stamp: a
  // long one is read on the worker, and by the time it is handled the view
  // may show another page; the view's address moves to a redirect's target
  // while the old document still posts.
  std::string sender;
  // The view's document when the message was taken: transfers wait for room
  // in the view's budget, and the document that sent them may be gone by the
  // time there is (the bridge is not: its owner is held).
  std::uint64_t document = 0;
  std::optional<UnfinishedWork::Hold> untilHandled;
};

Task<void> WebViewBridge::answer(const Handler& handler, GRefPtr<JSCValue> value, WebKitScriptMessageReply* reply) {
  Exchange exchange(handler, owner_.lock(), reply, value.get());
  Task<std::optional<json>> receiving = receive(exchange, std::move(value));
  std::optional<json> arguments = co_await receiving;
  if (!arguments) co_return;
  Task<std::optional<ordered_json>> handling = handle(exchange, std::move(*arguments));
  std::optional<ordered_json> result = co_await handling;
  if (!result) co_return;
  Task<void> replying = this->reply(exchange, std::move(*result));
  co_await replying;
}

// The message's value read once into the handler's argument list, the parts
// of a long one gathered first, then its turn among the long messages.
Task<std::optional<json>> WebViewBridge::receive(Exchange& exchange, GRefPtr<JSCValue> value) {
  BridgeStamped stamped = unstamp(value.get());
  exchange.sender = documentUrl(stamped.stamp);
  if (!exchange.owner) {
    exchange.answerPageGone();
    co_return std::nullopt;
  }
  // Judged before anything of the message is read or copied: what a page
  // makes the client read is what it costs, and a page of any site may post.
  if (!isServicePage(exchange.sender)) {
    logger().e(exchange.handler.name + ": refused a call from a page outside the service, page: " +
               (exchange.sender.empty() ? std::string("(no document of this view)") : exchange.sender));
    exchange.answer(nullValue(exchange.context.get()));
    co_return std::nullopt;
  }
  value = std::move(stamped.message);

  BridgeMessage message = readBridgeMessage(value.get(), exchange.handler.name);
  if (std::holds_alternative<BridgeOtherValue>(message)) {
    // Not what the page script's bridge sends: a value the page posted
    // itself. Its JSON text is made on a turn of its own: the engine has
    // just spent a while handing the value over.
    co_await nextIteration(G_PRIORITY_DEFAULT_IDLE);
    GRefPtr<JSCValue> string = stringOrJson(value.get());
    const double length = stringLength(string.get());
    message = BridgeText{std::move(string), length};
  }
  value = nullptr;  // what is needed of the page's value is held below
  if (const auto* pull = std::get_if<BridgePull>(&message)) {
    const auto part = outbound_.pull(pull->transfer, pull->index);
    if (!part) {
      exchange.answerError("No part " + std::to_string(pull->index) + " of reply " + std::to_string(pull->transfer));
    } else {
      heapRelease_.moved(part->text.size());
      exchange.answer(partValue(exchange.context.get(), *part));
    }
    co_return std::nullopt;
  }
  exchange.document = document_;
  std::optional<Read> read;
  if (auto* part = std::get_if<BridgeInbound::Part>(&message)) {
    Task<std::optional<Read>> receiving = receivePart(exchange, std::move(*part));
    read = co_await receiving;
  } else {
    Task<std::optional<Read>> receiving = receiveText(exchange, std::move(std::get<BridgeText>(message)));
    read = co_await receiving;
  }
  if (!read) co_return std::nullopt;
  // Long messages are read side by side and handled in the order they
  // came; what was read holds its room until then.
  co_await read->inOrder.turn();
  read->inOrder.pass();
  read->room.release();
  co_return std::move(read->arguments);
}

// A part of a long message: the first takes its transfer's room in the
// view's budget (a page's messages, whole or in parts, hold no more than the
// budget between them), each but the last is answered with null, and the
// last gives the whole text.
Task<std::optional<WebViewBridge::Read>> WebViewBridge::receivePart(Exchange& exchange, BridgeInbound::Part part) {
  heapRelease_.moved(part.text.size());
  std::size_t taken = 0;
  if (part.index == 0 && BridgeInbound::possibleCount(part.count)) {
    taken = inbound_.shareOf(part.count, part.bytes);
    BudgetTaken waited(inbound_.budget(), taken, [this] { sweepAbandonedTransfers(); });
    if (!co_await waited) {
      exchange.refuse(tooManyWaiting());
      co_return std::nullopt;
    }
    if (document_ != exchange.document) {
      inbound_.budget().give(taken);
      exchange.answerPageGone();
      co_return std::nullopt;
    }
  }
  // A report on its way in parts is waited for by quitting too: the page
  // may already show what it reports.
  if (part.index == 0 && exchange.handler.finishedBeforeExit) {
    part.keepWhileOpen = std::make_shared<UnfinishedWork::Hold>();
  }
  auto outcome = inbound_.accept(std::move(part), taken);
  if (outcome.kind == BridgeInbound::Outcome::Kind::more) {
    sweepAbandonedTransfers();
    exchange.answer(nullValue(exchange.context.get()));
    co_return std::nullopt;
  }
  if (outcome.kind == BridgeInbound::Outcome::Kind::refused) {
    exchange.refuse(outcome.refusal);
    co_return std::nullopt;
  }
  Read read;
  read.room = BudgetShare(inbound_.budget(), outcome.taken);
  // The transfer took what its parts could have held; the text holds what
  // it is until it is read and handled.
  const std::size_t size = std::accumulate(outcome.pieces.begin(), outcome.pieces.end(), std::size_t(0),
                                           [](std::size_t n, const std::string& piece) { return n + piece.size(); });
  textIsWhole(exchange, read, size);
  Task<json> reading = readArguments(std::move(outcome.pieces));
  read.arguments = co_await reading;
  co_return read;
}

// A whole text: a short one is copied and read within the turn it came in;
// a longer one first takes the most it can become from the view's budget,
// then is copied in slices.
Task<std::optional<WebViewBridge::Read>> WebViewBridge::receiveText(Exchange& exchange, BridgeText posted) {
  const std::string pastTheBound =
      "more than " + std::to_string(kMaxBridgeMessageBytes) + " bytes, the bound of a message";
  // Checked before anything of it is copied: a UTF-16 unit is at least a
  // byte of UTF-8.
  if (posted.length > double(kMaxBridgeMessageBytes)) {
    exchange.refuse(pastTheBound);
    co_return std::nullopt;
  }
  Read read;
  const std::size_t most = mostBytesOf(posted.length, kMaxBridgeMessageBytes);
  if (most > kLongestBridgeTextReadOnMainLoop) {
    BudgetTaken waited(inbound_.budget(), most, [this] { sweepAbandonedTransfers(); });
    if (!co_await waited) {
      exchange.refuse(tooManyWaiting());
      co_return std::nullopt;
    }
    read.room = BudgetShare(inbound_.budget(), most);
    if (document_ != exchange.document) {
      exchange.answerPageGone();
      co_return std::nullopt;
    }
  }
  GRefPtr<GBytes> text;
  if (posted.length <= double(kBridgeMessagePartChars)) {
    text = utf8Of(posted.string.get());
  } else {
    Task<GRefPtr<GBytes>> copying = copyInSlices(posted.string, posted.length, kMaxBridgeMessageBytes);
    text = co_await copying;
  }
  posted.string = nullptr;  // the page's text is ours now; the engine's copy can go
  if (!text) {
    exchange.refuse(pastTheBound);
    co_return std::nullopt;
  }
  const std::size_t size = g_bytes_get_size(text.get());
  heapRelease_.moved(size);
  textIsWhole(exchange, read, size);
  Task<json> reading = readArguments(std::move(text));
  read.arguments = co_await reading;
  co_return read;
}

// What the text holds of the view's budget until it is read and handled is
// what it is; a long one is read beside others and handled in its turn; and
// quitting now waits for a report.
void WebViewBridge::textIsWhole(Exchange& exchange, Read& read, std::size_t size) {
  read.room.keepOnly(size);
  if (size > kLongestBridgeTextReadOnMainLoop) read.inOrder = readOrder_.take();
  exchange.holdUntilHandled();
}

// The handler's answer; an error it throws is the page's answer.
Task<std::optional<ordered_json>> WebViewBridge::handle(Exchange& exchange, json arguments) {
  std::string error;
  ordered_json result;
  try {
    result = co_await exchange.handler.handle(std::move(exchange.sender), std::move(arguments));
  } catch (const std::exception& e) {
    error = e.what();
  }
  exchange.untilHandled.reset();
  if (!error.empty()) {
    logger().e(exchange.handler.name + ": " + error);
    exchange.answerError(error);
    co_return std::nullopt;
  }
  co_return result;
}

// The handler's result written once and sent back, a long one as its first
// part.
Task<void> WebViewBridge::reply(Exchange& exchange, ordered_json result) {
  const std::uint64_t document = exchange.document;
  Task<std::variant<GRefPtr<JSCValue>, std::string>> replying = replyValue(
      exchange.context.get(), outbound_, std::move(result), [this, document] { return document_ == document; },
      [this] { sweepAbandonedTransfers(); });
  auto replied = co_await replying;
  if (const auto* failed = std::get_if<std::string>(&replied)) {
    exchange.refuse(*failed);
    co_return;
  }
  GRefPtr<JSCValue> value = std::move(std::get<GRefPtr<JSCValue>>(replied));
  if (!value) {
    exchange.answerPageGone();
    co_return;
  }
  if (outbound_.openTransfers() > 0) sweepAbandonedTransfers();
  exchange.answer(std::move(value));
}

}  // namespace lorvane

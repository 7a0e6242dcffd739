// The client's end of one view's page bridge: one message of a page in, one
// reply out. It registers the handlers of its table with the view's content
// manager and connects their messages; what the page sends is read once into
// the handler's argument list (long texts in parts, see bridge_transfer.h),
// the handler answers it, and its reply is written once and goes back, long
// ones in parts again. The answer is given exactly once, whatever happens.
//
// It belongs to the view's controller, which holds the handlers; a message
// being answered holds the owner (attach's `owner`) until it is answered.
#pragma once

#include <webkit2/webkit2.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/g_ref_ptr.h"
#include "platform/task.h"
#include "platform/timer_set.h"
#include "platform/turn_order.h"
#include "webview/bridge_transfer.h"
#include "webview/bridge_values.h"
#include "webview/script_heap_release.h"

namespace lorvane {

class WebViewBridge {
 public:
  // One handler: the name the page script calls it by, and the operation
  // that answers its messages. The reply keeps the key order the handler
  // wrote. `sender` is the address of the document that posted the message
  // (by its stamp, see web_process_protocol.h), empty when the message names
  // no document the view has shown: the view may have moved on since, and
  // its address moves to a redirect's target while the old document still
  // posts.
  // `arguments` is the list the page passed, handed over whole (a report may
  // hold a large response).
  struct Handler {
    std::string name;
    std::function<Task<nlohmann::ordered_json>(std::string sender, nlohmann::json arguments)> handle;
    // Whether quitting waits for a message that has arrived whole until it
    // is handled (a response report on its way into the store).
    bool finishedBeforeExit = false;
  };

  explicit WebViewBridge(std::vector<Handler> handlers);
  ~WebViewBridge();
  WebViewBridge(const WebViewBridge&) = delete;
  WebViewBridge& operator=(const WebViewBridge&) = delete;

  // Connects the handlers' messages of the view's content manager. `owner`
  // is what must stay alive while a message is answered.
  void attach(WebKitWebView* view, std::weak_ptr<void> owner);
  // Registers the handlers with the content manager, once each (a page load
  // may find the registration gone with a new web process).
  void registerHandlers();
  const std::set<std::string>& registeredHandlers() const { return registered_; }

  // A new document (or the end of the web process): the old one's transfers
  // are closed, as nothing will finish them.
  void newDocument();
  // The web process stamped a new top-level document of the view: messages
  // with `stamp` come from the document at `url`.
  void documentCreated(std::string stamp, std::string url);

 private:
  // What a handler's message signal carries: this bridge and its row.
  struct Binding {
    WebViewBridge* bridge = nullptr;
    const Handler* handler = nullptr;
  };
  static gboolean onScriptMessageWithReply(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                           gpointer binding);

  // One message on its way from the page's value to its reply (defined
  // with answer); and its argument list once read, with the room its text
  // took and its place among the long messages, both kept until its turn.
  struct Exchange;
  struct Read {
    nlohmann::json arguments;
    BudgetShare room;
    TurnOrder::Ticket inOrder;
  };
  // A message: received, handled, replied to. Each step yields nothing once
  // it has answered the page itself (a part that is not the last, a pull, a
  // refusal, an error, a page gone).
  Task<void> answer(const Handler& handler, GRefPtr<JSCValue> value, WebKitScriptMessageReply* reply);
  Task<std::optional<nlohmann::json>> receive(Exchange& exchange, GRefPtr<JSCValue> value);
  Task<std::optional<Read>> receivePart(Exchange& exchange, BridgeInbound::Part part);
  Task<std::optional<Read>> receiveText(Exchange& exchange, BridgeText posted);
  // The message's text is whole, `size` bytes: it holds that much room.
  void textIsWhole(Exchange& exchange, Read& read, std::size_t size);
  Task<std::optional<nlohmann::ordered_json>> handle(Exchange& exchange, nlohmann::json arguments);
  Task<void> reply(Exchange& exchange, nlohmann::ordered_json result);
  // The address of the document `stamp` stands for; empty when the view
  // showed no such document.
  std::string documentUrl(const std::string& stamp) const;
  void sweepAbandonedTransfers();
  void askPageToReleaseMemory();

  std::vector<Handler> handlers_;
  std::vector<Binding> bindings_;
  std::set<std::string> registered_;
  GWeakPtr<WebKitWebView> view_;
  std::weak_ptr<void> owner_;
  // The view's long messages and replies, in parts.
  BridgeInbound inbound_;
  BridgeOutbound outbound_;
  // The stamps of the view's latest documents and their addresses, newest
  // last. A few are kept: a message may come from a document that has just
  // been replaced, and one restored from the back-forward cache keeps its
  // stamp. A page that reloads itself without end keeps no more.
  std::deque<std::pair<std::string, std::string>> documents_;
  // Counts the documents the view has shown: a transfer waiting for room
  // checks that its document is still the view's.
  std::uint64_t document_ = 0;
  // A page that stopped in the middle of a transfer keeps its room (and a
  // report its hold on quitting); while transfers are open, those abandoned
  // are looked for every second and closed.
  TimerSet sweeps_;
  // Long messages are read on several threads; their handlers are called
  // in the order the messages came.
  TurnOrder readOrder_;
  bool sweepArmed_ = false;
  // What long messages leave in the page's script heap is collected once
  // the bridge went quiet.
  ScriptHeapRelease heapRelease_{[this] { askPageToReleaseMemory(); }};
  // The content manager's signals are connected for as long as this lives
  // (see attach); last, so that it goes first. Lent to no asynchronous work,
  // which would keep it, and the connections, past the bridge.
  GRefPtr<GCancellable> cancellable_ = adoptGRef(g_cancellable_new());
};

}  // namespace lorvane

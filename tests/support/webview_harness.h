// A real web view for integration tests of page scripts (the pages it loads
// come from the page server, support/page_server.h).
//
// WebViewHarness: a WebKitWebView in an offscreen window with its own user
// content manager, the page scripts as user scripts (main frame only) and the
// page-bridge handlers registered with reply. Every bridge message is
// recorded as JSON and answered with what the test's reply function gives.
// Script dialogs (alert, confirm, prompt) are recorded and closed at once.
// Everything blocks on the default main context with a time-out, so a test
// reads like a script.

#pragma once

#include <webkit2/webkit2.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/g_ref_ptr.h"
#include "support/page_script.h"
#include "support/page_server.h"

namespace lorvane::test {

// A bridge call as the native side receives it: the handler's name and the
// page's argument list, read from the JSON text the page's bridge sends.
struct BridgeMessage {
  std::string handler;
  nlohmann::json arguments;
};

class WebViewHarness {
 public:
  // Gives the reply to one bridge message. Throwing answers the page with an
  // error instead (its promise rejects with the exception's text).
  using ReplyFunction = std::function<nlohmann::json(const BridgeMessage&)>;

  struct Options {
    // Unset: the client's own scripts (ajax-hook and the document-start
    // script at document start, the document-end script at document end).
    std::optional<std::string> documentStartScript;
    std::optional<std::string> documentEndScript;
    // The page script's own timers run on a clock of each document that the
    // test moves (advancePageClock, support/page_clock.h), not in real time.
    bool pageClock = false;
    std::vector<std::string> handlers{"flutterDownloadBob", "flutterInterceptRequest",
                                      "flutterOpenPrivacyAndSecurity"};
  };

  WebViewHarness();
  explicit WebViewHarness(Options options);
  ~WebViewHarness();
  WebViewHarness(const WebViewHarness&) = delete;
  WebViewHarness& operator=(const WebViewHarness&) = delete;

  WebKitWebView* view() const { return view_.get(); }

  // Registers one more bridge handler (with reply), as a native side that
  // registers them late would.
  void addHandler(const std::string& name);

  // The default reply is null.
  void setReply(ReplyFunction reply) { reply_ = std::move(reply); }

  // Loads the address and waits until the load finished; throws when it
  // failed or timed out.
  void load(const std::string& url, std::chrono::milliseconds timeout = std::chrono::seconds(15));

  // Evaluates a script in the page and yields the value of its last
  // expression as JSON (undefined and functions give null).
  nlohmann::json evaluate(const std::string& script,
                          std::chrono::milliseconds timeout = std::chrono::seconds(10));

  // Runs `body` as the body of an async function and yields the value its
  // promise resolves with; a rejection throws ScriptError.
  nlohmann::json callAsync(const std::string& body,
                           std::chrono::milliseconds timeout = std::chrono::seconds(10));

  // Moves the page clock (Options::pageClock) of the loaded document on by
  // `by`: each of its timers that falls due meanwhile has fired, and what it
  // set off in the page without a timer has had its chance to run.
  void advancePageClock(std::chrono::milliseconds by);

  const std::vector<BridgeMessage>& messages() const { return messages_; }
  std::vector<nlohmann::json> argumentsOf(const std::string& handler) const;
  void clearMessages() { messages_.clear(); }
  // Waits until at least `count` messages went to `handler` (any handler when
  // empty).
  bool waitForMessages(std::size_t count, const std::string& handler = {},
                       std::chrono::milliseconds timeout = std::chrono::seconds(10));

  // Texts of the script dialogs shown so far.
  const std::vector<std::string>& dialogs() const { return dialogs_; }
  // Dialogs and bridge messages in the order they happened:
  // "dialog: <text>" and "message: <handler>".
  const std::vector<std::string>& timeline() const { return timeline_; }

 private:
  static gboolean onScriptMessage(WebKitUserContentManager* manager, JSCValue* value,
                                  WebKitScriptMessageReply* reply, gpointer self);
  static gboolean onScriptDialog(WebKitWebView* view, WebKitScriptDialog* dialog, gpointer self);
  static void onLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
  static gboolean onLoadFailed(WebKitWebView* view, WebKitLoadEvent event, gchar* uri, GError* error,
                               gpointer self);
  struct HandlerBinding {
    WebViewHarness* harness;
    std::string name;
  };
  void handleScriptMessage(const std::string& handler, JSCValue* value, WebKitScriptMessageReply* reply);

  GRefPtr<WebKitUserContentManager> contentManager_;
  GRefPtr<WebKitWebView> view_;
  GtkWidget* window_ = nullptr;
  ReplyFunction reply_;
  std::vector<BridgeMessage> messages_;
  std::vector<std::string> dialogs_;
  std::vector<std::string> timeline_;
  std::vector<std::unique_ptr<HandlerBinding>> bindings_;
  bool loadFinished_ = false;
  std::string loadError_;
};

}  // namespace lorvane::test

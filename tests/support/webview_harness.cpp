/*
 * Builds a web view whose page scripts and bridge handlers are in place before anything is loaded,
 * then turns the engine's callbacks into plain records a test can wait for. The signal handlers
 * store what they saw (messages, dialogs, the timeline, the end or failure of a load); a bridge
 * message is also answered there and then. load() and waitForMessages() run the main loop until
 * those records satisfy them. Page evaluation is passed on to the free functions of page_script.h.
 */
#include "support/webview_harness.h"

#include <algorithm>

#include "generated/assets.h"
#include "platform/engine_allocations.h"
#include "support/page_clock.h"
#include "support/test_environment.h"

namespace lorvane::test {
// ---------------------------------------------------------------------------
// WebViewHarness
// ---------------------------------------------------------------------------

WebViewHarness::WebViewHarness() : WebViewHarness(Options{}) {}

WebViewHarness::WebViewHarness(Options options) {
  // gtk_init_check reports a missing display where gtk_init would end the whole process, so just
  // the test at hand fails.
  if (!gtk_init_check(nullptr, nullptr)) {
    throw std::runtime_error("WebViewHarness needs a display: run the tests under xvfb-run");
  }
  // The page clock goes into the same source ahead of the client's script, so
  // window.lorvanePageClock exists when that script looks for its timers.
  const std::string documentStart =
      (options.pageClock ? std::string(kPageClockScript) : std::string()) +
      options.documentStartScript.value_or(std::string(assets::scripts::documentStartSource));
  const std::string documentEnd = options.documentEndScript.value_or(std::string(assets::scripts::documentEnd));

  contentManager_ = adoptGRef(webkit_user_content_manager_new());
  const auto addScript = [this](const std::string& source, WebKitUserScriptInjectionTime time) {
    // An Options script set to an empty string means no script at all, unlike an unset one.
    if (source.empty()) return;
    WebKitUserScript* script =
        webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, time, nullptr, nullptr);
    webkit_user_content_manager_add_script(contentManager_.get(), script);
    webkit_user_script_unref(script);
  };
  addScript(documentStart, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START);
  addScript(documentEnd, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END);

  for (const std::string& name : options.handlers) addHandler(name);

  {
    const WebViewConstruction engineOwned;
    view_ = GRefPtr<WebKitWebView>(
        WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", contentManager_.get(), nullptr)));
  }
  g_signal_connect(view_.get(), "script-dialog", G_CALLBACK(onScriptDialog), this);
  g_signal_connect(view_.get(), "load-changed", G_CALLBACK(onLoadChanged), this);
  g_signal_connect(view_.get(), "load-failed", G_CALLBACK(onLoadFailed), this);

  window_ = gtk_offscreen_window_new();
  gtk_window_set_default_size(GTK_WINDOW(window_), 1024, 768);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_.get()));
  gtk_widget_show_all(window_);
}

WebViewHarness::~WebViewHarness() {
  // Handlers go first: the teardown below can still make the engine emit signals, and their data
  // would be bindings and a harness already on the way out.
  for (const auto& binding : bindings_) {
    g_signal_handlers_disconnect_by_data(contentManager_.get(), binding.get());
  }
  g_signal_handlers_disconnect_by_data(view_.get(), this);
  // Torn down once the engine let go of the view: nothing of it is left for
  // the loop to dispatch into the next test.
  gpointer view = view_.get();
  // GObject sets the local `view` to null when the web view is finalized, which is what the wait
  // below looks for.
  g_object_add_weak_pointer(G_OBJECT(view), &view);
  if (window_) gtk_widget_destroy(window_);
  view_.reset();
  contentManager_.reset();
  runLoopUntil([&] { return view == nullptr; });
  // If the wait ran out with the view still alive, its later end would write null into this dead
  // stack variable.
  if (view) g_object_remove_weak_pointer(G_OBJECT(view), &view);
}

void WebViewHarness::addHandler(const std::string& name) {
  // The binding is the signal's user data, so it lives on the heap: its address holds while
  // bindings_ grows.
  auto binding = std::make_unique<HandlerBinding>(HandlerBinding{this, name});
  if (!webkit_user_content_manager_register_script_message_handler_with_reply(contentManager_.get(), name.c_str(),
                                                                              nullptr)) {
    throw std::runtime_error("bridge handler registered twice: " + name);
  }
  const std::string signal = "script-message-with-reply-received::" + name;
  g_signal_connect(contentManager_.get(), signal.c_str(), G_CALLBACK(onScriptMessage), binding.get());
  bindings_.push_back(std::move(binding));
}

gboolean WebViewHarness::onScriptMessage(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                         gpointer data) {
  auto* binding = static_cast<HandlerBinding*>(data);
  binding->harness->handleScriptMessage(binding->name, value, reply);
  return TRUE;
}

void WebViewHarness::handleScriptMessage(const std::string& handler, JSCValue* value,
                                         WebKitScriptMessageReply* reply) {
  // The page script's bridge sends the argument list as its JSON text, in
  // its document's stamp ({lorvaneDocument, message}); the stamp and the
  // parts of long texts are the client's business, not these tests'.
  GRefPtr<JSCValue> posted(value);
  // A posted {message: "[1,2]"} is unwrapped to the text "[1,2]" and parsed to the array [1,2]; a
  // value without that property is taken as it is.
  if (jsc_value_is_object(value) && jsc_value_object_has_property(value, "message")) {
    posted = adoptGRef(jsc_value_object_get_property(value, "message"));
  }
  nlohmann::json arguments;
  if (jsc_value_is_string(posted.get())) {
    GUniquePtr<char> text(jsc_value_to_string(posted.get()));
    // Parsed without exceptions: text that is not JSON gives a discarded value, where a throw
    // would pass through the engine's C frames.
    arguments = nlohmann::json::parse(text.get(), nullptr, false);
  } else {
    arguments = jsonOf(posted.get());
  }
  BridgeMessage message{handler, std::move(arguments)};
  // Recorded before the reply is worked out, so the message counts even when reply_ throws, and
  // reply_ finds it in messages() already.
  messages_.push_back(message);
  timeline_.push_back("message: " + handler);
  try {
    const nlohmann::json answer = reply_ ? reply_(message) : nlohmann::json(nullptr);
    GRefPtr<JSCValue> replyValue =
        adoptGRef(jsc_value_new_from_json(jsc_value_get_context(value), answer.dump().c_str()));
    webkit_script_message_reply_return_value(reply, replyValue.get());
  } catch (const std::exception& error) {
    webkit_script_message_reply_return_error_message(reply, error.what());
  }
}

gboolean WebViewHarness::onScriptDialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer data) {
  auto* self = static_cast<WebViewHarness*>(data);
  const std::string text = webkit_script_dialog_get_message(dialog);
  self->dialogs_.push_back(text);
  self->timeline_.push_back("dialog: " + text);
  // Handled without a reference kept: the engine closes it when the signal returns.
  return TRUE;
}

void WebViewHarness::onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  // The engine reports FINISHED after a failed load too, so load() wakes in both cases and tells
  // them apart by loadError_.
  if (event == WEBKIT_LOAD_FINISHED) static_cast<WebViewHarness*>(data)->loadFinished_ = true;
}

gboolean WebViewHarness::onLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer data) {
  static_cast<WebViewHarness*>(data)->loadError_ = std::string(uri) + ": " + error->message;
  return FALSE;
}

void WebViewHarness::load(const std::string& url, std::chrono::milliseconds timeout) {
  // Cleared before the request, or the end of an earlier load would satisfy the wait at once.
  loadFinished_ = false;
  loadError_.clear();
  webkit_web_view_load_uri(view_.get(), url.c_str());
  if (!runLoopUntil([this] { return loadFinished_; }, timeout)) {
    throw std::runtime_error("timed out loading " + url);
  }
  if (!loadError_.empty()) throw std::runtime_error("loading failed: " + loadError_);
}

nlohmann::json WebViewHarness::evaluate(const std::string& script, std::chrono::milliseconds timeout) {
  return test::evaluate(view_.get(), script, timeout);
}

nlohmann::json WebViewHarness::callAsync(const std::string& body, std::chrono::milliseconds timeout) {
  return test::callAsync(view_.get(), body, timeout);
}

void WebViewHarness::advancePageClock(std::chrono::milliseconds by) {
  // The true comes back only once the due timers have run; a timer function that throws rejects
  // advance() and surfaces here as ScriptError.
  const nlohmann::json moved =
      callAsync("await window.lorvanePageClock.advance(" + std::to_string(by.count()) + "); return true;");
  if (moved != true) throw std::runtime_error("the page clock did not move: " + moved.dump());
}

std::vector<nlohmann::json> WebViewHarness::argumentsOf(const std::string& handler) const {
  std::vector<nlohmann::json> found;
  for (const BridgeMessage& message : messages_) {
    if (message.handler == handler) found.push_back(message.arguments);
  }
  return found;
}

bool WebViewHarness::waitForMessages(std::size_t count, const std::string& handler,
                                     std::chrono::milliseconds timeout) {
  // Messages recorded before the call count too, so a test that wants new ones calls
  // clearMessages() first; running out of time yields false.
  return runLoopUntil(
      [&] {
        const auto matching = std::count_if(messages_.begin(), messages_.end(), [&](const BridgeMessage& message) {
          return handler.empty() || message.handler == handler;
        });
        return static_cast<std::size_t>(matching) >= count;
      },
      timeout);
}

}  // namespace lorvane::test

#include "support/webview_harness.h"

#include <algorithm>
#include <cctype>

#include "generated/assets.h"
#include "support/test_environment.h"

namespace lorvane::test {
namespace {

std::string lowerCase(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

}  // namespace

// ---------------------------------------------------------------------------
// WebViewHarness
// ---------------------------------------------------------------------------

WebViewHarness::WebViewHarness() : WebViewHarness(Options{}) {}

WebViewHarness::WebViewHarness(Options options) {
  if (!gtk_init_check(nullptr, nullptr)) {
    throw std::runtime_error("WebViewHarness needs a display: run the tests under xvfb-run");
  }
  const std::string documentStart =
      options.documentStartScript.value_or(std::string(assets::scripts::documentStartSource));
  const std::string documentEnd = options.documentEndScript.value_or(std::string(assets::scripts::documentEnd));

  contentManager_ = adoptGRef(webkit_user_content_manager_new());
  const auto addScript = [this](const std::string& source, WebKitUserScriptInjectionTime time) {
    if (source.empty()) return;
    WebKitUserScript* script =
        webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, time, nullptr, nullptr);
    webkit_user_content_manager_add_script(contentManager_.get(), script);
    webkit_user_script_unref(script);
  };
  addScript(documentStart, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START);
  addScript(documentEnd, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END);

  for (const std::string& name : options.handlers) addHandler(name);

  view_ = GRefPtr<WebKitWebView>(
      WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", contentManager_.get(), nullptr)));
  g_signal_connect(view_.get(), "script-dialog", G_CALLBACK(onScriptDialog), this);
  g_signal_connect(view_.get(), "load-changed", G_CALLBACK(onLoadChanged), this);
  g_signal_connect(view_.get(), "load-failed", G_CALLBACK(onLoadFailed), this);

  window_ = gtk_offscreen_window_new();
  gtk_window_set_default_size(GTK_WINDOW(window_), 1024, 768);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_.get()));
  gtk_widget_show_all(window_);
}

WebViewHarness::~WebViewHarness() {
  for (const auto& binding : bindings_) {
    g_signal_handlers_disconnect_by_data(contentManager_.get(), binding.get());
  }
  g_signal_handlers_disconnect_by_data(view_.get(), this);
  if (window_) gtk_widget_destroy(window_);
  view_.reset();
  contentManager_.reset();
  // Let the engine finish tearing the view down before the next test.
  runLoopUntil([] { return false; }, std::chrono::milliseconds(50));
}

void WebViewHarness::addHandler(const std::string& name) {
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
  // The page script's bridge sends the argument list as its JSON text (the
  // parts of long texts are the client's business, not these tests').
  nlohmann::json arguments;
  if (jsc_value_is_string(value)) {
    GUniquePtr<char> text(jsc_value_to_string(value));
    arguments = nlohmann::json::parse(text.get(), nullptr, false);
  } else {
    arguments = jsonOf(value);
  }
  BridgeMessage message{handler, std::move(arguments)};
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
  if (event == WEBKIT_LOAD_FINISHED) static_cast<WebViewHarness*>(data)->loadFinished_ = true;
}

gboolean WebViewHarness::onLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer data) {
  static_cast<WebViewHarness*>(data)->loadError_ = std::string(uri) + ": " + error->message;
  return FALSE;
}

void WebViewHarness::load(const std::string& url, std::chrono::milliseconds timeout) {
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

std::vector<nlohmann::json> WebViewHarness::argumentsOf(const std::string& handler) const {
  std::vector<nlohmann::json> found;
  for (const BridgeMessage& message : messages_) {
    if (message.handler == handler) found.push_back(message.arguments);
  }
  return found;
}

bool WebViewHarness::waitForMessages(std::size_t count, const std::string& handler,
                                     std::chrono::milliseconds timeout) {
  return runLoopUntil(
      [&] {
        const auto matching = std::count_if(messages_.begin(), messages_.end(), [&](const BridgeMessage& message) {
          return handler.empty() || message.handler == handler;
        });
        return static_cast<std::size_t>(matching) >= count;
      },
      timeout);
}

// ---------------------------------------------------------------------------
// PageServer
// ---------------------------------------------------------------------------

namespace {

// A response held back by PageServer until its delay has passed.
struct DelayedAnswer {
  PageServer* server = nullptr;
  GRefPtr<SoupServerMessage> message;
  PageResponse response;
  bool disconnected = false;
};

void applyResponse(SoupServerMessage* message, const PageResponse& response) {
  SoupMessageHeaders* headers = soup_server_message_get_response_headers(message);
  soup_message_headers_replace(headers, "Access-Control-Allow-Origin", "*");
  soup_message_headers_replace(headers, "Access-Control-Expose-Headers", "*");
  soup_message_headers_replace(headers, "Cache-Control", "no-store");
  for (const auto& [name, value] : response.headers) soup_message_headers_replace(headers, name.c_str(), value.c_str());
  soup_server_message_set_status(message, response.status, nullptr);
  soup_server_message_set_response(message, response.contentType.c_str(), SOUP_MEMORY_COPY, response.body.data(),
                                   response.body.size());
}

}  // namespace

PageServer::PageServer(unsigned port) : port_(port) {
  server_ = adoptGRef(soup_server_new(nullptr, nullptr));
  soup_server_add_handler(server_.get(), nullptr, onRequest, this, nullptr);
  GUniqueOutPtr<GError> error;
  if (!soup_server_listen_local(server_.get(), port_, SOUP_SERVER_LISTEN_IPV4_ONLY, error.outPtr())) {
    throw std::runtime_error("the page server cannot listen on 127.0.0.1:" + std::to_string(port_) + ": " +
                             error->message);
  }
}

PageServer::~PageServer() {
  for (guint id : pendingTimers_) g_source_remove(id);
  soup_server_disconnect(server_.get());
}

void PageServer::route(const std::string& path, Handler handler) { routes_[path] = std::move(handler); }

void PageServer::route(const std::string& path, PageResponse response) {
  routes_[path] = [response](const PageRequest&) { return response; };
}

std::string PageServer::url(const std::string& host, const std::string& path) const {
  return "http://" + host + ":" + std::to_string(port_) + path;
}

std::size_t PageServer::requestCount(const std::string& path) const {
  return std::count_if(requests_.begin(), requests_.end(),
                       [&](const PageRequest& request) { return request.path == path; });
}

void PageServer::onRequest(SoupServer*, SoupServerMessage* message, const char* path, GHashTable*, gpointer self) {
  static_cast<PageServer*>(self)->handle(message, path);
}

void PageServer::handle(SoupServerMessage* message, const char* path) {
  SoupMessageHeaders* requestHeaders = soup_server_message_get_request_headers(message);
  const std::string method = soup_server_message_get_method(message);

  if (method == "OPTIONS") {  // CORS pre-flight: allow everything
    SoupMessageHeaders* headers = soup_server_message_get_response_headers(message);
    soup_message_headers_replace(headers, "Access-Control-Allow-Origin", "*");
    soup_message_headers_replace(headers, "Access-Control-Allow-Methods", "GET, POST, PUT, DELETE, OPTIONS");
    if (const char* asked = soup_message_headers_get_one(requestHeaders, "Access-Control-Request-Headers")) {
      soup_message_headers_replace(headers, "Access-Control-Allow-Headers", asked);
    }
    soup_server_message_set_status(message, SOUP_STATUS_NO_CONTENT, nullptr);
    return;
  }

  PageRequest request;
  request.method = method;
  request.path = path;
  if (const char* host = soup_message_headers_get_one(requestHeaders, "Host")) {
    request.host = host;
    request.host = request.host.substr(0, request.host.rfind(':'));
  }
  if (const char* query = g_uri_get_query(soup_server_message_get_uri(message))) request.query = query;
  soup_message_headers_foreach(
      requestHeaders,
      [](const char* name, const char* value, gpointer data) {
        (*static_cast<std::map<std::string, std::string>*>(data))[lowerCase(name)] = value;
      },
      &request.headers);
  GRefPtr<GBytes> body = adoptGRef(soup_message_body_flatten(soup_server_message_get_request_body(message)));
  if (body) {
    gsize size = 0;
    const auto* bytes = static_cast<const char*>(g_bytes_get_data(body.get(), &size));
    if (bytes) request.body.assign(bytes, size);
  }
  requests_.push_back(request);

  const auto route = routes_.find(request.path);
  PageResponse response;
  if (route == routes_.end()) {
    response.status = SOUP_STATUS_NOT_FOUND;
    response.contentType = "text/plain";
    response.body = "not found";
  } else {
    response = route->second(request);
  }

  if (response.delay.count() <= 0) {
    applyResponse(message, response);
    return;
  }

  // Hold the answer back; a client that gives up meanwhile gets nothing.
  soup_server_message_pause(message);
  auto* delayed = new DelayedAnswer{this, GRefPtr<SoupServerMessage>(message), response, false};
  g_signal_connect(message, "disconnected",
                   G_CALLBACK(+[](SoupServerMessage*, gpointer data) {
                     static_cast<DelayedAnswer*>(data)->disconnected = true;
                   }),
                   delayed);
  const guint id = g_timeout_add_full(
      G_PRIORITY_DEFAULT, static_cast<guint>(response.delay.count()),
      [](gpointer data) -> gboolean {
        auto* answer = static_cast<DelayedAnswer*>(data);
        auto& timers = answer->server->pendingTimers_;
        timers.erase(std::remove(timers.begin(), timers.end(), g_source_get_id(g_main_current_source())),
                     timers.end());
        if (!answer->disconnected) {
          applyResponse(answer->message.get(), answer->response);
          soup_server_message_unpause(answer->message.get());
        }
        return G_SOURCE_REMOVE;
      },
      delayed,
      [](gpointer data) {
        auto* answer = static_cast<DelayedAnswer*>(data);
        g_signal_handlers_disconnect_by_data(answer->message.get(), answer);
        delete answer;
      });
  pendingTimers_.push_back(id);
}

std::string htmlPage(const std::string& body, const std::string& head) {
  return "<!doctype html>\n<html><head><meta charset=\"utf-8\"><title>test page</title>" + head +
         "</head>\n<body>" + body + "</body></html>\n";
}

}  // namespace lorvane::test

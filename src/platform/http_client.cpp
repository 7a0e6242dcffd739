#include "platform/http_client.h"

#include <libsoup/soup.h>

#include <algorithm>
#include <cctype>
#include <memory>

#include "platform/ascii_text.h"
#include "platform/clock.h"
#include "platform/g_ref_ptr.h"
#include "platform/gio_async.h"
#include "platform/query_string.h"

namespace lorvane {
namespace {

// libsoup drops a header with a line break in it after a warning; a value
// that cannot travel fails the call instead.
void checkHeader(const std::string& name, const std::string& value) {
  const auto bad = [](const std::string& text) {
    return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos;
  };
  if (name.empty() || bad(name) || bad(value)) throw HttpError("Invalid header: " + name, 0);
}

// The limit on the whole request: when it passes, the call is cancelled.
// Its timer runs on the calling thread's default context, where the call's
// own callbacks arrive: on the main loop it is the clock's, and a call made
// on a thread with a context of its own (the last error record before an
// abort) has a GLib timer there and needs nothing of the main loop.
struct Deadline {
  GRefPtr<GCancellable> cancellable = adoptGRef(g_cancellable_new());
  GRefPtr<GSource> timer;
  std::unique_ptr<Clock::Timer> clockTimer;
  bool fired = false;

  void start(std::shared_ptr<Deadline> self, std::chrono::milliseconds limit) {
    GMainContext* context = g_main_context_get_thread_default();
    if (!context || context == g_main_context_default()) {
      // The timer lives in this object: no cycle through the callback.
      clockTimer = Clock::current().start(limit, [this] {
        fired = true;
        g_cancellable_cancel(cancellable.get());
      });
      return;
    }
    timer = adoptGRef(g_timeout_source_new(static_cast<guint>(std::max<long long>(limit.count(), 0))));
    g_source_set_callback(
        timer.get(),
        [](gpointer data) -> gboolean {
          auto& deadline = **static_cast<std::shared_ptr<Deadline>*>(data);
          deadline.fired = true;
          g_cancellable_cancel(deadline.cancellable.get());
          return G_SOURCE_REMOVE;
        },
        new std::shared_ptr<Deadline>(std::move(self)),
        [](gpointer data) { delete static_cast<std::shared_ptr<Deadline>*>(data); });
    g_source_attach(timer.get(), g_main_context_get_thread_default());
  }
  void stop() {
    // Breaks the cycle through the callback's data as well.
    if (timer) g_source_destroy(timer.get());
    timer = nullptr;
    clockTimer.reset();
  }
};

std::optional<std::string>& testProxy() {
  static std::optional<std::string> proxy;
  return proxy;
}

HttpParameters responseHeaders(SoupMessage* message) {
  HttpParameters headers;
  SoupMessageHeadersIter iter;
  soup_message_headers_iter_init(&iter, soup_message_get_response_headers(message));
  const char* name = nullptr;
  const char* value = nullptr;
  while (soup_message_headers_iter_next(&iter, &name, &value)) headers.emplace_back(name, value);
  return headers;
}

}  // namespace

std::optional<std::string> HttpResponse::header(std::string_view name) const {
  const std::string wanted = asciiLower(name);
  for (const auto& [key, value] : headers) {
    if (asciiLower(key) == wanted) return value;
  }
  return std::nullopt;
}

std::string HttpResponse::contentType() const { return header("content-type").value_or(""); }

bool HttpResponse::isJson() const {
  std::string type = asciiLower(contentType());
  type = type.substr(0, type.find(';'));
  while (!type.empty() && std::isspace(static_cast<unsigned char>(type.back()))) type.pop_back();
  return type == "application/json" || (type.size() > 5 && type.ends_with("+json"));
}

std::optional<nlohmann::ordered_json> HttpResponse::json() const {
  if (body.empty()) return std::nullopt;
  if (!isJson()) throw HttpBodyError("The answer is not JSON (content type \"" + contentType() + "\")");
  // The parser itself keeps its own stack, but copying, comparing or writing
  // the value recurses once per level: an answer nested a hundred thousand
  // deep (a few hundred kilobytes) would end the client on the stack's edge.
  // No answer of the service comes near this bound.
  constexpr int kMaxNesting = 256;
  using Event = nlohmann::ordered_json::parse_event_t;
  // `depth` counts the arrays and objects around the one that opens.
  const auto refuseDeepNesting = [](int depth, Event event, nlohmann::ordered_json&) {
    if ((event == Event::array_start || event == Event::object_start) && depth >= kMaxNesting) {
      throw HttpBodyError("The answer is nested deeper than " + std::to_string(kMaxNesting));
    }
    return true;
  };
  try {
    return nlohmann::ordered_json::parse(body, refuseDeepNesting);
  } catch (const nlohmann::json::exception& error) {
    throw HttpBodyError(std::string("The answer is not valid JSON: ") + error.what());
  }
}

std::string HttpClient::withQuery(const std::string& url, const HttpParameters& query) {
  if (query.empty()) return url;
  const std::size_t hash = url.find('#');
  std::string base = url.substr(0, hash);
  const std::string fragment = hash == std::string::npos ? "" : url.substr(hash);
  char separator = base.find('?') == std::string::npos ? '?' : '&';
  if (!base.empty() && (base.back() == '?' || base.back() == '&')) separator = '\0';
  if (separator) base += separator;
  return base + writeQuery(query, QueryEncoding::percent) + fragment;
}

Task<HttpResponse> HttpClient::fetch(HttpRequest request) {
  const std::string url = withQuery(request.url, request.query);
  GUniqueOutPtr<GError> error;
  GRefPtr<GUri> uri = adoptGRef(g_uri_parse(url.c_str(), static_cast<GUriFlags>(SOUP_HTTP_URI_FLAGS), error.outPtr()));
  if (!uri) throw HttpError("Invalid address " + url + ": " + error->message, 0);
  const char* scheme = g_uri_get_scheme(uri.get());
  if (g_ascii_strcasecmp(scheme, "http") != 0 && g_ascii_strcasecmp(scheme, "https") != 0) {
    throw HttpError("Invalid address " + url + ": not an HTTP address", 0);
  }

  GRefPtr<SoupMessage> message = adoptGRef(soup_message_new_from_uri(request.method.c_str(), uri.get()));
  SoupMessageHeaders* headers = soup_message_get_request_headers(message.get());
  for (const auto& [name, value] : request.headers) {
    checkHeader(name, value);
    soup_message_headers_replace(headers, name.c_str(), value.c_str());
  }
  if (request.body) {
    // The content type, when wanted, is among the headers already; the
    // length follows from the bytes.
    GRefPtr<GBytes> bytes = adoptGRef(g_bytes_new(request.body->data(), request.body->size()));
    soup_message_set_request_body_from_bytes(message.get(), nullptr, bytes.get());
  }

  const auto seconds = static_cast<guint>((request.timeout.count() + 999) / 1000);
  GRefPtr<SoupSession> session =
      adoptGRef(soup_session_new_with_options("timeout", seconds, "idle-timeout", seconds, nullptr));
  if (const auto& proxy = testProxy()) {
    GRefPtr<GProxyResolver> resolver = adoptGRef(g_simple_proxy_resolver_new(proxy->c_str(), nullptr));
    g_object_set(session.get(), "proxy-resolver", resolver.get(), nullptr);
  }
  auto deadline = std::make_shared<Deadline>();
  deadline->start(deadline, request.timeout);

  GRefPtr<GAsyncResult> result = co_await gioAsync([&](GAsyncReadyCallback callback, gpointer data) {
    soup_session_send_and_read_async(session.get(), message.get(), G_PRIORITY_DEFAULT,
                                     deadline->cancellable.get(), callback, data);
  });
  GRefPtr<GBytes> bytes = adoptGRef(soup_session_send_and_read_finish(session.get(), result.get(), error.outPtr()));
  deadline->stop();
  if (!bytes) {
    if (deadline->fired) {
      throw HttpError("The request timed out after " + std::to_string(request.timeout.count()) + " ms", 0);
    }
    throw HttpError(error ? error->message : "The request failed", 0);
  }

  HttpResponse response;
  response.status = static_cast<int>(soup_message_get_status(message.get()));
  const char* phrase = soup_message_get_reason_phrase(message.get());
  if (!phrase || !*phrase) phrase = soup_status_get_phrase(response.status);
  response.statusText = phrase && *phrase ? phrase : "HTTP " + std::to_string(response.status);
  response.headers = responseHeaders(message.get());
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(bytes.get(), &size));
  response.body.assign(data ? data : "", size);
  co_return response;
}

void HttpClient::setProxyForTesting(std::optional<std::string> proxyUrl) { testProxy() = std::move(proxyUrl); }

Task<HttpResponse> HttpClient::send(HttpRequest request) {
  HttpResponse response = co_await fetch(std::move(request));
  if (!response.succeeded()) throw HttpError(response.statusText, response.status);
  co_return response;
}

}  // namespace lorvane

/*
 * Runs a libsoup server and carries each exchange through the handler. onRequest passes the
 * message to handle, which reads it into a Request, calls the handler and either sends the answer
 * at once or parks it in heldBack_. A parked answer leaves that list in one of three ways: it is
 * sent by its timer or by releaseHeldBack, it is discarded when the exchange finishes first, or it
 * goes with the server object. Everything happens on one main loop, so the list needs no lock.
 */
#include "sample_service/http_server.h"

#include <stdexcept>
#include <tuple>

#include "platform/ascii_text.h"

namespace lorvane::sample {

// An answer waiting for its time. The list owns it, while the timer and the "finished" handler
// hold plain pointers to it, so its destructor has to detach both. An id of 0 means there is
// nothing to detach.
struct HttpServer::HeldBackReply {
  HttpServer* server = nullptr;
  // A reference of its own, so that the message still exists when the destructor disconnects the
  // handler.
  GRefPtr<SoupServerMessage> message;
  Response response;
  guint timer = 0;
  gulong finishedHandler = 0;

  ~HeldBackReply() {
    if (timer) g_source_remove(timer);
    if (finishedHandler) g_signal_handler_disconnect(message.get(), finishedHandler);
  }
};

namespace {

Request readRequest(SoupServerMessage* message) {
  Request request;
  request.method = soup_server_message_get_method(message);
  GUri* uri = soup_server_message_get_uri(message);
  request.path = g_uri_get_path(uri);
  if (request.path.empty()) request.path = "/";
  if (const char* query = g_uri_get_query(uri)) {
    request.query = query;
    // Malformed encodings leave the parameters empty; the raw query stays.
    GRefPtr<GHashTable> params = adoptGRef(g_uri_parse_params(query, -1, "&", G_URI_PARAMS_WWW_FORM, nullptr));
    if (params) {
      GHashTableIter iter;
      gpointer key = nullptr;
      gpointer value = nullptr;
      g_hash_table_iter_init(&iter, params.get());
      while (g_hash_table_iter_next(&iter, &key, &value)) {
        request.params[static_cast<const char*>(key)] = static_cast<const char*>(value);
      }
    }
  }

  SoupMessageHeaders* headers = soup_server_message_get_request_headers(message);
  // Names are lowered here because Request::header compares them exactly with a lowered name. A
  // repeated header stays as separate entries.
  soup_message_headers_foreach(
      headers,
      [](const char* name, const char* value, gpointer data) {
        static_cast<HeaderList*>(data)->emplace_back(asciiLower(name), value);
      },
      &request.headers);

  const char* host = soup_message_headers_get_one(headers, "Host");
  if (host && *host) {
    request.hostHeader = host;
  } else if (const char* uriHost = g_uri_get_host(uri)) {
    request.hostHeader = uriHost;  // an HTTP/1.0 request names no host
  }
  std::tie(request.hostName, request.port) = splitHostAndPort(request.hostHeader);

  SoupMessageBody* body = soup_server_message_get_request_body(message);
  // Joins the chunks of the body into one block; the call returns a reference that is ours to
  // drop.
  GRefPtr<GBytes> bytes = adoptGRef(soup_message_body_flatten(body));
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(bytes.get(), &size));
  // The data pointer may be null for an empty body, so the size is checked along with it.
  if (data && size) request.body.assign(data, size);
  return request;
}

void send(SoupServerMessage* message, const Response& response) {
  if (response.dropConnection) {
    // Taking the connection away from the server and closing it ends the
    // exchange without a status line: the client sees a network failure.
    GRefPtr<GIOStream> stream = adoptGRef(soup_server_message_steal_connection(message));
    if (stream) g_io_stream_close(stream.get(), nullptr, nullptr);
    return;
  }
  soup_server_message_set_status(message, static_cast<guint>(response.status), nullptr);
  SoupMessageHeaders* headers = soup_server_message_get_response_headers(message);
  // Appending rather than replacing lets a name such as Set-Cookie occur more than once.
  for (const auto& [name, value] : response.headers) soup_message_headers_append(headers, name.c_str(), value.c_str());
  // An answer with neither type nor body, such as a redirect or a 204, goes out with status and
  // headers alone.
  if (!response.contentType.empty() || !response.body.empty()) {
    // libsoup refuses a body without a content type.
    soup_server_message_set_response(message,
                                     response.contentType.empty() ? "application/octet-stream"
                                                                  : response.contentType.c_str(),
                                     SOUP_MEMORY_COPY, response.body.data(), response.body.size());
  }
}

}  // namespace

HttpServer::HttpServer(Handler handler, std::string serverHeader)
    : handler_(std::move(handler)), serverHeader_(std::move(serverHeader)) {}

HttpServer::~HttpServer() {
  // Held-back answers go first: their timers and signal handlers point here.
  heldBack_.clear();
  if (server_) soup_server_disconnect(server_.get());
}

// server_ is set only at the very end, so a call that throws leaves the object not listening, and
// listen can be tried again.
void HttpServer::listen(const std::string& address, std::uint16_t port) {
  if (server_) throw std::logic_error("The server is already listening");
  GRefPtr<GInetAddress> inetAddress = adoptGRef(g_inet_address_new_from_string(address.c_str()));
  if (!inetAddress) throw std::runtime_error("Not an IP address: " + address);
  GRefPtr<GSocketAddress> socketAddress = adoptGRef(g_inet_socket_address_new(inetAddress.get(), port));

  GRefPtr<SoupServer> server = adoptGRef(
      serverHeader_.empty() ? soup_server_new(nullptr, nullptr)
                            : soup_server_new("server-header", serverHeader_.c_str(), nullptr));
  // A null path registers the callback for every path. It gets a plain pointer to this object,
  // which is why the destructor disconnects the server.
  soup_server_add_handler(server.get(), nullptr, &HttpServer::onRequest, this, nullptr);
  GUniqueOutPtr<GError> error;
  if (!soup_server_listen(server.get(), socketAddress.get(), static_cast<SoupServerListenOptions>(0),
                          error.outPtr())) {
    throw std::runtime_error("Cannot listen on " + address + ":" + std::to_string(port) + ": " + error->message);
  }
  // After a request for port 0 only the socket knows the real number; the requested port is the
  // fallback when it cannot be read.
  const std::uint16_t listening = listeningPort(server.get());
  port_ = listening ? listening : port;
  server_ = std::move(server);
}

std::uint16_t listeningPort(SoupServer* server) {
  GSList* listeners = soup_server_get_listeners(server);  // the sockets stay the server's
  std::uint16_t port = 0;
  if (listeners) {
    GRefPtr<GSocketAddress> address = adoptGRef(g_socket_get_local_address(G_SOCKET(listeners->data), nullptr));
    if (address && G_IS_INET_SOCKET_ADDRESS(address.get())) {
      port = g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(address.get()));
    }
  }
  g_slist_free(listeners);
  return port;
}

void HttpServer::onRequest(SoupServer*, SoupServerMessage* message, const char*, GHashTable*, gpointer self) {
  static_cast<HttpServer*>(self)->handle(message);
}

void HttpServer::handle(SoupServerMessage* message) {
  const Request request = readRequest(message);
  Response response;
  // Turns a std::exception into an answer here, since it must not unwind through libsoup's C code.
  try {
    response = handler_(request);
  } catch (const std::exception& e) {
    response = Response::text(500, std::string("Internal error: ") + e.what() + "\n");
  }
  // A dropped connection is carried out at once, even when the response also names a delay.
  if (response.delay.count() > 0 && !response.dropConnection) {
    holdBack(message, std::move(response));
  } else {
    send(message, response);
  }
}

// Pausing keeps libsoup from sending anything when the callback returns. The timer sends the
// answer and the "finished" signal discards it; whichever comes first destroys the reply, and with
// it the other.
void HttpServer::holdBack(SoupServerMessage* message, Response response) {
  auto reply = std::make_unique<HeldBackReply>();
  reply->server = this;
  reply->message = GRefPtr<SoupServerMessage>(message);
  const auto delay = response.delay;
  reply->response = std::move(response);
  soup_server_message_pause(message);
  // Should the exchange end before the answer is due, the answer is dropped.
  // A client that hangs up is noticed only when the answer is written (the
  // server does not read a paused connection); that write then fails quietly.
  reply->finishedHandler = g_signal_connect(
      message, "finished", G_CALLBACK(+[](SoupServerMessage*, gpointer data) {
        auto* held = static_cast<HeldBackReply*>(data);
        held->server->forget(held);
      }),
      reply.get());
  reply->timer = g_timeout_add(
      static_cast<guint>(delay.count()),
      [](gpointer data) -> gboolean {
        auto* held = static_cast<HeldBackReply*>(data);
        held->timer = 0;  // this source ends by returning G_SOURCE_REMOVE
        held->server->release(held);
        return G_SOURCE_REMOVE;
      },
      reply.get());
  // Moving the unique_ptr leaves the reply at the same address, so the pointers given to both
  // callbacks stay valid.
  heldBack_.push_back(std::move(reply));
}

void HttpServer::release(HeldBackReply* reply) {
  // Keep the message alive past the reply's removal until it is unpaused.
  GRefPtr<SoupServerMessage> message = reply->message;
  const Response response = std::move(reply->response);
  // Destroys the reply, so it must not be used below. Doing this before sending also detaches the
  // "finished" handler, which would otherwise reach for a reply already being dealt with.
  forget(reply);
  send(message.get(), response);
  // Comes after send(), because unpausing lets libsoup write whatever the message holds by then.
  soup_server_message_unpause(message.get());
}

void HttpServer::releaseHeldBack() {
  // Each release takes its reply off the list.
  while (!heldBack_.empty()) release(heldBack_.front().get());
}

// Destroying the list entry cancels its timer and disconnects its handler. A pointer that is not
// in the list changes nothing.
void HttpServer::forget(HeldBackReply* reply) {
  heldBack_.remove_if([reply](const std::unique_ptr<HeldBackReply>& held) { return held.get() == reply; });
}

}  // namespace lorvane::sample

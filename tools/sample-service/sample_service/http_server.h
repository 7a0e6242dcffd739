// One HTTP server on a loopback address, the glue between libsoup and the
// plain Request/Response of http_types.h: every request is read into a
// Request and answered with what the handler returns. An answer may be held
// back (Response::delay; the server stays responsive meanwhile) or be a
// dropped connection. The sample service and the tests' page server both
// run on it. Runs on the GLib main loop of the thread that listens.
#pragma once

#include <libsoup/soup.h>

#include <cstdint>
#include <list>
#include <memory>
#include <string>

#include "platform/g_ref_ptr.h"
#include "sample_service/http_types.h"

namespace lorvane::sample {

// The port a listening server was given (the first listener's); 0 when it
// listens nowhere. Read from its sockets rather than soup_server_get_uris,
// which leaks an address per call in libsoup 3.2.
std::uint16_t listeningPort(SoupServer* server);

class HttpServer {
 public:
  // `serverHeader` is sent as the Server header ("" sends none). The handler
  // may throw: the request then gets 500 with the exception's text.
  HttpServer(Handler handler, std::string serverHeader);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Starts listening; port 0 takes any free port. Throws std::runtime_error
  // ("Cannot listen on ADDRESS:PORT: why") when the address is not an IP
  // address or cannot be bound, std::logic_error when already listening.
  void listen(const std::string& address, std::uint16_t port);
  bool listening() const { return server_ != nullptr; }
  // The port actually bound (useful after asking for port 0).
  std::uint16_t port() const { return port_; }
  // Answers held back by a delay and not sent yet.
  std::size_t heldBackCount() const { return heldBack_.size(); }
  // Sends every held-back answer now, whatever its delay: a test that holds
  // a page for as long as it needs lets it go when it is done.
  void releaseHeldBack();

 private:
  struct HeldBackReply;

  static void onRequest(SoupServer* server, SoupServerMessage* message, const char* path, GHashTable* query,
                        gpointer self);
  void handle(SoupServerMessage* message);
  void holdBack(SoupServerMessage* message, Response response);
  void release(HeldBackReply* reply);
  void forget(HeldBackReply* reply);

  Handler handler_;
  std::string serverHeader_;
  GRefPtr<SoupServer> server_;
  std::uint16_t port_ = 0;
  std::list<std::unique_ptr<HeldBackReply>> heldBack_;
};

}  // namespace lorvane::sample

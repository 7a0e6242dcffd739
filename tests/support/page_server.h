// The pages and answers of a web view test: the sample service's HTTP server
// (sample_service/http_server.h) with a route per path, answering for every
// host, so http://www.lorvane.localhost:47800/... and
// http://other.localhost:47800/... both reach it (*.localhost resolves to the
// loopback address). Every answer allows any origin, so pages of one host may
// read the answers of another, and every request but a CORS pre-flight is
// recorded.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "sample_service/http_server.h"

namespace lorvane::test {

// One request as the page server saw it.
struct PageRequest {
  std::string method;
  std::string host;  // without the port
  std::string path;
  std::string query;
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
};

// One answer of the page server.
struct PageResponse {
  unsigned status = 200;
  std::string contentType = "text/html; charset=utf-8";
  std::string body;
  // Replace the server's own headers of the same name.
  std::map<std::string, std::string> headers;
  // Held back this long before answering (the connection stays open).
  std::chrono::milliseconds delay{0};
};

class PageServer {
 public:
  using Handler = std::function<PageResponse(const PageRequest&)>;

  explicit PageServer(std::uint16_t port = 47800);
  PageServer(const PageServer&) = delete;
  PageServer& operator=(const PageServer&) = delete;

  // Answers requests for `path` on every host. Unknown paths get 404.
  void route(const std::string& path, Handler handler);
  void route(const std::string& path, PageResponse response);

  // "http://" host ":" port path
  std::string url(const std::string& host, const std::string& path) const;
  std::uint16_t port() const { return server_.port(); }

  // Every request but CORS pre-flights, in arrival order.
  const std::vector<PageRequest>& requests() const { return requests_; }
  std::size_t requestCount(const std::string& path) const;

 private:
  sample::Response answer(const sample::Request& request);

  std::map<std::string, Handler> routes_;
  std::vector<PageRequest> requests_;
  sample::HttpServer server_;  // last: it calls answer()
};

// A small HTML page: `head` goes into <head>, `body` into <body>.
std::string htmlPage(const std::string& body = {}, const std::string& head = {});

}  // namespace lorvane::test

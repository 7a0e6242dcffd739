/*
 * Serves test pages from a table of handlers keyed by the exact path. A request arrives in
 * answer(), which replies to OPTIONS at once; it records other requests, looks up their path and
 * converts the handler's PageResponse into the sample server's type, adding headers that open it
 * to other origins. The constructor already starts listening, so a path gets 404 until its route
 * has been added.
 */
#include "support/page_server.h"

#include <glib.h>

#include <algorithm>

namespace lorvane::test {
namespace {

PageRequest pageRequestOf(const sample::Request& request) {
  PageRequest page{.method = request.method,
                   .host = request.hostName,
                   .path = request.path,
                   .query = request.query,
                   .body = request.body};
  // Should a name occur more than once, the last value stays.
  for (const auto& [name, value] : request.headers) page.headers[name] = value;
  return page;
}

sample::Response preflightAnswer(const sample::Request& request) {
  // Allow everything.
  sample::Response response = sample::Response::noContent();
  response.withHeader("Access-Control-Allow-Origin", "*")
      .withHeader("Access-Control-Allow-Methods", "GET, POST, PUT, DELETE, OPTIONS");
  // Echoes the header names the page asked for, so a request with custom headers passes the
  // pre-flight without a list kept here.
  if (const std::string asked = request.header("Access-Control-Request-Headers"); !asked.empty()) {
    response.withHeader("Access-Control-Allow-Headers", asked);
  }
  return response;
}

// Header names compare without regard to case.
struct HeaderNameLess {
  bool operator()(const std::string& a, const std::string& b) const { return g_ascii_strcasecmp(a.c_str(), b.c_str()) < 0; }
};

sample::Response responseOf(const PageResponse& page) {
  std::map<std::string, std::string, HeaderNameLess> headers{
      {"Access-Control-Allow-Origin", "*"},
      {"Access-Control-Expose-Headers", "*"},
      {"Cache-Control", "no-store"},
  };
  // Thanks to HeaderNameLess, a test's "cache-control" finds the "Cache-Control" entry and
  // replaces its value instead of sending the header twice.
  for (const auto& [name, value] : page.headers) headers[name] = value;
  sample::Response response;
  response.status = static_cast<int>(page.status);
  response.contentType = page.contentType;
  response.body = page.body;
  response.headers.assign(headers.begin(), headers.end());
  response.delay = page.delay;
  return response;
}

}  // namespace

PageServer::PageServer(std::uint16_t port)
    : server_([this](const sample::Request& request) { return answer(request); }, "") {
  server_.listen("127.0.0.1", port);
}

void PageServer::route(const std::string& path, Handler handler) { routes_[path] = std::move(handler); }

void PageServer::route(const std::string& path, PageResponse response) {
  // The handler owns a copy of the response, so the caller's object need not outlive the call.
  routes_[path] = [response](const PageRequest&) { return response; };
}

std::string PageServer::url(const std::string& host, const std::string& path) const {
  return "http://" + host + ":" + std::to_string(port()) + path;
}

std::size_t PageServer::requestCount(const std::string& path) const {
  return std::count_if(requests_.begin(), requests_.end(),
                       [&](const PageRequest& request) { return request.path == path; });
}

sample::Response PageServer::answer(const sample::Request& request) {
  if (request.method == "OPTIONS") return preflightAnswer(request);
  // Recorded before the lookup, so a request that ends in 404 is counted by requestCount() too.
  requests_.push_back(pageRequestOf(request));
  const auto route = routes_.find(request.path);
  if (route == routes_.end()) {
    return responseOf(PageResponse{.status = 404, .contentType = "text/plain", .body = "not found"});
  }
  return responseOf(route->second(requests_.back()));
}

// Both texts go in unescaped, so they may contain markup and scripts.
std::string htmlPage(const std::string& body, const std::string& head) {
  return "<!doctype html>\n<html><head><meta charset=\"utf-8\"><title>test page</title>" + head +
         "</head>\n<body>" + body + "</body></html>\n";
}

}  // namespace lorvane::test

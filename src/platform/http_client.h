// A small HTTP client on the main loop (libsoup 3).
//
// Every call uses a session of its own, so nothing (connections, cookies)
// is shared between calls, and has a limit on the whole request: a peer that
// does not answer in time ends the call with a time-out error, the loop keeps
// running meanwhile. No user agent of the client's own is sent.
#pragma once

#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/task.h"

namespace lorvane {

using HttpParameters = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
  std::string method = "GET";
  // The full address; may carry a query already.
  std::string url;
  // Appended to the address's query in this order, percent-encoded.
  HttpParameters query;
  // Sent as given, in this order.
  HttpParameters headers;
  // Sent with Content-Length; its type is the "content-type" of `headers`.
  std::optional<std::string> body;
  std::chrono::milliseconds timeout{5000};
};

struct HttpResponse {
  int status = 0;
  // The reason phrase of the status line, e.g. "Internal Server Error".
  std::string statusText;
  HttpParameters headers;  // names as the peer sent them
  std::string body;

  // The first header of that name, ignoring letter case.
  std::optional<std::string> header(std::string_view name) const;
  std::string contentType() const;
  // Whether the content type says the body is JSON ("application/json" or a
  // "+json" type).
  bool isJson() const;
  // The body as JSON when its content type says so: nothing for an empty
  // body; throws HttpBodyError for a body that does not parse.
  std::optional<nlohmann::ordered_json> json() const;
  bool succeeded() const { return status >= 200 && status <= 299; }
};

// A call that failed: the answer's status was outside 200..299 (the message
// is its status text), or no answer came (the message is the transport's:
// a refused connection, a time-out). `status` is 0 without an answer.
class HttpError : public std::runtime_error {
 public:
  HttpError(const std::string& message, int status) : std::runtime_error(message), status_(status) {}
  int status() const { return status_; }

 private:
  int status_;
};

// An answer whose body cannot be read the way its content type says.
class HttpBodyError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class HttpClient {
 public:
  // Succeeds with a status of 200..299, fails with HttpError otherwise.
  static Task<HttpResponse> send(HttpRequest request);
  // Yields any answer whatever its status; fails (HttpError, status 0) only
  // when no answer came.
  static Task<HttpResponse> fetch(HttpRequest request);

  // The address with the parameters appended to its query, percent-encoded.
  static std::string withQuery(const std::string& url, const HttpParameters& query);

  // Test seam: every request goes through this HTTP proxy (a sample service
  // on a free port answers for the client's own host names that way);
  // nothing restores the system's proxy settings.
  static void setProxyForTesting(std::optional<std::string> proxyUrl);
};

}  // namespace lorvane

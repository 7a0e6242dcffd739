// The sample service's own view of one HTTP exchange: a plain request that
// the sites read and a plain response that they return. The server glue
// (sample_service.cpp) converts to and from libsoup, so the sites stay free
// of it and the second half of the service (APIs, identity providers) adds
// handlers of the same shape.
#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lorvane::sample {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct Request {
  std::string method;
  std::string hostHeader;  // as sent, e.g. "cdn.lorvane.localhost:47800"
  std::string hostName;    // lower case, without the port
  std::string port;        // the port of the Host header, "" when it names none
  std::string path;        // as sent (still percent-encoded)
  std::string query;       // raw, without the "?"; "" when there is none
  std::map<std::string, std::string> params;  // the query decoded; for a repeated name the last value
  HeaderList headers;      // names in lower case, in the order received
  std::string body;

  // The first header of that name (any case), or "".
  std::string header(std::string_view name) const;
  std::optional<std::string> param(std::string_view name) const;
  // "host:port" of another host of the service, on the port this request came to.
  std::string sameServiceAuthority(std::string_view otherHostName) const;
};

struct Response {
  int status = 200;
  std::string contentType;  // "" sends no Content-Type
  std::string body;
  HeaderList headers;
  // Held back this long before it is sent (the server stays responsive).
  std::chrono::milliseconds delay{0};
  // Close the connection without answering: what a host that is down looks like.
  bool dropConnection = false;

  Response& withHeader(std::string name, std::string value);

  static Response text(int status, std::string body);
  static Response json(const nlohmann::json& value, int status = 200);
  static Response notFound(std::string_view what);
  static Response badRequest(std::string_view why);
  static Response methodNotAllowed(std::string_view allowed);
  static Response redirect(std::string location);
  static Response noContent();
};

using Handler = std::function<Response(const Request&)>;

// "name:port" or "[v6]:port" split into a lower-case name and the port text.
std::pair<std::string, std::string> splitHostAndPort(std::string_view authority);

}  // namespace lorvane::sample

/*
 * Implements lookups on a received request, ready-made responses, and the splitting of a host from
 * its port. The lookups depend on how the request was filled in: header names already in lower
 * case, parameters already decoded. The response makers only build values; nothing is sent here.
 */
#include "sample_service/http_types.h"

#include "platform/ascii_text.h"

namespace lorvane::sample {

// Only the wanted name is lowered, so a stored name with capitals would never match.
std::string Request::header(std::string_view name) const {
  const std::string wanted = asciiLower(name);
  for (const auto& [key, value] : headers) {
    if (key == wanted) return value;
  }
  return {};
}

// Tells an absent parameter (no value) from one given as "name=" (an empty string).
std::optional<std::string> Request::param(std::string_view name) const {
  const auto found = params.find(std::string(name));
  if (found == params.end()) return std::nullopt;
  return found->second;
}

std::string Request::sameServiceAuthority(std::string_view otherHostName) const {
  std::string authority(otherHostName);
  // With port "47800" and "cdn.localhost" this gives "cdn.localhost:47800"; without a port, just
  // the name.
  if (!port.empty()) authority += ":" + port;
  return authority;
}

Response& Response::withHeader(std::string name, std::string value) {
  headers.emplace_back(std::move(name), std::move(value));
  return *this;
}

Response Response::text(int status, std::string body) {
  Response response;
  response.status = status;
  response.contentType = "text/plain; charset=utf-8";
  response.body = std::move(body);
  return response;
}

Response Response::json(const nlohmann::json& value, int status) {
  Response response;
  response.status = status;
  response.contentType = "application/json; charset=utf-8";
  // Replace rather than throw on text that is not UTF-8 (recorded bodies).
  response.body = value.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
  return response;
}

Response Response::notFound(std::string_view what) { return text(404, "Not found: " + std::string(what) + "\n"); }

Response Response::badRequest(std::string_view why) { return text(400, "Bad request: " + std::string(why) + "\n"); }

Response Response::methodNotAllowed(std::string_view allowed) {
  return text(405, "Method not allowed; use " + std::string(allowed) + "\n").withHeader("Allow", std::string(allowed));
}

Response Response::redirect(std::string location) {
  Response response;
  response.status = 302;
  response.headers.emplace_back("Location", std::move(location));
  return response;
}

Response Response::noContent() {
  Response response;
  response.status = 204;
  return response;
}

// "CDN.localhost:47800" gives "cdn.localhost" and "47800"; a name without a colon gets an empty
// port.
std::pair<std::string, std::string> splitHostAndPort(std::string_view authority) {
  // An address in brackets has colons of its own, so the port is sought only after the closing
  // one: "[::1]:8080" gives "[::1]" and "8080", brackets kept. Without a closing bracket the whole
  // text is the name.
  if (!authority.empty() && authority.front() == '[') {
    const auto close = authority.find(']');
    if (close == std::string_view::npos) return {asciiLower(authority), ""};
    std::string_view rest = authority.substr(close + 1);
    std::string port = rest.size() > 1 && rest.front() == ':' ? std::string(rest.substr(1)) : "";
    return {asciiLower(authority.substr(0, close + 1)), port};
  }
  const auto colon = authority.rfind(':');
  if (colon == std::string_view::npos) return {asciiLower(authority), ""};
  return {asciiLower(authority.substr(0, colon)), std::string(authority.substr(colon + 1))};
}

}  // namespace lorvane::sample

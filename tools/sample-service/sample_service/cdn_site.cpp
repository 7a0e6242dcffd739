/*
 * Answers GET, HEAD and OPTIONS for a content host through a single fallback handler. OPTIONS gets
 * a CORS preflight answer; GET and HEAD take a body generated on request or a file served from
 * under "cdn/", then gain the delay, a Cache-Control chosen by path and the CORS headers. Requests
 * share no state here beyond the read-only site files and the map that largeMap keeps.
 */
#include "sample_service/cdn_site.h"

#include <charconv>
#include <optional>
#include <string_view>

#include "sample_service/control_state.h"
#include "sample_service/large_map.h"

namespace lorvane::sample {
namespace {

Response preflight(const Request& request) {
  Response response = Response::noContent();
  addCorsHeaders(request, response);
  response.withHeader("Access-Control-Allow-Methods", "GET, HEAD, OPTIONS");
  const std::string asked = request.header("access-control-request-headers");
  if (!asked.empty()) response.withHeader("Access-Control-Allow-Headers", asked);
  return response.withHeader("Access-Control-Max-Age", "600");
}

// A whole number from `low` to `high`, or nothing.
std::optional<long long> numberParam(const Request& request, std::string_view name, long long low, long long high) {
  // A missing and a malformed parameter both give nothing, so a caller that must tell them apart
  // checks for presence first.
  const auto text = request.param(name);
  if (!text) return std::nullopt;
  long long value = -1;
  const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), value);
  // from_chars stops at the first character that is no digit, so "12ms" parses as 12 with `end`
  // short of the text's end and is rejected.
  if (error != std::errc() || end != text->data() + text->size() || value < low || value > high) return std::nullopt;
  return value;
}

// Carries the CORS headers so that a page of another origin can read why it was refused.
Response badRequest(const Request& request, const std::string& why) {
  Response bad = Response::badRequest(why);
  addCorsHeaders(request, bad);
  return bad;
}

// "/generated/large-map.json?bytes=N": a mind map of about N bytes, made on
// request (see large_map.h).
std::optional<Response> generated(const Request& request) {
  if (request.path != kLargeMapPath) return std::nullopt;
  const auto bytes = numberParam(request, "bytes", 1, static_cast<long long>(kMaxLargeMapBytes));
  if (!bytes) {
    return badRequest(request, "bytes must be a whole number from 1 to " + std::to_string(kMaxLargeMapBytes));
  }
  Response response;
  response.contentType = SiteFiles::contentTypeFor(".json");
  // Copies the text, because largeMap shares its string with later requests for the same size.
  response.body = *largeMap(static_cast<std::size_t>(*bytes));
  return response;
}

Response content(const SiteFiles& files, const Request& request) {
  std::chrono::milliseconds delay{0};
  // Checked before any map is made: "delay=120000" passes, while "delay=120001" or an empty value
  // gets a 400.
  if (request.param("delay")) {
    const auto value = numberParam(request, "delay", 0, ControlState::kMaxDelay.count());
    if (!value) {
      return badRequest(request, "delay must be a whole number of milliseconds from 0 to " +
                                     std::to_string(ControlState::kMaxDelay.count()));
    }
    delay = std::chrono::milliseconds(*value);
  }
  auto made = generated(request);
  // This refusal already has its CORS headers and goes out at once, without the delay.
  if (made && made->status == 400) return std::move(*made);
  // "/a/b.json" becomes "cdn/a/b.json".
  Response response = made ? std::move(*made) : files.serve("cdn/" + request.path.substr(1));
  response.delay = delay;
  if (request.path.starts_with("/static/")) {
    // The web application's code, named by its content: kept for a year, as
    // a real CDN serves it.
    response.withHeader("Cache-Control", "public, max-age=31536000, immutable");
  } else {
    // The client keeps its own cache of this content; the engine must not.
    response.withHeader("Cache-Control", "no-store");
  }
  addCorsHeaders(request, response);
  return response;
}

}  // namespace

void addCorsHeaders(const Request& request, Response& response) {
  const std::string origin = request.header("origin");
  response.withHeader("Access-Control-Allow-Origin", origin.empty() ? "*" : origin);
  // The answer differs by Origin, so a cache must not reuse one origin's copy for another.
  response.withHeader("Vary", "Origin");
}

std::shared_ptr<HostRoutes> makeCdnRoutes(std::shared_ptr<const SiteFiles> files) {
  auto routes = std::make_shared<HostRoutes>();
  // The captured shared pointer keeps the files alive as long as the handler.
  routes->fallback([files](const Request& request) {
    if (request.method == "OPTIONS") return preflight(request);
    if (request.method != "GET" && request.method != "HEAD") return Response::methodNotAllowed("GET, HEAD, OPTIONS");
    return content(*files, request);
  });
  return routes;
}

}  // namespace lorvane::sample

#include "sample_service/cdn_site.h"

#include <charconv>

#include "sample_service/control_state.h"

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

Response content(const SiteFiles& files, const Request& request) {
  std::chrono::milliseconds delay{0};
  if (const auto text = request.param("delay")) {
    long long value = -1;
    const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), value);
    if (error != std::errc() || end != text->data() + text->size() || value < 0 ||
        value > ControlState::kMaxDelay.count()) {
      Response bad = Response::badRequest("delay must be a whole number of milliseconds from 0 to " +
                                          std::to_string(ControlState::kMaxDelay.count()));
      addCorsHeaders(request, bad);
      return bad;
    }
    delay = std::chrono::milliseconds(value);
  }
  Response response = files.serve("cdn/" + request.path.substr(1));
  response.delay = delay;
  // The client keeps its own cache of this content; the engine must not.
  response.withHeader("Cache-Control", "no-store");
  addCorsHeaders(request, response);
  return response;
}

}  // namespace

void addCorsHeaders(const Request& request, Response& response) {
  const std::string origin = request.header("origin");
  response.withHeader("Access-Control-Allow-Origin", origin.empty() ? "*" : origin);
  response.withHeader("Vary", "Origin");
}

std::shared_ptr<HostRoutes> makeCdnRoutes(std::shared_ptr<const SiteFiles> files) {
  auto routes = std::make_shared<HostRoutes>();
  routes->fallback([files](const Request& request) {
    if (request.method == "OPTIONS") return preflight(request);
    if (request.method != "GET" && request.method != "HEAD") return Response::methodNotAllowed("GET, HEAD, OPTIONS");
    return content(*files, request);
  });
  return routes;
}

}  // namespace lorvane::sample

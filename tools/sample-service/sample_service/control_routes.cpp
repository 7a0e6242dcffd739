/*
 * Answers the requests that inspect and change the service while it runs. handleControl cuts the
 * prefix off the path, compares the rest with fixed names and passes what is left over to
 * handlePeerControl, with 404 as the last resort. The handlers keep nothing themselves: they read
 * and change the ControlState, RequestLog and PeerState they are given by reference. A path has to
 * satisfy isControlPath before it goes to handleControl.
 */
#include "sample_service/control_routes.h"

#include <charconv>
#include <optional>

#include "sample_service/control_parameters.h"
#include "sample_service/peer_control.h"

namespace lorvane::sample {
namespace {

using Parameters = ControlParameters;

// Brings a name to the form that Request::hostName has, lower case and without a port:
// "CDN.localhost:47800" becomes "cdn.localhost".
std::string hostNameOf(std::string_view text) { return splitHostAndPort(text).first; }

// The number must fill the whole text: "250" gives 250 ms, while "", "2s" and "1.5" give nothing.
// So do -1 and 120001, which lie just outside the range from 0 to kMaxDelay.
std::optional<std::chrono::milliseconds> parseDelay(const std::string& text) {
  long long value = -1;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  if (value < 0 || value > ControlState::kMaxDelay.count()) return std::nullopt;
  return std::chrono::milliseconds(value);
}

// Shared by /cdn and /hosts. The host name is stored as given, so the caller brings it to its bare
// form first; a missing or unknown mode changes nothing.
Response setHostMode(const std::string& hostName, const Parameters& parameters, ControlState& control) {
  const auto modeText = parameters.get("mode");
  if (!modeText) return Response::badRequest("mode is missing (up, down or error)");
  const auto mode = parseHostMode(*modeText);
  if (!mode) return Response::badRequest("mode must be up, down or error, not '" + *modeText + "'");
  control.setMode(hostName, *mode);
  return Response::json({{"host", hostName}, {"mode", toString(*mode)}});
}

Response handleRequests(const Request& request, RequestLog& log) {
  if (request.method == "GET") {
    return Response::json(log.toJson(request.param("host").value_or(""), request.param("path").value_or("")));
  }
  if (request.method == "DELETE") {
    // Counted before the log is cleared, or the answer would report 0.
    const auto cleared = log.size();
    log.clear();
    return Response::json({{"cleared", cleared}});
  }
  return Response::methodNotAllowed("GET, DELETE");
}

Response handleDelays(const Request& request, ControlState& control) {
  if (request.method == "GET") return Response::json(control.toJson()["delays"]);
  if (request.method == "DELETE") {
    control.clearDelays();
    return Response::json(control.toJson()["delays"]);
  }
  if (request.method != "POST") return Response::methodNotAllowed("GET, POST, DELETE");
  const Parameters parameters(request);
  const auto path = parameters.get("path");
  if (!path || !path->starts_with("/")) return Response::badRequest("path must be given and start with '/'");
  const auto msText = parameters.get("ms");
  // A missing ms and an unreadable one both end as no delay and get the same answer.
  const auto delay = msText ? parseDelay(*msText) : std::nullopt;
  if (!delay) {
    return Response::badRequest("ms must be a whole number of milliseconds from 0 to " +
                                std::to_string(ControlState::kMaxDelay.count()));
  }
  // Without a host the entry goes under the empty name, which delayFor falls back to for any host.
  // An ms of 0 removes the entry instead of storing it.
  control.setDelay(hostNameOf(parameters.get("host").value_or("")), *path, *delay);
  return Response::json(control.toJson()["delays"]);
}

nlohmann::json help() {
  return {
      {"GET /__control/requests[?host=NAME][&path=PREFIX]", "what the service received"},
      {"DELETE /__control/requests", "forget what the service received"},
      {"POST /__control/reset", "forget the requests, reports, log records and sign-ins; every host up, no delays, no faults"},
      {"GET /__control/state", "host modes, delays and the number of recorded requests"},
      {"GET|POST /__control/cdn?mode=up|down|error", "the CDN's mode"},
      {"POST /__control/hosts?name=HOST&mode=up|down|error", "any host's mode"},
      {"GET|POST|DELETE /__control/delays?path=/p&ms=N[&host=HOST]", "responses held back on a path"},
  };
}

}  // namespace

// After the prefix comes a slash or nothing: /__control and /__control/state match, /__controls
// does not.
bool isControlPath(std::string_view path) {
  return path.starts_with(kControlPrefix) &&
         (path.size() == kControlPrefix.size() || path[kControlPrefix.size()] == '/');
}

Response handleControl(const Request& request, ControlState& control, RequestLog& log, const std::string& cdnHostName,
                       PeerState& peers) {
  // /__control/state leaves "/state"; both /__control and /__control/ end up empty and get the
  // help. The view points into request.path, so nothing here may outlive the request. substr would
  // throw on a path shorter than the prefix.
  std::string_view action = std::string_view(request.path).substr(kControlPrefix.size());
  if (action.ends_with('/')) action.remove_suffix(1);

  if (action.empty()) {
    nlohmann::json all = help();
    all.update(peerControlHelp());
    return Response::json(all);
  }
  if (action == "/requests") return handleRequests(request, log);
  if (action == "/delays") return handleDelays(request, control);
  if (action == "/reset") {
    if (request.method != "POST") return Response::methodNotAllowed("POST");
    // Three separate stores hold what a test can leave behind, so a reset has to go through each
    // of them.
    log.clear();
    control.reset();
    peers.reset();
    return Response::json({{"reset", true}});
  }
  if (action == "/state") {
    nlohmann::json state = control.toJson();
    state["recorded"] = log.size();
    state["faults"] = peers.faults.toJson();
    state["reports"] = peers.reports.size();
    state["log_records"] = peers.logRecords.size();
    return Response::json(state);
  }
  if (action == "/cdn") {
    if (request.method == "GET") return Response::json({{"host", cdnHostName}, {"mode", toString(control.mode(cdnHostName))}});
    if (request.method != "POST") return Response::methodNotAllowed("GET, POST");
    return setHostMode(cdnHostName, Parameters(request), control);
  }
  if (action == "/hosts") {
    if (request.method != "POST") return Response::methodNotAllowed("POST");
    const Parameters parameters(request);
    const auto name = parameters.get("name");
    if (!name || name->empty()) return Response::badRequest("name of the host is missing");
    return setHostMode(hostNameOf(*name), parameters, control);
  }
  // Tried last, so the names above take precedence over the peers' actions. An empty result leads
  // to the 404 below.
  if (auto answer = handlePeerControl(action, request, Parameters(request), peers)) return std::move(*answer);
  return Response::notFound(request.path);
}

}  // namespace lorvane::sample

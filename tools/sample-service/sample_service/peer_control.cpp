/*
 * Carries out the control actions that inspect and steer the client's peers. handlePeerControl
 * picks a handler by the action, and the handler tells the methods apart and reads or changes the
 * PeerState passed in. Parameters are checked before anything is changed, so a refused request
 * leaves the state as it was. Changes to faults are answered with the resulting state, which lets
 * a caller confirm them without a second request.
 */
#include "sample_service/peer_control.h"

#include <charconv>
#include <stdexcept>

#include "sample_service/control_parameters.h"

namespace lorvane::sample {
namespace {

// Built from the fixed peerRoutes table, so it does not depend on what is switched on. "none" is
// absent from the fault lists although each route accepts it.
nlohmann::json routeList() {
  nlohmann::json list = nlohmann::json::array();
  for (const auto& route : peerRoutes()) {
    nlohmann::json faults = nlohmann::json::array();
    for (const Fault fault : route.faults) faults.push_back(toString(fault));
    // nlohmann makes an object of the braces because each inner pair starts with a text; otherwise
    // it would build an array.
    list.push_back({{"route", route.id},
                    {"method", route.method},
                    {"path", route.path},
                    {"hosts", route.hosts},
                    {"faults", std::move(faults)}});
  }
  return list;
}

nlohmann::json faultsState(const PeerState& peers) {
  return {{"active", peers.faults.toJson()}, {"routes", routeList()}};
}

// Checks the form only: "3x" and an overflowing number give nothing, but "0" and "-3" come through
// and are refused later by FaultSwitches::set.
std::optional<int> parseTimes(const std::string& text) {
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

Response handleFaults(const Request& request, const ControlParameters& parameters, PeerState& peers) {
  if (request.method == "GET") return Response::json(faultsState(peers));
  if (request.method == "DELETE") {
    // An unknown route is refused rather than ignored, so a misspelt id is noticed. Without a
    // route, the faults of all routes are cleared.
    if (const auto route = parameters.get("route")) {
      if (!findPeerRoute(*route)) return Response::badRequest("no route '" + *route + "'");
      peers.faults.clear(*route);
    } else {
      peers.faults.clearAll();
    }
    return Response::json(faultsState(peers));
  }
  if (request.method != "POST") return Response::methodNotAllowed("GET, POST, DELETE");

  const auto route = parameters.get("route");
  const auto faultText = parameters.get("fault");
  if (!route || !faultText) return Response::badRequest("route and fault are needed; GET /__control/faults lists them");
  const auto fault = parseFault(*faultText);
  if (!fault) return Response::badRequest("no fault '" + *faultText + "'; GET /__control/faults lists them");
  // Left empty when the request has no times: the fault then stays on until it is switched off or
  // replaced.
  std::optional<int> times;
  if (const auto timesText = parameters.get("times")) {
    times = parseTimes(*timesText);
    if (!times) return Response::badRequest("times must be a whole number from 1");
  }
  // set makes the checks that need the route's entry: whether it exists, whether it has this
  // fault, and whether times is at least 1. Its exception text becomes the bad-request message.
  // fault=none goes this way too and clears the route.
  try {
    peers.faults.set(*route, *fault, times);
  } catch (const std::invalid_argument& e) {
    return Response::badRequest(e.what());
  }
  return Response::json(faultsState(peers));
}

Response handleSignIns(const Request& request, const ControlParameters& parameters, PeerState& peers) {
  if (request.method == "GET") return Response::json(peers.signIns.toJson());
  if (request.method == "DELETE") {
    peers.signIns.reset();
    return Response::json(peers.signIns.toJson());
  }
  if (request.method != "POST") return Response::methodNotAllowed("GET, POST, DELETE");
  const std::string provider = parameters.get("provider").value_or("");
  const auto user = sampleUserFor(provider);
  if (!user) return Response::badRequest("provider must be dingtalk, qq, apple, facebook or google");
  // A made-up state is returned in the answer, so the caller can go on to the login API with it.
  // The default covers only a missing state; one given as an empty text is refused below.
  const std::string state = parameters.get("state").value_or(randomHex(8));
  if (state.empty()) return Response::badRequest("state must not be empty");
  const std::string decision = parameters.get("decision").value_or("allow");
  // The words must match exactly, and a missing decision counts as allow. Neither approve nor deny
  // runs for any other word.
  if (decision == "allow") {
    peers.signIns.approve(state, provider);
  } else if (decision == "deny") {
    peers.signIns.deny(state, provider);
  } else {
    return Response::badRequest("decision must be allow or deny");
  }
  // user_id is the provider's sample user and is given for a denied state too; "approved" tells
  // the two apart.
  return Response::json({{"state", state}, {"provider", provider}, {"approved", decision == "allow"},
                         {"user_id", user->userId}});
}

Response handleList(const Request& request, RecordList& list) {
  if (request.method == "GET") {
    Response response;
    response.contentType = "application/json; charset=utf-8";
    // With replace, bytes that are not valid UTF-8 come out as U+FFFD, where the default handler
    // would throw. Log entries can hold such bytes, as host, path and query are stored unchecked.
    response.body = list.toJson().dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    return response;
  }
  if (request.method == "DELETE") {
    // Read before clear, or the answer would report 0.
    const auto cleared = list.size();
    list.clear();
    return Response::json({{"cleared", cleared}});
  }
  return Response::methodNotAllowed("GET, DELETE");
}

}  // namespace

// The action keeps its leading slash and must match whole, so "/faults/" gives nothing. Reports
// and log records share handleList and differ only in the list passed.
std::optional<Response> handlePeerControl(std::string_view action, const Request& request,
                                          const ControlParameters& parameters, PeerState& peers) {
  if (action == "/faults") return handleFaults(request, parameters, peers);
  if (action == "/sign-ins") return handleSignIns(request, parameters, peers);
  if (action == "/reports") return handleList(request, peers.reports);
  if (action == "/log-records") return handleList(request, peers.logRecords);
  return std::nullopt;
}

// Written by hand, so a new action or parameter needs its line here. nlohmann::json sorts its
// keys, so the order below is not the order of the answer.
nlohmann::json peerControlHelp() {
  return {
      {"GET /__control/faults", "the peers' routes, the faults each can be switched to, and those switched on"},
      {"POST /__control/faults?route=R&fault=F[&times=N]", "switch a fault on for a route (fault=none: off)"},
      {"DELETE /__control/faults[?route=R]", "switch off one route's fault, or all"},
      {"GET|DELETE /__control/reports", "the installation reports the support API received, decrypted"},
      {"GET|DELETE /__control/log-records", "the bodies the log store received"},
      {"GET|DELETE /__control/sign-ins", "the sign-in states the providers' pages approved or denied"},
      {"POST /__control/sign-ins?provider=P[&state=S][&decision=allow|deny]", "a provider's decision without its page"},
  };
}

}  // namespace lorvane::sample

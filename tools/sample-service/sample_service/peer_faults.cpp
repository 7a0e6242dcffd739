/*
 * Lets the answers of chosen routes be broken on demand. The route table says which faults a route
 * can show; FaultSwitches checks a request against it and holds at most one fault per route.
 * withFaults takes the fault for each request and tells the route's handler, which breaks the
 * payload itself, then applies faults of the whole response to what comes back. Taking uses up a
 * limited fault, while peek and toJson only look.
 */
#include "sample_service/peer_faults.h"

#include <algorithm>
#include <array>
#include <stdexcept>
#include <utility>

namespace lorvane::sample {
namespace {

// Read in both directions, by parseFault and toString. A fault missing here could not be switched
// on by name and would print as "none". The size must match the entries: a larger one would add
// blank names that an empty text matches.
constexpr std::array<std::pair<Fault, std::string_view>, 11> kFaultNames{{
    {Fault::None, "none"},
    {Fault::Http500, "http500"},
    {Fault::Timeout, "timeout"},
    {Fault::EmptyBody, "empty"},
    {Fault::NotJson, "not_json"},
    {Fault::DataNull, "data_null"},
    {Fault::DataWrongType, "data_type"},
    {Fault::FieldWrongType, "field_type"},
    {Fault::StatusError, "status_error"},
    {Fault::TrackInfoNotBase64, "track_info_not_base64"},
    {Fault::Undecryptable, "undecryptable"},
}};

// For the log store's route this gives "http500, timeout, empty, not_json".
std::string faultList(const PeerRoute& route) {
  std::string list;
  for (const Fault fault : route.faults) list += (list.empty() ? "" : ", ") + std::string(toString(fault));
  return list;
}

}  // namespace

// Exact match: "http500" is found, "HTTP500" gives nothing.
std::optional<Fault> parseFault(std::string_view text) {
  for (const auto& [fault, name] : kFaultNames) {
    if (name == text) return fault;
  }
  return std::nullopt;
}

std::string_view toString(Fault fault) {
  for (const auto& [known, name] : kFaultNames) {
    if (known == fault) return name;
  }
  return "none";
}

// None is accepted for each route without being listed, which lets set serve as the way to switch
// a fault off.
bool PeerRoute::supports(Fault fault) const {
  return fault == Fault::None || std::find(faults.begin(), faults.end(), fault) != faults.end();
}

const std::vector<PeerRoute>& peerRoutes() {
  using enum Fault;
  // Built once, on the first call, and const from then on, so the pointers findPeerRoute hands out
  // stay valid. The path is a text for the listing, as "<user id>" shows; requests are not matched
  // against it here.
  static const std::vector<PeerRoute> routes = {
      {std::string(route_id::kPassportState), "POST", "/base/passport/v2/login/state", "API gateway",
       {Http500, Timeout, EmptyBody, NotJson, DataNull, DataWrongType, FieldWrongType, StatusError}},
      {std::string(route_id::kPassportUser), "GET", "/app/lorvane/v3/user/<user id>", "API gateway",
       {Http500, Timeout, EmptyBody, NotJson, DataNull, DataWrongType, FieldWrongType, StatusError}},
      {std::string(route_id::kClientInfo), "GET", "/api/client/info", "client-info",
       {Http500, Timeout, EmptyBody, NotJson, DataNull, DataWrongType, FieldWrongType, StatusError,
        TrackInfoNotBase64}},
      {std::string(route_id::kSupportCollections), "POST", "/base/support/v2/client/collections", "API gateway",
       {Http500, Timeout, EmptyBody, NotJson, Undecryptable}},
      {std::string(route_id::kLogStoreTrack), "POST", "/logstores/lorvane-log/track", "log store",
       {Http500, Timeout, EmptyBody, NotJson}},
      {std::string(route_id::kIdentityProviderSignIn), "GET", "the sign-in pages", "identity providers",
       {Http500, Timeout, EmptyBody}},
  };
  return routes;
}

const PeerRoute* findPeerRoute(std::string_view id) {
  for (const auto& route : peerRoutes()) {
    if (route.id == id) return &route;
  }
  return nullptr;
}

// The checks come before any change, so when this throws, the route keeps the fault it had. They
// also apply to None: times=0 is refused even when switching off.
void FaultSwitches::set(std::string_view routeId, Fault fault, std::optional<int> times) {
  const PeerRoute* route = findPeerRoute(routeId);
  if (!route) throw std::invalid_argument("no route '" + std::string(routeId) + "'; GET /__control/faults lists them");
  if (!route->supports(fault)) {
    throw std::invalid_argument("the route " + route->id + " has no fault '" + std::string(toString(fault)) +
                                "'; it has: " + faultList(*route));
  }
  if (times && *times < 1) throw std::invalid_argument("times must be a whole number from 1");
  if (fault == Fault::None) {
    clear(routeId);
  } else {
    // Replaces an earlier fault together with its remaining count; the two do not add up.
    active_[route->id] = {fault, times};
  }
}

Fault FaultSwitches::take(std::string_view routeId) {
  const auto found = active_.find(routeId);
  if (found == active_.end()) return Fault::None;
  // Copied out because erase below invalidates found.
  const Fault fault = found->second.fault;
  // With times 2, the first call lowers the count to 1 and keeps the entry, the second reaches 0
  // and erases it, and the third finds None. Without a count the left side is false and the entry
  // stays.
  if (found->second.remaining && --*found->second.remaining <= 0) active_.erase(found);
  return fault;
}

Fault FaultSwitches::peek(std::string_view routeId) const {
  const auto found = active_.find(routeId);
  return found == active_.end() ? Fault::None : found->second.fault;
}

// A null "remaining" means the fault has no limit. Routes without a fault are left out, so the
// object is empty when nothing is on.
nlohmann::json FaultSwitches::toJson() const {
  nlohmann::json active = nlohmann::json::object();
  for (const auto& [id, value] : active_) {
    active[id] = {{"fault", toString(value.fault)}, {"remaining", value.remaining ? nlohmann::json(*value.remaining)
                                                                                  : nlohmann::json(nullptr)}};
  }
  return active;
}

// The status stands both in the HTTP answer and in the body, beside a null "data".
Response errorEnvelope(int httpStatus, std::string_view message) {
  return Response::json({{"status", httpStatus}, {"message", std::string(message)}, {"data", nullptr}}, httpStatus);
}

// The returned handler owns its route id and inner handler but only refers to switches, which must
// outlive it.
Handler withFaults(FaultSwitches& switches, std::string routeId, FaultAwareHandler handler) {
  return [&switches, routeId = std::move(routeId), handler = std::move(handler)](const Request& request) {
    // Taken exactly once per request and before the handler runs, since the handler needs to know
    // it. A second take would count a limited fault down twice.
    const Fault fault = switches.take(routeId);
    // The route does its work (records, sign-ins) whatever the fault: only
    // the answer breaks.
    Response response = handler(request, fault);
    switch (fault) {
      case Fault::Http500:
        return errorEnvelope(500, "Internal Server Error (fault switched on by the control path)");
      case Fault::Timeout:
        // The answer stays whole and only comes late; max keeps a longer delay that the handler
        // set itself.
        response.delay = std::max(response.delay, kTimeoutFaultDelay);
        break;
      case Fault::EmptyBody:
        // Status and content type stay, so the client sees an otherwise normal answer without
        // content.
        response.body.clear();
        break;
      case Fault::NotJson:
        // Declared as the route declares its answers: a client that trusts
        // the content type meets a body it cannot parse.
        if (response.contentType.empty()) response.contentType = "text/html; charset=utf-8";
        response.body = "<html><body>Bad gateway: this is not JSON</body></html>\n";
        break;
      // None needs no change, and the payload faults were already applied by the handler.
      default:
        break;
    }
    return response;
  };
}

}  // namespace lorvane::sample

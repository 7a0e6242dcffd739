// Faults that tests switch on for one route of a peer (passport, user,
// client-info, support API, log store, identity providers), so that the
// client meets each kind of broken answer on purpose:
//
//   http500                 HTTP 500 with an error envelope
//   timeout                 the usual answer, held back past the client's 5-second limit
//   empty                   the usual status with an empty body
//   not_json                the usual status with a body that is not JSON
//   data_null               an envelope whose "data" is null
//   data_type               an envelope whose "data" is a text instead of an object
//   field_type              a record field of the wrong type ("user_id" or "track_info")
//   status_error            an error code in the envelope's "status", the payload still there
//   track_info_not_base64   a "track_info" text that is not Base64
//   undecryptable           an installation answer that does not decrypt
//
// A fault stays on until it is cleared, or for the next N answers when a
// count is given. The route still does its work (it keeps the report, counts
// the sign-in exchange, ...): only the answer breaks.
#pragma once

#include <nlohmann/json.hpp>

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sample_service/http_types.h"

namespace lorvane::sample {

enum class Fault {
  None,
  Http500,
  Timeout,
  EmptyBody,
  NotJson,
  DataNull,
  DataWrongType,
  FieldWrongType,
  StatusError,
  TrackInfoNotBase64,
  Undecryptable,
};

std::optional<Fault> parseFault(std::string_view text);
std::string_view toString(Fault fault);

// How long the timeout fault holds an answer back: well past the client's
// 5-second limit per request.
inline constexpr std::chrono::milliseconds kTimeoutFaultDelay{8000};

// One route of a peer that can be switched, and the faults that make sense there.
struct PeerRoute {
  std::string id;      // "passport.state"
  std::string method;  // "POST"
  std::string path;    // "/base/passport/v2/login/state"
  std::string hosts;   // which hosts serve it, for people reading the list
  std::vector<Fault> faults;

  bool supports(Fault fault) const;
};

namespace route_id {
inline constexpr std::string_view kPassportState = "passport.state";
inline constexpr std::string_view kPassportUser = "passport.user";
inline constexpr std::string_view kClientInfo = "client_info.info";
inline constexpr std::string_view kSupportCollections = "support.collections";
inline constexpr std::string_view kLogStoreTrack = "log_store.track";
inline constexpr std::string_view kIdentityProviderSignIn = "idp.sign_in";
}  // namespace route_id

// Every switchable route, in a fixed order.
const std::vector<PeerRoute>& peerRoutes();
const PeerRoute* findPeerRoute(std::string_view id);

class FaultSwitches {
 public:
  // Switches a fault on for a route; Fault::None clears it. `times` limits
  // it to the next answers. Throws std::invalid_argument with a message for
  // the tester on an unknown route or a fault the route does not support.
  void set(std::string_view routeId, Fault fault, std::optional<int> times = std::nullopt);
  void clear(std::string_view routeId) { active_.erase(std::string(routeId)); }
  void clearAll() { active_.clear(); }

  // The fault for one answer of the route, counting it down.
  Fault take(std::string_view routeId);
  Fault peek(std::string_view routeId) const;

  nlohmann::json toJson() const;

 private:
  struct Switch {
    Fault fault = Fault::None;
    std::optional<int> remaining;
  };
  std::map<std::string, Switch, std::less<>> active_;
};

// The answer body of a failed call: the gateway's envelope.
Response errorEnvelope(int httpStatus, std::string_view message);

// Wraps a route's handler: http500, timeout, empty and not_json change the
// handler's answer; the other faults are the handler's to apply (it gets the
// fault).
using FaultAwareHandler = std::function<Response(const Request&, Fault)>;
Handler withFaults(FaultSwitches& switches, std::string routeId, FaultAwareHandler handler);

}  // namespace lorvane::sample

// The control path's part for the client's peers:
//
//   GET    /__control/faults                                   the switchable routes, their faults, what is on
//   POST   /__control/faults?route=R&fault=F[&times=N]          switch a fault on (fault=none switches it off)
//   DELETE /__control/faults[?route=R]                          switch off one route's fault, or all
//   GET    /__control/reports       DELETE                      the installation reports, decrypted
//   GET    /__control/log-records   DELETE                      the bodies the log store received
//   GET    /__control/sign-ins      DELETE                      the states the providers' pages approved or denied
//   POST   /__control/sign-ins?provider=P[&state=S][&decision=allow|deny]
//                                                               a provider's decision without its page
#pragma once

#include "sample_service/http_types.h"
#include "sample_service/peer_state.h"

#include <optional>
#include <string_view>

namespace lorvane::sample {

class ControlParameters;

// The answer for a control action of the peers; nothing when the action is
// not theirs.
std::optional<Response> handlePeerControl(std::string_view action, const Request& request,
                                          const ControlParameters& parameters, PeerState& peers);

nlohmann::json peerControlHelp();

}  // namespace lorvane::sample

// The API gateway's hosts: the passport and user APIs and the support API's
// installation report. Every other path gets the gateway's 404 envelope.
#pragma once

#include "sample_service/peer_state.h"
#include "sample_service/route_table.h"

#include <memory>

namespace lorvane::sample {

std::shared_ptr<HostRoutes> makeApiGatewayRoutes(PeerState& peers);

}  // namespace lorvane::sample

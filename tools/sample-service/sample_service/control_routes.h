// The control path that tests use on any host, under /__control/:
//
//   GET    /__control/requests[?host=NAME][&path=PREFIX]  what the service received (JSON list)
//   DELETE /__control/requests                           forget it
//   POST   /__control/reset                              forget it and the peers' records; every host up,
//                                                        no delays, no faults
//   GET    /__control/state                              host modes, delays, number of records
//   GET    /__control/cdn        POST /__control/cdn?mode=up|down|error
//   POST   /__control/hosts?name=HOST&mode=up|down|error
//   GET    /__control/delays     POST /__control/delays?path=/p&ms=N[&host=HOST]   DELETE /__control/delays
//
// and the peers' faults and records (peer_control.h).
//
// Parameters come from the query or from a JSON object body. Requests on
// this path are not recorded.
#pragma once

#include "sample_service/control_state.h"
#include "sample_service/http_types.h"
#include "sample_service/peer_state.h"
#include "sample_service/request_log.h"

#include <string>
#include <string_view>

namespace lorvane::sample {

inline constexpr std::string_view kControlPrefix = "/__control";

bool isControlPath(std::string_view path);

Response handleControl(const Request& request, ControlState& control, RequestLog& log, const std::string& cdnHostName,
                       PeerState& peers);

}  // namespace lorvane::sample

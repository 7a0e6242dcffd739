// The client-info service: the attribution query of a new installation,
// answered with the installation's track info (Base64 of a JSON object).
//
//   GET /api/client/info?mt=&ct=&ot=&ov=&tz=&cc=&sw=&sh=&cl=&h=
//
// The parameters must come in that order, "h" must be the access value of
// the build, "tz" percent-encoded and every other value plain.
#pragma once

#include "sample_service/peer_faults.h"
#include "sample_service/route_table.h"

#include <memory>
#include <string>
#include <vector>

namespace lorvane::sample {

inline constexpr std::string_view kClientInfoPath = "/api/client/info";

// The track info the service hands out, before Base64.
nlohmann::ordered_json sampleTrackInfo();

// What is wrong with the raw query of an attribution call; empty when it is right.
std::vector<std::string> attributionQueryProblems(std::string_view rawQuery, std::string_view accessValue);

std::shared_ptr<HostRoutes> makeClientInfoRoutes(FaultSwitches& faults);

}  // namespace lorvane::sample

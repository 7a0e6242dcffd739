// The log service's web tracking for the client's project: every body it
// receives is kept for the control path, readable as JSON.
//
//   POST http://<project>.<endpoint>/logstores/lorvane-log/track?APIVersion=0.6.0
//   {"__topic__": ..., "__source__": ..., "__logs__": [{...texts...}]}
//
// A request to the endpoint without the project, to another log store, or
// with another API version is answered with the log service's error form
// ({"errorCode", "errorMessage"}); its body is kept too, marked refused.
#pragma once

#include "sample_service/peer_faults.h"
#include "sample_service/record_list.h"
#include "sample_service/route_table.h"

#include <memory>

namespace lorvane::sample {

inline constexpr std::string_view kLogStoreName = "lorvane-log";
inline constexpr std::string_view kLogApiVersion = "0.6.0";

// The routes of the project's host; the endpoint's own host gets
// makeLogEndpointRoutes, which knows no project.
std::shared_ptr<HostRoutes> makeLogProjectRoutes(FaultSwitches& faults, RecordList& records);
std::shared_ptr<HostRoutes> makeLogEndpointRoutes(RecordList& records);

}  // namespace lorvane::sample

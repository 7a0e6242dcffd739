// Every site the service plays, registered by host name. The one place to
// add a site: each further peer of the client (passport and user APIs,
// client-info, support API, log store, identity providers) registers its
// HostRoutes here under its host names.
#pragma once

#include "sample_service/peer_state.h"
#include "sample_service/route_table.h"
#include "sample_service/service_hosts.h"
#include "sample_service/site_files.h"

#include <memory>

namespace lorvane::sample {

// The peers keep what they learn in `peers`, which must outlive the routes.
void registerSites(RouteTable& routes, const ServiceHosts& hosts, std::shared_ptr<const SiteFiles> files,
                   PeerState& peers);

// An outside site (the community's), whose host is not the service's: its
// pages get no interception from the client.
std::shared_ptr<HostRoutes> makeCommunityRoutes(std::shared_ptr<const SiteFiles> files);

}  // namespace lorvane::sample

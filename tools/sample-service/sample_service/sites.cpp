/*
 * Connects each host name to the routes of its site. Hosts of the same kind share one set of
 * routes, while each identity provider gets its own. The file reader is shared among the sites
 * that serve files, and the peer sites work on the one PeerState, which is how the control path
 * sees what they received. A name that appears twice among the hosts makes addHost() throw.
 */
#include "sample_service/sites.h"

#include "sample_service/api_gateway_site.h"
#include "sample_service/cdn_site.h"
#include "sample_service/client_info_site.h"
#include "sample_service/identity_provider_site.h"
#include "sample_service/log_store_site.h"
#include "sample_service/web_app_site.h"

namespace lorvane::sample {

std::shared_ptr<HostRoutes> makeCommunityRoutes(std::shared_ptr<const SiteFiles> files) {
  auto routes = std::make_shared<HostRoutes>();
  // Only a fallback is set, so every path gets the same page. The lambda holds its own shared
  // pointer, which keeps the files alive as long as the routes.
  routes->fallback([files](const Request& request) {
    if (request.method != "GET" && request.method != "HEAD") return Response::methodNotAllowed("GET, HEAD");
    return files->serve("community/index.html");
  });
  return routes;
}

void registerSites(RouteTable& routes, const ServiceHosts& hosts, std::shared_ptr<const SiteFiles> files,
                   PeerState& peers) {
  const std::shared_ptr<const HostRoutes> webApp = makeWebAppRoutes(files, hosts);
  for (const auto& host : hosts.webHosts) routes.addHost(host, webApp);
  routes.addHost(hosts.cdn, makeCdnRoutes(files));
  routes.addHost(hosts.discord, makeCommunityRoutes(files));

  const std::shared_ptr<const HostRoutes> apiGateway = makeApiGatewayRoutes(peers);
  for (const auto& host : hosts.apiHosts) routes.addHost(host, apiGateway);
  routes.addHost(hosts.clientInfo, makeClientInfoRoutes(peers.faults));
  // Both log hosts write to the same record list, but only the project host is given the fault
  // switches.
  routes.addHost(hosts.logProject, makeLogProjectRoutes(peers.faults, peers.logRecords));
  routes.addHost(hosts.logEndpoint, makeLogEndpointRoutes(peers.logRecords));
  for (const auto& provider : hosts.signInProviders) {
    routes.addHost(provider.host, makeIdentityProviderRoutes(provider, hosts, peers.faults, peers.signIns));
  }
}

}  // namespace lorvane::sample

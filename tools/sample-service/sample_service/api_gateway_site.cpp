/*
 * Maps three API paths to the functions that answer them, each wrapped by withFaults, which passes
 * the handler a Fault along with the request. The handlers work on the sign-ins and reports of one
 * shared PeerState, and a request that no route takes is refused with a 404.
 */
#include "sample_service/api_gateway_site.h"

#include "sample_service/api_answers.h"
#include "sample_service/passport_api.h"
#include "sample_service/support_api.h"

namespace lorvane::sample {

// The lambdas hold peers by reference, so it must outlive the returned routes.
std::shared_ptr<HostRoutes> makeApiGatewayRoutes(PeerState& peers) {
  auto routes = std::make_shared<HostRoutes>();
  routes->exact(std::string(kLoginStatePath),
                withFaults(peers.faults, std::string(route_id::kPassportState),
                           [&peers](const Request& request, Fault fault) {
                             return answerLoginState(request, fault, peers.signIns);
                           }));
  routes->prefix(std::string(kUserInfoPathPrefix),
                 withFaults(peers.faults, std::string(route_id::kPassportUser),
                            [&peers](const Request& request, Fault fault) {
                              return answerUserInfo(request, fault, peers.signIns);
                            }));
  routes->exact(std::string(kCollectionsPath),
                withFaults(peers.faults, std::string(route_id::kSupportCollections),
                           [&peers](const Request& request, Fault fault) {
                             return answerInstallationReport(request, fault, peers.reports);
                           }));
  routes->fallback([](const Request& request) { return refuse(404, {"no API at " + request.path}); });
  return routes;
}

}  // namespace lorvane::sample

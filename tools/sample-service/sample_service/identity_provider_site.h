// The identity providers' sign-in pages. The web application opens a
// provider's page with client_id, response_type, redirect_uri and state;
// the page offers "Sign in" and "Cancel", and the choice comes back to
//
//   GET /sample-idp/decision?decision=allow|deny&redirect_uri=...&state=...
//
// which remembers the state (approved or denied) for the passport API and
// redirects (302) to redirect_uri with "state" added ("error=access_denied"
// before it when denied). redirect_uri must be an address of the service's
// web hosts; anything else is refused, as a real provider refuses an
// unregistered return address.
#pragma once

#include "sample_service/peer_faults.h"
#include "sample_service/route_table.h"
#include "sample_service/service_hosts.h"
#include "sample_service/sign_in_registry.h"

#include <memory>

namespace lorvane::sample {

inline constexpr std::string_view kSignInDecisionPath = "/sample-idp/decision";

std::shared_ptr<HostRoutes> makeIdentityProviderRoutes(const SignInProvider& provider, const ServiceHosts& hosts,
                                                       FaultSwitches& faults, SignInRegistry& signIns);

}  // namespace lorvane::sample

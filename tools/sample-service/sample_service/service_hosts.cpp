/*
 * Builds the list of host names from the build settings, cutting the port off each so that names
 * can be compared with a request's host name. Web hosts have their own development settings, while
 * the development names of the API hosts are derived from the regular ones.
 */
#include "sample_service/service_hosts.h"

#include "generated/build_settings.h"
#include "sample_service/http_types.h"

namespace lorvane::sample {
namespace {

std::string nameOf(std::string_view authority) { return splitHostAndPort(authority).first; }

// "api.localhost" becomes "devapi.localhost": the text joins the first label, with no dot between.
std::string developmentVariant(const std::string& hostName) { return "dev" + hostName; }

}  // namespace

ServiceHosts ServiceHosts::fromBuildSettings() {
  namespace s = lorvane::settings;
  ServiceHosts hosts;
  hosts.webHosts = {nameOf(s::kWebHostOverseas), nameOf(s::kWebHostMainland), nameOf(s::kWebHostOverseasDev),
                    nameOf(s::kWebHostMainlandDev)};
  hosts.cdn = nameOf(s::kCdnDomain);
  hosts.discord = nameOf(s::kDiscordDomain);
  // The providers' own sign-in pages, in the order the client sizes their windows.
  hosts.signInProviders = {
      {"dingtalk", "DingTalk", nameOf(s::kSignInHostDingTalk), "/connect/qrconnect"},
      {"qq", "QQ", nameOf(s::kSignInHostQQ), "/oauth2.0/authorize"},
      {"apple", "Apple", nameOf(s::kSignInHostApple), "/auth/authorize"},
      {"facebook", "Facebook", nameOf(s::kSignInHostFacebook), "/dialog/oauth"},
      {"google", "Google", nameOf(s::kSignInHostGoogle), "/o/oauth2/auth"},
  };
  const std::string apiOverseas = nameOf(s::kApiHostOverseas);
  const std::string apiMainland = nameOf(s::kApiHostMainland);
  hosts.apiHosts = {apiOverseas, apiMainland, developmentVariant(apiOverseas), developmentVariant(apiMainland)};
  hosts.clientInfo = nameOf(s::kClientInfoHost);
  hosts.logEndpoint = nameOf(s::kLogHost);
  // Built from the endpoint that has already lost its port, so the project's name carries none
  // either.
  hosts.logProject = std::string(kLogProjectName) + "." + hosts.logEndpoint;
  return hosts;
}

// Compares the whole name exactly, so the caller passes it without a port. The pointer leads into
// signInProviders and holds only while that vector is unchanged.
const SignInProvider* ServiceHosts::providerByHost(std::string_view hostName) const {
  for (const auto& provider : signInProviders) {
    if (provider.host == hostName) return &provider;
  }
  return nullptr;
}

}  // namespace lorvane::sample

// The host names the service answers for, taken from the build settings so
// that no host is spelled twice in the tree. Names carry no port: the
// service routes by name and answers on whatever port it listens on.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace lorvane::sample {

struct SignInProvider {
  std::string id;     // "google"
  std::string label;  // "Google"
  std::string host;   // host name, no port
  std::string path;   // the provider's sign-in page, e.g. "/o/oauth2/auth"
};

struct ServiceHosts {
  std::vector<std::string> webHosts;  // overseas, mainland and their development variants
  std::string cdn;
  std::string discord;
  std::vector<SignInProvider> signInProviders;
  // The API gateway: overseas, mainland and their development variants
  // ("dev" before the first label, as the client derives them).
  std::vector<std::string> apiHosts;
  std::string clientInfo;
  // The log service's endpoint; the client sends to "<project>.<endpoint>".
  std::string logEndpoint;
  std::string logProject;  // the project's host name, e.g. "ruvo-user-behavior.log.lorvane.localhost"

  static ServiceHosts fromBuildSettings();

  // The provider whose sign-in page this host serves, or nothing.
  const SignInProvider* providerByHost(std::string_view hostName) const;
};

// The log service project the client ships its records to.
inline constexpr std::string_view kLogProjectName = "ruvo-user-behavior";

}  // namespace lorvane::sample

// The host names the service answers for, taken from the build settings so
// that no host is spelled twice in the tree. Names carry no port: the
// service routes by name and answers on whatever port it listens on.
#pragma once

#include <string>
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

  static ServiceHosts fromBuildSettings();
};

}  // namespace lorvane::sample

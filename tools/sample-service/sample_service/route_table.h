// Which handler answers a request: first by host name (the Host header
// without its port), then by path. Each site of the service (web
// application, CDN, APIs, identity providers, ...) fills one HostRoutes and
// registers it under every host name it serves.
#pragma once

#include "sample_service/http_types.h"

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace lorvane::sample {

class HostRoutes {
 public:
  // The path exactly (no query).
  HostRoutes& exact(std::string path, Handler handler);
  // Every path that starts with the prefix; the longest matching prefix wins.
  HostRoutes& prefix(std::string pathPrefix, Handler handler);
  // Paths that nothing else matches; without one they get 404.
  HostRoutes& fallback(Handler handler);

  Response dispatch(const Request& request) const;

 private:
  std::map<std::string, Handler, std::less<>> exact_;
  std::map<std::string, Handler, std::less<>> prefixes_;
  Handler fallback_;
};

class RouteTable {
 public:
  // Registers the routes for a host name (lower case, no port). A name can be
  // registered once; a second registration is a programming error and throws.
  void addHost(std::string hostName, std::shared_ptr<const HostRoutes> routes);
  const HostRoutes* find(std::string_view hostName) const;
  std::vector<std::string> hostNames() const;

 private:
  std::map<std::string, std::shared_ptr<const HostRoutes>, std::less<>> hosts_;
};

}  // namespace lorvane::sample

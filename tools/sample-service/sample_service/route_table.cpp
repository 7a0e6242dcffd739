/*
 * Picks the handler for a request in two steps: the table finds the routes of a host, and those
 * routes try an exact path, then prefixes, then the fallback, and end in a 404. Several host names
 * can share one set of routes through the shared pointer. Registering a path or prefix again
 * replaces its handler, while registering a host again throws.
 */
#include "sample_service/route_table.h"

#include <stdexcept>

namespace lorvane::sample {

HostRoutes& HostRoutes::exact(std::string path, Handler handler) {
  exact_[std::move(path)] = std::move(handler);
  return *this;
}

HostRoutes& HostRoutes::prefix(std::string pathPrefix, Handler handler) {
  prefixes_[std::move(pathPrefix)] = std::move(handler);
  return *this;
}

HostRoutes& HostRoutes::fallback(Handler handler) {
  fallback_ = std::move(handler);
  return *this;
}

Response HostRoutes::dispatch(const Request& request) const {
  if (const auto found = exact_.find(request.path); found != exact_.end()) return found->second(request);
  // Walking backwards visits longer prefixes of the same stem first.
  for (auto it = prefixes_.rbegin(); it != prefixes_.rend(); ++it) {
    // With "/a" and "/a/b" registered, "/a/b/c" meets "/a/b" first, because a longer text sorts
    // after its own prefix.
    if (request.path.starts_with(it->first)) return it->second(request);
  }
  if (fallback_) return fallback_(request);
  return Response::notFound(request.path);
}

void RouteTable::addHost(std::string hostName, std::shared_ptr<const HostRoutes> routes) {
  if (hosts_.contains(hostName)) throw std::logic_error("Host registered twice: " + hostName);
  hosts_.emplace(std::move(hostName), std::move(routes));
}

const HostRoutes* RouteTable::find(std::string_view hostName) const {
  const auto found = hosts_.find(hostName);
  return found == hosts_.end() ? nullptr : found->second.get();
}

std::vector<std::string> RouteTable::hostNames() const {
  std::vector<std::string> names;
  for (const auto& [name, routes] : hosts_) names.push_back(name);
  return names;
}

}  // namespace lorvane::sample

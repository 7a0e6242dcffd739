// The local stand-in of the service: one HTTP server on the loopback
// interface that answers for every host of the local build, routing by the
// Host header. Runs on the GLib main loop of the thread that starts it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "sample_service/control_state.h"
#include "sample_service/http_server.h"
#include "sample_service/http_types.h"
#include "sample_service/peer_state.h"
#include "sample_service/request_log.h"
#include "sample_service/route_table.h"
#include "sample_service/service_hosts.h"

namespace lorvane::sample {

inline constexpr std::uint16_t kDefaultPort = 47800;

struct ServiceOptions {
  std::string address = "127.0.0.1";
  std::uint16_t port = kDefaultPort;  // 0 takes any free port
  std::string siteDir;                // "" takes the site folder of the source tree
  bool logRequests = false;           // one line per request on standard error
};

// The site folder of the source tree this program was built from.
std::string defaultSiteDir();

class SampleService {
 public:
  explicit SampleService(ServiceOptions options);
  ~SampleService();
  SampleService(const SampleService&) = delete;
  SampleService& operator=(const SampleService&) = delete;

  // Starts listening. Throws std::runtime_error when the site folder is
  // missing or the address cannot be bound.
  void start();
  // The port actually bound (useful after asking for port 0).
  std::uint16_t port() const { return server_.port(); }
  // "http://HOST:PORT" for a host name of the service.
  std::string baseAddress(std::string_view hostName) const;

  const ServiceHosts& hosts() const { return hosts_; }
  RouteTable& routes() { return routes_; }
  ControlState& control() { return control_; }
  RequestLog& requestLog() { return log_; }
  // What the client's peers learnt: faults switched on, sign-ins, reports, log records.
  PeerState& peers() { return peers_; }
  // Answers held back by a delay and not sent yet.
  std::size_t heldBackCount() const { return server_.heldBackCount(); }
  // Sends them now (see HttpServer::releaseHeldBack).
  void releaseHeldBack() { server_.releaseHeldBack(); }

 private:
  Response handle(const Request& request);
  Response answer(const Request& request);

  ServiceOptions options_;
  ServiceHosts hosts_;
  PeerState peers_;  // before the routes, which keep references to it
  RouteTable routes_;
  ControlState control_;
  RequestLog log_;
  HttpServer server_;  // last: it calls into everything above
};

}  // namespace lorvane::sample

/*
 * Answers every request of the HTTP server by passing it through the control path, the request
 * log, the host's mode and finally the host's routes. The constructor registers the sites, and
 * start() opens the port once the site folder is known to exist. handle() wraps answer(), so
 * exceptions become 500 answers and the optional log line shows the final outcome.
 */
#include "sample_service/sample_service.h"

#include <algorithm>
#include <stdexcept>

#include "sample_service/cdn_site.h"
#include "sample_service/control_routes.h"
#include "sample_service/site_files.h"
#include "sample_service/sites.h"

namespace lorvane::sample {

std::string defaultSiteDir() { return LORVANE_SAMPLE_SERVICE_SITE_DIR; }

SampleService::SampleService(ServiceOptions options)
    : options_(std::move(options)),
      hosts_(ServiceHosts::fromBuildSettings()),
      // A trailing space makes libsoup append its own product token.
      server_([this](const Request& request) { return handle(request); }, "lorvane-sample-service ") {
  // The default must be filled in before SiteFiles takes its copy of the folder on the next line.
  if (options_.siteDir.empty()) options_.siteDir = defaultSiteDir();
  registerSites(routes_, hosts_, std::make_shared<const SiteFiles>(options_.siteDir), peers_);
}

SampleService::~SampleService() = default;

void SampleService::start() {
  if (server_.listening()) throw std::logic_error("The sample service is already listening");
  if (!g_file_test(options_.siteDir.c_str(), G_FILE_TEST_IS_DIR)) {
    throw std::runtime_error("The site folder does not exist: " + options_.siteDir);
  }
  server_.listen(options_.address, options_.port);
}

// With port 0 in the options this gives a usable address only after start(), when the real port is
// known.
std::string SampleService::baseAddress(std::string_view hostName) const {
  return "http://" + std::string(hostName) + ":" + std::to_string(port());
}

Response SampleService::answer(const Request& request) {
  // Control requests come first, so they work on a host that is switched down and leave no trace
  // in the request log.
  if (isControlPath(request.path)) return handleControl(request, control_, log_, hosts_.cdn, peers_);
  // Recorded before the mode is looked at, so tests also see requests to hosts that are down or
  // failing.
  log_.record(request);
  switch (control_.mode(request.hostName)) {
    case HostMode::Down: {
      Response response;
      response.dropConnection = true;
      return response;
    }
    case HostMode::Error: {
      // Readable by the page (CORS), so it sees the status and not a blocked answer.
      Response response = Response::text(503, "Service unavailable: switched off by the control path\n");
      addCorsHeaders(request, response);
      return response;
    }
    case HostMode::Up:
      break;
  }
  const HostRoutes* routes = routes_.find(request.hostName);
  if (!routes) return Response::notFound("no site answers for the host '" + request.hostName + "'");
  Response response = routes->dispatch(request);
  // The longer delay wins and they are not added: a handler's 8000 ms with a control delay of 500
  // ms stays 8000 ms. Answers returned earlier, such as the 503 or the unknown host's 404, do not
  // get the control delay.
  response.delay = std::max(response.delay, control_.delayFor(request.hostName, request.path));
  return response;
}

Response SampleService::handle(const Request& request) {
  Response response;
  try {
    response = answer(request);
  } catch (const std::exception& e) {
    response = Response::text(500, std::string("Internal error: ") + e.what() + "\n");
  }
  if (options_.logRequests) {
    g_printerr("%s http://%s%s%s%s -> %s%s\n", request.method.c_str(), request.hostHeader.c_str(),
               request.path.c_str(), request.query.empty() ? "" : "?", request.query.c_str(),
               response.dropConnection ? "connection closed" : std::to_string(response.status).c_str(),
               response.delay.count() > 0 ? (" after " + std::to_string(response.delay.count()) + " ms").c_str() : "");
  }
  return response;
}

}  // namespace lorvane::sample

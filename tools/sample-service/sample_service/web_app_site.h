// The service's web application on its web hosts: the pages and their
// assets as files, plus the addresses of the other hosts as the page
// scripts must call them (on the port the page itself came from).
#pragma once

#include "sample_service/route_table.h"
#include "sample_service/service_hosts.h"
#include "sample_service/site_files.h"

#include <memory>
#include <string_view>

namespace lorvane::sample {

// The cookie the home page sets for a year when the request carries none.
inline constexpr std::string_view kVisitorCookie = "lorvane_visitor";

std::shared_ptr<HostRoutes> makeWebAppRoutes(std::shared_ptr<const SiteFiles> files, const ServiceHosts& hosts);

// The script /app/site-config.js for a request: defines window.LORVANE_SITE.
std::string siteConfigScript(const Request& request, const ServiceHosts& hosts);

}  // namespace lorvane::sample

// The service's CDN: JSON and text content and the web application's
// scripts, readable from the web hosts' pages (CORS), never cached by the
// engine, and each answer delayed by "?delay=MS" when a page asks for it.
#pragma once

#include "sample_service/route_table.h"
#include "sample_service/site_files.h"

#include <memory>
#include <string_view>

namespace lorvane::sample {

// The generated large map (see large_map.h), with "?bytes=N".
inline constexpr std::string_view kLargeMapPath = "/generated/large-map.json";

std::shared_ptr<HostRoutes> makeCdnRoutes(std::shared_ptr<const SiteFiles> files);

// Lets a page of another origin read the answer.
void addCorsHeaders(const Request& request, Response& response);

}  // namespace lorvane::sample

#include "sample_service/web_app_site.h"

#include <glib.h>

#include <regex>

#include "platform/g_ref_ptr.h"

namespace lorvane::sample {
namespace {

bool isReadMethod(const std::string& method) { return method == "GET" || method == "HEAD"; }

// Pages change while someone works on them; never let the engine keep one.
Response page(const SiteFiles& files, std::string_view file) {
  // no-cache has a stored copy checked with the service before it is used again; the configuration
  // script, which differs by request, gets the stricter no-store.
  return files.serve(file).withHeader("Cache-Control", "no-cache");
}

// `file` is a std::string and not a view because the handler keeps it after this call returns.
Handler pageHandler(std::shared_ptr<const SiteFiles> files, std::string file) {
  return [files = std::move(files), file = std::move(file)](const Request& request) {
    if (!isReadMethod(request.method)) return Response::methodNotAllowed("GET, HEAD");
    return page(*files, file);
  };
}

// An ordinary file download: the client leaves these alone.
Response installerDownload(const Request& request) {
  if (!isReadMethod(request.method)) return Response::methodNotAllowed("GET, HEAD");
  // "/files/setup-1.2.exe" passes; "/files/.setup" and "/files/a/b" get 404. The name goes between
  // quotes in a header below, so the pattern must keep excluding quotes and line breaks.
  static const std::regex kName("^/files/([A-Za-z0-9][A-Za-z0-9._-]*)$");
  std::smatch match;
  if (!std::regex_match(request.path, match, kName)) return Response::notFound(request.path);
  Response response;
  response.contentType = "application/octet-stream";
  response.body = "Lorvane sample installer: " + match[1].str() + "\n";
  return response.withHeader("Content-Disposition", "attachment; filename=\"" + match[1].str() + "\"");
}

// The web application keeps a visitor cookie for a year, as the service's
// own pages do; a client that keeps its cookies sends it back on every start.
Handler homePageHandler(std::shared_ptr<const SiteFiles> files) {
  return [files = std::move(files)](const Request& request) {
    if (!isReadMethod(request.method)) return Response::methodNotAllowed("GET, HEAD");
    Response response = page(*files, "www/app/recents.html");
    // A visitor cookie that came with the request is left as it is: no new value is set and its
    // year is not renewed.
    if (request.header("cookie").find(std::string(kVisitorCookie) + "=") == std::string::npos) {
      GUniquePtr<char> visitor(g_uuid_string_random());
      // 31536000 seconds are 365 days. HttpOnly keeps page scripts from reading the value.
      response.withHeader("Set-Cookie", std::string(kVisitorCookie) + "=" + visitor.get() +
                                            "; Max-Age=31536000; Path=/; HttpOnly; SameSite=Lax");
    }
    return response;
  };
}

}  // namespace

// Built anew for each request because the addresses depend on the host and port the request came
// in on.
std::string siteConfigScript(const Request& request, const ServiceHosts& hosts) {
  const auto address = [&request](std::string_view hostName) {
    return "http://" + request.sameServiceAuthority(hostName);
  };
  nlohmann::json signIn = nlohmann::json::array();
  for (const auto& provider : hosts.signInProviders) {
    // The path is appended with nothing between, so a provider's path must start with a slash.
    signIn.push_back({{"id", provider.id}, {"label", provider.label}, {"url", address(provider.host) + provider.path}});
  }
  // "web" repeats the Host header as received, so it matches the origin the page was loaded from;
  // only an empty header falls back to the host name.
  const nlohmann::json site = {
      {"web", "http://" + (request.hostHeader.empty() ? request.sameServiceAuthority(request.hostName) : request.hostHeader)},
      {"cdn", address(hosts.cdn)},
      {"community", address(hosts.discord) + "/invite/lorvane"},
      {"signIn", std::move(signIn)},
  };
  return "// Where this page finds the other hosts of the service (generated per request).\n"
         "window.LORVANE_SITE = " +
         site.dump(2) + ";\n";
}

std::shared_ptr<HostRoutes> makeWebAppRoutes(std::shared_ptr<const SiteFiles> files, const ServiceHosts& hosts) {
  auto routes = std::make_shared<HostRoutes>();
  const auto redirectToApp = [](const Request& request) {
    if (!isReadMethod(request.method)) return Response::methodNotAllowed("GET, HEAD");
    return Response::redirect("/app/recents");
  };
  routes->exact("/", pageHandler(files, "www/index.html"))
      .exact("/app", redirectToApp)
      .exact("/app/", redirectToApp)
      .exact("/app/recents", homePageHandler(files))
      // The web application routes its maps itself: every map's address
      // serves the same page, which opens the map.
      .prefix("/app/maps/",
              [home = homePageHandler(files)](const Request& request) {
                static const std::regex kMap("^/app/maps/[A-Za-z0-9]+$");
                if (!std::regex_match(request.path, kMap)) return Response::notFound(request.path);
                return home(request);
              })
      .exact("/app/help", pageHandler(files, "www/app/help.html"))
      .exact("/app/login", pageHandler(files, "www/app/login.html"))
      .prefix("/app/login/", pageHandler(files, "www/app/login.html"))
      .exact("/app/site-config.js",
             [hosts](const Request& request) {
               if (!isReadMethod(request.method)) return Response::methodNotAllowed("GET, HEAD");
               Response response;
               response.contentType = "application/javascript";
               response.body = siteConfigScript(request, hosts);
               return response.withHeader("Cache-Control", "no-store");
             })
      .prefix("/app/docs/",
              [files](const Request& request) {
                static const std::regex kDocument("^/app/docs/[A-Za-z0-9]+$");
                if (!std::regex_match(request.path, kDocument)) return Response::notFound(request.path);
                if (!isReadMethod(request.method)) return Response::methodNotAllowed("GET, HEAD");
                return page(*files, "www/app/docs.html");
              })
      .prefix("/assets/",
              [files](const Request& request) {
                if (!isReadMethod(request.method)) return Response::methodNotAllowed("GET, HEAD");
                return page(*files, "www/" + request.path.substr(1));
              })
      .prefix("/files/", installerDownload)
      .fallback([files](const Request& request) {
        // The site root in a language ("/en/") and the download page with or
        // without one ("/download", "/zh/download").
        static const std::regex kLanguageRoot("^/[a-zA-Z]{2}/$");
        static const std::regex kDownload("^/(?:[a-zA-Z]{2}/)?download/?$");
        if (std::regex_match(request.path, kLanguageRoot)) return pageHandler(files, "www/index.html")(request);
        if (std::regex_match(request.path, kDownload)) return pageHandler(files, "www/download.html")(request);
        return Response::notFound(request.path);
      });
  return routes;
}

}  // namespace lorvane::sample

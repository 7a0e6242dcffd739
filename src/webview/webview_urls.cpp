#include "webview/webview_urls.h"

#include <glib.h>

#include <algorithm>
#include <stdexcept>
#include <string_view>

#include "generated/build_settings.h"
#include "platform/ascii_text.h"
#include "platform/g_ref_ptr.h"
#include "platform/query_string.h"

namespace lorvane {
namespace {

// Names sort by UTF-16 code units, as the web application's own scripts do.
bool lessByCodeUnits(const std::string& a, const std::string& b) {
  GUniquePtr<gunichar2> ua(g_utf8_to_utf16(a.c_str(), -1, nullptr, nullptr, nullptr));
  GUniquePtr<gunichar2> ub(g_utf8_to_utf16(b.c_str(), -1, nullptr, nullptr, nullptr));
  if (!ua || !ub) return a < b;
  const gunichar2* pa = ua.get();
  const gunichar2* pb = ub.get();
  while (*pa && *pa == *pb) ++pa, ++pb;
  return *pa < *pb;
}

// The parts of an address as GLib reads them, with percent-encodings of
// unreserved characters decoded and the scheme in lower case.
struct UriParts {
  GUniquePtr<char> scheme, userinfo, host, path, query, fragment;
  int port = -1;
};

UriParts splitUri(const std::string& url) {
  // The parser reads up to the first NUL; an address with one in it is none,
  // rather than the address before it.
  if (url.find('\0') != std::string::npos) throw std::runtime_error("Invalid URL: it contains a NUL character");
  char *scheme = nullptr, *userinfo = nullptr, *host = nullptr, *path = nullptr, *query = nullptr,
       *fragment = nullptr;
  UriParts parts;
  GUniqueOutPtr<GError> error;
  if (!g_uri_split(url.c_str(), G_URI_FLAGS_ENCODED, &scheme, &userinfo, &host, &parts.port, &path, &query, &fragment,
                   error.outPtr())) {
    throw std::runtime_error("Invalid URL: " + url + (error ? std::string(" (") + error->message + ")" : ""));
  }
  parts.scheme.reset(scheme);
  parts.userinfo.reset(userinfo);
  parts.host.reset(host);
  parts.path.reset(path);
  parts.query.reset(query);
  parts.fragment.reset(fragment);
  return parts;
}

bool sameText(const char* a, const char* b) { return (!a && !b) || (a && b && std::string_view(a) == b); }

bool readsTheSame(const UriParts& again, const UriParts& first, const char* query) {
  return sameText(again.scheme.get(), first.scheme.get()) && sameText(again.userinfo.get(), first.userinfo.get()) &&
         sameText(again.host.get(), first.host.get()) && again.port == first.port &&
         sameText(again.path.get(), first.path.get()) && sameText(again.query.get(), query) &&
         sameText(again.fragment.get(), first.fragment.get());
}

}  // namespace

std::string normalizeUrl(const std::string& url) {
  const UriParts parts = splitUri(url);
  if (!parts.query) return url;
  auto parameters = readQuery(parts.query.get(), BadEscape::fail);
  // An empty query ("a.json?", "a.json?&") has no parameter: it is rebuilt
  // like any other, so the same resource keeps one key.
  if (parameters.size() == 1) return url;

  QueryParameters kept;
  for (auto& [name, value] : parameters) {
    if (name == "auth_key" || name == "Expires" || name == "rnd") continue;
    if (name.empty() || value.empty()) continue;
    kept.emplace_back(name, value);
  }
  std::stable_sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) { return lessByCodeUnits(a.first, b.first); });

  const std::string newQuery = writeQuery(kept, QueryEncoding::formField);

  // Scheme, authority, path and fragment as the parser read them (an
  // IPv6 host back in brackets). With every parameter gone the "?" goes too,
  // unless a fragment follows.
  const char* query = !newQuery.empty() || parts.fragment ? newQuery.c_str() : nullptr;
  GUniquePtr<char> joined(g_uri_join(G_URI_FLAGS_ENCODED, parts.scheme.get(), parts.userinfo.get(), parts.host.get(),
                                     parts.port, parts.path.get(), query, parts.fragment.get()));
  std::string result = joined.get();
  // The key must not depend on how often it was made: a text whose parts
  // read differently once written again (a first path segment that becomes
  // a scheme, a host that decodes to a "/") is no address to keep.
  if (!readsTheSame(splitUri(result), parts, query)) {
    throw std::runtime_error("Invalid URL: " + url + " (it does not read the same once written again)");
  }
  return result;
}

const std::vector<std::pair<std::string, ScreenRect>>& thirdPartyLoginPopupWindowSizes() {
  static const std::vector<std::pair<std::string, ScreenRect>> table = [] {
    const std::string scheme = std::string(settings::kServiceScheme) + "://";
    return std::vector<std::pair<std::string, ScreenRect>>{
        {scheme + std::string(settings::kSignInHostDingTalk) + "/connect/qrconnect", {400, 520}},
        {scheme + std::string(settings::kSignInHostQQ) + "/oauth2.0/authorize", {550, 740}},
        {scheme + std::string(settings::kSignInHostApple) + "/auth/authorize", {560, 720}},
        {scheme + std::string(settings::kSignInHostFacebook) + "/dialog/oauth", {1050, 680}},
        {scheme + std::string(settings::kSignInHostGoogle) + "/o/oauth2/auth", {500, 700}},
    };
  }();
  return table;
}

std::optional<ScreenRect> getWindowSizeByUrl(const std::string& url) {
  for (const auto& [prefix, size] : thirdPartyLoginPopupWindowSizes()) {
    if (url.find(prefix) != std::string::npos) return size;
  }
  return std::nullopt;
}

std::string appleSignInAuthorizeUrl() { return thirdPartyLoginPopupWindowSizes()[2].first; }

std::string hostOf(const std::string& url) {
  char* host = nullptr;
  if (!g_uri_split(url.c_str(), G_URI_FLAGS_NONE, nullptr, nullptr, &host, nullptr, nullptr, nullptr, nullptr,
                   nullptr)) {
    return "";
  }
  GUniquePtr<char> owned(host);
  return host ? asciiLower(host) : "";
}

bool isServiceHost(const std::string& host) {
  const std::string h = asciiLower(host);
  for (std::string_view domain : settings::kServiceDomains) {
    const std::string d(domain);
    if (h == d) return true;
    if (h.size() > d.size() + 1 && h.compare(h.size() - d.size(), d.size(), d) == 0 &&
        h[h.size() - d.size() - 1] == '.') {
      return true;
    }
  }
  return false;
}

bool isServicePage(const std::string& url) {
  char* scheme = nullptr;
  char* host = nullptr;
  if (!g_uri_split(url.c_str(), G_URI_FLAGS_NONE, &scheme, nullptr, &host, nullptr, nullptr, nullptr, nullptr,
                   nullptr)) {
    return false;
  }
  GUniquePtr<char> ownedScheme(scheme);
  GUniquePtr<char> ownedHost(host);
  return scheme && host && asciiLower(scheme) == settings::kServiceScheme && isServiceHost(host);
}

}  // namespace lorvane

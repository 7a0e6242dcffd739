// Address rules shared by the web view factory and its controllers.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/screen_rect.h"

namespace lorvane {

// The stable form of a request address used in the response cache key:
// volatile signing parameters dropped, the others sorted by name. An address
// with no query or a single parameter comes back unchanged. Throws
// std::runtime_error for a text that is not a URI reference.
std::string normalizeUrl(const std::string& url);

// The sign-in pop-up sizes, in table order: (address prefix, size).
const std::vector<std::pair<std::string, ScreenRect>>& thirdPartyLoginPopupWindowSizes();
// The size of the first row whose key occurs anywhere in the address.
std::optional<ScreenRect> getWindowSizeByUrl(const std::string& url);

// The Apple sign-in authorisation address (row 3 of the size table).
std::string appleSignInAuthorizeUrl();

// The host of an absolute address, lower-cased; "" when there is none.
std::string hostOf(const std::string& url);
// Whether the host is one of the service's domains or a subdomain of one,
// label by label (a host that merely contains the name does not count).
bool isServiceHost(const std::string& host);
// Whether a page at this address is the service's own, so trusted with the
// bridge's store and downloads and with devices: its scheme is the service's
// (HTTPS, or HTTP where the build has no TLS) and its host a service host.
// The same host over another scheme is what a hostile network serves in
// place of the service, so it is not trusted. The port is not judged: the
// service's domains name no port.
bool isServicePage(const std::string& url);

}  // namespace lorvane

/*
 * Plays an identity provider's sign-in in two steps. signInPage checks the return address and
 * state and shows two forms that carry them on as hidden fields; decision checks them again,
 * records the choice in the SignInRegistry and redirects to the return address. The state ties the
 * two steps together and is the key under which the outcome is recorded. A failed check ends in an
 * error page here, never in a redirect.
 */
#include "sample_service/identity_provider_site.h"

#include <glib.h>

#include <algorithm>

#include "platform/ascii_text.h"
#include "platform/g_ref_ptr.h"

namespace lorvane::sample {
namespace {

// Compared with the size in bytes: 256 pass, 257 are refused.
constexpr std::size_t kMaxStateLength = 256;

// Makes text fit for both element content and quoted attributes, as quotes are escaped along with
// angle brackets and ampersands.
std::string escapeHtml(std::string_view text) {
  const std::string copy(text);
  GUniquePtr<gchar> escaped(g_markup_escape_text(copy.c_str(), static_cast<gssize>(copy.size())));
  return escaped.get();
}

// Percent-encodes everything but unreserved characters, so "a b&c" becomes "a%20b%26c" and stays
// one query value.
std::string escapeComponent(std::string_view text) {
  const std::string copy(text);
  GUniquePtr<gchar> escaped(g_uri_escape_string(copy.c_str(), nullptr, FALSE));
  return escaped.get();
}

// "" when the return address is one of the service's web hosts, else why not.
std::string redirectProblem(const std::string& redirectUri, const ServiceHosts& hosts) {
  if (redirectUri.empty()) return "redirect_uri is missing";
  GUniqueOutPtr<GError> error;
  GRefPtr<GUri> uri = adoptGRef(g_uri_parse(redirectUri.c_str(), G_URI_FLAGS_ENCODED, error.outPtr()));
  if (!uri) return "redirect_uri is not an address: " + redirectUri;
  const std::string scheme = g_uri_get_scheme(uri.get());
  const char* host = g_uri_get_host(uri.get());
  if ((scheme != "http" && scheme != "https") || !host) return "redirect_uri must be an http(s) address";
  const std::string hostName = asciiLower(host);
  // Only the host name is compared, so port and path may be anything. The entries in webHosts must
  // be in lower case to match.
  if (std::find(hosts.webHosts.begin(), hosts.webHosts.end(), hostName) == hosts.webHosts.end()) {
    return "redirect_uri is not registered for this client: " + redirectUri;
  }
  return {};
}

std::string stateProblem(const std::string& state) {
  if (state.size() > kMaxStateLength) return "state is longer than " + std::to_string(kMaxStateLength) + " characters";
  return {};
}

// Escapes the title but inserts the content as it is, so callers escape any text they put into it.
Response page(int status, const std::string& title, const std::string& content) {
  Response response;
  response.status = status;
  response.contentType = "text/html; charset=utf-8";
  response.body = "<!doctype html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>" + escapeHtml(title) +
                  "</title>\n<style>body{font-family:sans-serif;margin:32px;text-align:center}"
                  "button{font-size:16px;padding:8px 24px;margin:8px}</style>\n</head>\n<body>\n" +
                  content + "\n</body>\n</html>\n";
  return response.withHeader("Cache-Control", "no-store");
}

Response errorPage(const SignInProvider& provider, const std::string& why) {
  return page(400, provider.label + " sign-in", "<h1>" + escapeHtml(provider.label) + "</h1>\n<p id=\"error\">" +
                                                    escapeHtml(why) + "</p>");
}

std::string hiddenField(std::string_view name, std::string_view value) {
  return "<input type=\"hidden\" name=\"" + std::string(name) + "\" value=\"" + escapeHtml(value) + "\">";
}

// One button that sends the choice, with the sign-in's fields, to the decision path.
std::string decisionForm(const std::string& fields, std::string_view choice, std::string_view id,
                         std::string_view label) {
  // The fields and label go in as finished markup. Because the form uses GET, the hidden fields
  // arrive as query parameters, which is where decision reads them.
  return "<form method=\"get\" action=\"" + std::string(kSignInDecisionPath) + "\">" + fields +
         hiddenField("decision", choice) + "<button type=\"submit\" id=\"" + std::string(id) + "\">" +
         std::string(label) + "</button></form>\n";
}

Response signInPage(const Request& request, const SignInProvider& provider, const ServiceHosts& hosts) {
  if (request.method != "GET" && request.method != "HEAD") return Response::methodNotAllowed("GET, HEAD");
  const std::string redirectUri = request.param("redirect_uri").value_or("");
  std::string state = request.param("state").value_or("");
  // The return address is checked before anything is shown, so a bad one yields no buttons to
  // press.
  if (auto problem = redirectProblem(redirectUri, hosts); !problem.empty()) return errorPage(provider, problem);
  if (auto problem = stateProblem(state); !problem.empty()) return errorPage(provider, problem);
  // The decision step refuses an empty state, so a sign-in that came without one gets a random one
  // here.
  if (state.empty()) state = randomHex(8);

  const auto user = sampleUserFor(provider.id);
  const std::string fields = hiddenField("client_id", request.param("client_id").value_or("")) +
                             hiddenField("redirect_uri", redirectUri) + hiddenField("state", state);
  const std::string form = decisionForm(fields, "allow", "sign-in", "Sign in") +
                           decisionForm(fields, "deny", "cancel", "Cancel");
  // Falls back to the provider's label when there is no sample user for it.
  return page(200, "Sign in with " + provider.label,
              "<h1>" + escapeHtml(provider.label) + "</h1>\n<p>Lorvane asks to sign you in as <strong id=\"user\">" +
                  escapeHtml(user ? user->nickname : provider.label) + "</strong>.</p>\n" + form);
}

// Repeats the checks of the sign-in page, since this path can be requested directly with any
// parameters.
Response decision(const Request& request, const SignInProvider& provider, const ServiceHosts& hosts,
                  SignInRegistry& signIns) {
  if (request.method != "GET") return Response::methodNotAllowed("GET");
  const std::string redirectUri = request.param("redirect_uri").value_or("");
  const std::string state = request.param("state").value_or("");
  const std::string choice = request.param("decision").value_or("");
  if (auto problem = redirectProblem(redirectUri, hosts); !problem.empty()) return errorPage(provider, problem);
  if (state.empty()) return errorPage(provider, "state is missing");
  if (auto problem = stateProblem(state); !problem.empty()) return errorPage(provider, problem);
  if (choice != "allow" && choice != "deny") return errorPage(provider, "decision must be allow or deny");

  std::string location = redirectUri + (redirectUri.find('?') == std::string::npos ? "?" : "&");
  // The outcome is recorded before the redirect is returned, so it is already there when the
  // browser reaches the return address. An approval adds nothing to that address but the state.
  if (choice == "allow") {
    signIns.approve(state, provider.id);
  } else {
    signIns.deny(state, provider.id);
    location += "error=access_denied&";
  }
  location += "state=" + escapeComponent(state);
  return Response::redirect(std::move(location)).withHeader("Cache-Control", "no-store");
}

}  // namespace

// The handlers copy the provider and hosts but refer to signIns, which must outlive the returned
// routes. Only the sign-in page is wrapped in withFaults; the decision path is registered without
// it.
std::shared_ptr<HostRoutes> makeIdentityProviderRoutes(const SignInProvider& provider, const ServiceHosts& hosts,
                                                       FaultSwitches& faults, SignInRegistry& signIns) {
  auto routes = std::make_shared<HostRoutes>();
  routes->exact(provider.path, withFaults(faults, std::string(route_id::kIdentityProviderSignIn),
                                          [provider, hosts](const Request& request, Fault) {
                                            return signInPage(request, provider, hosts);
                                          }));
  routes->exact(std::string(kSignInDecisionPath), [provider, hosts, &signIns](const Request& request) {
    return decision(request, provider, hosts, signIns);
  });
  return routes;
}

}  // namespace lorvane::sample

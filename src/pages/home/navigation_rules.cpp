/*
 * Sorts an address by its host, path and query alone. The pop-up rules are asked before the
 * sign-in rule, so an address that fits both opens in a pop-up.
 */
#include "pages/home/navigation_rules.h"

#include <glib.h>

#include <map>

#include "generated/build_settings.h"
#include "platform/g_ref_ptr.h"
#include "platform/query_string.h"

namespace lorvane {
namespace {

// Matches anywhere in the text unless the pattern itself is anchored.
bool search(const char* pattern, const std::string& text) {
  return g_regex_match_simple(pattern, text.c_str(), G_REGEX_DEFAULT, G_REGEX_MATCH_DEFAULT);
}

std::string lookup(const std::map<std::string, std::string>& parameters, const char* name) {
  auto it = parameters.find(name);
  return it == parameters.end() ? "" : it->second;
}

}  // namespace

bool isDocumentAnalysisPage(const std::string& path, const std::string& query) {
  if (!search("/app/docs/([a-zA-Z0-9]+)", path)) return false;
  const auto parameters = readQuery(query, BadEscape::dropPair);
  // The type alone is not enough: "gfAiType=analysis" fails, while the same with "&a=1" passes.
  if (parameters.size() < 2) return false;
  const std::string type = lookup(parameters, "gfAiType");
  return type == "analysis" || type == "imgAnalysis";
}

// Not anchored, so "/download", "/fr/download" and "/x/downloads" all match.
bool isDownloadPage(const std::string& path) { return search("/(?:[a-zA-Z]{2}/)?download", path); }

// "/" and "/de/" match; "/de" without its closing slash does not.
bool isSiteRoot(const std::string& path) { return path == "/" || search("^/(?:[a-zA-Z]{2})?/$", path); }

NavigationRuleOutcome decideNavigation(const std::optional<std::string>& url) {
  std::string host, path, query;
  if (url) {
    char *rawHost = nullptr, *rawPath = nullptr, *rawQuery = nullptr;
    // If the address is absent or cannot be split, all three parts stay empty and the outcome is
    // none.
    if (g_uri_split(url->c_str(), G_URI_FLAGS_ENCODED, nullptr, nullptr, &rawHost, nullptr, &rawPath, &rawQuery,
                    nullptr, nullptr)) {
      GUniquePtr<char> h(rawHost), p(rawPath), q(rawQuery);
      host = rawHost ? rawHost : "";
      path = rawPath ? rawPath : "";
      query = rawQuery ? rawQuery : "";
    }
  }
  const bool openInWindow = isDocumentAnalysisPage(path, query) || isDownloadPage(path) || isSiteRoot(path);
  if (host.find(settings::kDiscordDomain) != std::string::npos || openInWindow) {
    return {NavigationRuleOutcome::Kind::openInPopup, ""};
  }
  const auto parameters = readQuery(query, BadEscape::dropPair);
  const std::string state = lookup(parameters, "state");
  // A state without "action=login" is no sign-in.
  if (state.empty() || lookup(parameters, "action") != "login") return {};
  return {NavigationRuleOutcome::Kind::signInReturn, state};
}

}  // namespace lorvane

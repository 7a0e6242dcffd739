// Request interception: how long each content request of the page may run,
// and the offline response cache behind it. The cache is never asked before
// the network: a stored response only answers a request that has failed.
#include <cstdint>
#include <string>
#include <string_view>

#include "generated/build_settings.h"
#include "helpers/http_cache_helper.h"
#include "helpers/logger_helper.h"
#include "pages/home/controller.h"

namespace lorvane {
namespace {

bool contains(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

// The page holds the request until this answer arrives, so it does plain
// substring tests and nothing else. The first matching row wins.
std::int64_t requestTimeoutMs(const std::string& url) {
  if (contains(url, ".txt?")) return 25000;  // release notes and other large texts
  if (contains(url, "base/passport/v2/captchas")) return 15000;
  for (std::string_view domain : settings::kShortTimeoutDomains) {
    if (contains(url, domain)) return 2000;  // account and API services answer fast or not at all
  }
  return 8000;
}

std::string textOrNull(const std::optional<std::string>& value) { return value ? *value : "null"; }

}  // namespace

std::optional<WebViewInterceptResponse> HomePageController::onWebViewInterceptRequest(
    const std::optional<WebViewInterceptRequest>& request) {
  if (!request) return std::nullopt;
  logger().w("onWebViewInterceptRequest: " + textOrNull(request->type) + " : " + textOrNull(request->initiator) +
             " => " + request->url);
  const std::string type = request->type.value_or("");

  if (type == "onRequest") {
    WebViewInterceptResponse reply;
    reply.timeout = requestTimeoutMs(request->url);
    return reply;
  }

  if (type == "onResponse") {
    if (request->cacheable()) {
      std::string body = request->responseText();
      if (!body.empty()) {
        // The store does its work inside the call; a failing write surfaces
        // through the uncaught-async-error hook and never reaches the page.
        Task<std::int64_t> write = HttpCacheHelper::put(
            HttpCacheModel(request->method, request->url, request->userId(), std::move(body), request->contentType()));
        (void)write;
      }
    }
    return std::nullopt;
  }

  if (type == "onError") {
    const auto stored = HttpCacheHelper::get(HttpCacheModel(request->method, request->url, request->userId()));
    if (!stored) return std::nullopt;
    WebViewInterceptResponse reply;
    reply.response = stored->body;
    reply.contentType = stored->contentType;
    return reply;
  }

  return std::nullopt;
}

}  // namespace lorvane

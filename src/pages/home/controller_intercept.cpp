// Request interception: how long each content request of the page may run,
// and the offline response cache behind it. The cache is never asked before
// the network: a stored response only answers a request that has failed.
#include <cstddef>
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

// A write that fails is said once (the controller's notice) and reaches the
// uncaught-async-error hook the first time; later ones are tried quietly.
Task<void> storeResponse(HomePageController* controller, std::weak_ptr<void> alive,
                         Task<std::optional<std::int64_t>> put) {
  try {
    co_await put;
  } catch (const std::exception& e) {
    if (alive.expired()) throw;
    const bool first = controller->storeCannotWrite.get().empty();
    controller->onStoreWriteFailed(e.what());
    if (first) throw;
  }
}

}  // namespace

Task<std::optional<WebViewInterceptResponse>> HomePageController::onWebViewInterceptRequest(
    std::optional<WebViewInterceptRequest> request) {
  if (!request) co_return std::nullopt;
  logger().w("onWebViewInterceptRequest: " + textOrNull(request->type) + " : " + textOrNull(request->initiator) +
             " => " + request->url);
  const std::string type = request->type.value_or("");

  if (type == "onRequest") {
    WebViewInterceptResponse reply;
    reply.timeout = requestTimeoutMs(request->url);
    co_return reply;
  }

  if (type == "onResponse") {
    // The store takes the record at once (writes are ordered however long
    // they take) and is not awaited: a failing write surfaces through the
    // uncaught-async-error hook and never reaches the page. A body is moved,
    // never copied, and a parsed JSON body goes to the store as it is, which
    // writes its text where its size allows.
    if (request->cacheable()) {
      HttpCacheModel record(request->method, request->url, request->userId(), "", request->contentType());
      if (request->response.is_object()) {
        detach(storeResponse(this, lifetime_, HttpCacheHelper::put(std::move(record), std::move(request->response))));
      } else if (std::string body = std::move(*request).responseText(); !body.empty()) {
        record.body = std::move(body);
        detach(storeResponse(this, lifetime_, HttpCacheHelper::put(std::move(record))));
      }
    }
    co_return std::nullopt;
  }

  if (type == "onError") {
    Task<std::optional<HttpCacheModel>> looking =
        HttpCacheHelper::lookup(HttpCacheModel(request->method, request->url, request->userId()));
    auto stored = co_await looking;
    if (!stored) co_return std::nullopt;
    WebViewInterceptResponse reply;
    reply.response = std::move(stored->body);
    reply.contentType = std::move(stored->contentType);
    co_return reply;
  }

  co_return std::nullopt;
}

}  // namespace lorvane

// The page holds each content request until the native side has answered its
// "onRequest" report, so that answer sits on the path of every request. This
// measures it: the controller's decision alone, and the whole native turn
// from the page's argument list (address normalised, report read, reply
// serialised) that the bridge adds around it. The cache store stays closed:
// a lookup or write on this path would throw and fail the run.
#include <benchmark/benchmark.h>

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "pages/home/controller.h"
#include "webview/webview_urls.h"

namespace {

using lorvane::HomePageController;
using lorvane::WebViewInterceptRequest;
using nlohmann::json;

// One address per row of the time-out table, as the web application sends them.
const std::vector<std::string>& addresses() {
  static const std::vector<std::string> list = {
      "https://cdn.lorvane.localhost:47800/app/static/release-notes.txt?v=1.0.0&lang=en",
      "https://cdn.lorvane.localhost:47800/base/passport/v2/captchas?scene=login&rnd=0.4417",
      "https://cdn.lorvane.localhost:47800/proxy/account.lorvane.localhost/api/v1/profile",
      "https://cdn.lorvane.localhost:47800/api/v3/mindmap/documents/0000012345/content?page=3&lang=en&rnd=0.912&auth_key=1700000000-0-0-abc",
  };
  return list;
}

json pageMessage(const std::string& url) {
  return {{"initiator", "fetch"},
          {"type", "onRequest"},
          {"method", "GET"},
          {"url", url},
          {"headers", {{"request", {{"authorization", "t0k3n,42,1700000000"}, {"x-client", "web"}}}}}};
}

void controllerDecision(benchmark::State& state) {
  HomePageController controller;
  // Held as the bridge holds them, so that the call copies nothing.
  std::vector<std::optional<WebViewInterceptRequest>> reports;
  for (const auto& url : addresses()) {
    json message = pageMessage(url);
    message["url"] = lorvane::normalizeUrl(url);
    reports.push_back(WebViewInterceptRequest::fromJson(message));
  }
  std::size_t next = 0;
  for (auto _ : state) {
    auto reply = controller.onWebViewInterceptRequest(reports[next++ % reports.size()]).result();
    if (!reply || !reply->timeout) state.SkipWithError("no time-out");
    benchmark::DoNotOptimize(reply);
  }
}

void wholeNativeTurn(benchmark::State& state) {
  HomePageController controller;
  std::vector<json> arguments;
  for (const auto& url : addresses()) arguments.push_back(json::array({pageMessage(url)}));
  std::size_t next = 0;
  for (auto _ : state) {
    // What the bridge handler does around the decision.
    json message = arguments[next++ % arguments.size()][0];
    message["url"] = lorvane::normalizeUrl(message["url"].get<std::string>());
    auto reply = controller.onWebViewInterceptRequest(WebViewInterceptRequest::fromJson(std::move(message))).result();
    std::string text = std::move(*reply).toJson().dump();
    benchmark::DoNotOptimize(text);
  }
}

}  // namespace

BENCHMARK(controllerDecision)->Unit(benchmark::kNanosecond);
BENCHMARK(wholeNativeTurn)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();

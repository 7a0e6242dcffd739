// Placeholder: the cache policy lands with its own change.
#include "pages/home/controller.h"

namespace lorvane {

std::optional<WebViewInterceptResponse> HomePageController::onWebViewInterceptRequest(
    const std::optional<WebViewInterceptRequest>&) {
  return std::nullopt;
}

}  // namespace lorvane

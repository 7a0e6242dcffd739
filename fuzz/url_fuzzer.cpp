// Request addresses as the page reports them: normalising fails only with
// the plain error for a text that is not an address, normalising twice
// changes nothing, and the host checks never fail.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "fuzz/fuzz_input.h"
#include "webview/webview_urls.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string url(reinterpret_cast<const char*>(data), size);
  const bool serviceHost = lorvane::isServiceHost(lorvane::hostOf(url));
  // A service page is never trusted on less than its host.
  if (lorvane::isServicePage(url) && !serviceHost) __builtin_trap();
  (void)lorvane::getWindowSizeByUrl(url);
  std::string normal;
  try {
    normal = lorvane::normalizeUrl(url);
  } catch (const std::runtime_error&) {
    return 0;
  }
  LORVANE_FUZZ_REQUIRE(lorvane::normalizeUrl(normal) == normal);
  return 0;
}

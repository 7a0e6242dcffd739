// What a page posts on its bridge, read the way the bridge and its handlers
// read it: the argument list's JSON text (nesting past the bridge's bound is
// refused as it is read; the bridge's reader must take, refuse and make
// exactly what the library's strict parser does), then the content-request report with its
// address normalised and the values the cache policy derives from it, the
// download request with its Base64 data, and a localStorage entry. Each
// reader fails only with the error that names the broken rule.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "fuzz/fuzz_input.h"
#include "platform/json_reader.h"
#include "webview/bridge_arguments.h"
#include "webview/webview_urls.h"
#include "models/webview_hook_models.h"
#include "platform/base64.h"
#include "platform/mime_types.h"

namespace {

using nlohmann::json;
using namespace lorvane;

void readInterceptReport(json message) {
  auto url = message.find("url");
  if (url == message.end() || !url->is_string()) return;
  try {
    *url = normalizeUrl(url->get<std::string>());
  } catch (const std::runtime_error&) {
    return;  // answered as an error
  }
  try {
    WebViewInterceptRequest request = WebViewInterceptRequest::fromJson(std::move(message));
    (void)request.userId();
    (void)request.cacheable();
    (void)request.contentType();
    const std::string text = std::move(request).responseText();
    (void)text;
  } catch (const std::runtime_error&) {
  }
}

void readDownloadRequest(const json& message) {
  try {
    const auto request = WebViewHookDownloadRequest::fromJson(message);
    if (!request.base64) return;
    const auto bytes = decodeBase64(*request.base64);
    if (!bytes) return;
    const auto mimeType = request.mimeType ? request.mimeType : detectMimeType(*bytes, request.filename.value_or(""));
    (void)extensionForMimeType(mimeType.value_or(""));
  } catch (const std::runtime_error&) {
  }
}

void readLocalStorageItem(const json& message) {
  try {
    const auto item = WebViewHookLocalStorageItem::fromJson(message);
    (void)item.toJson().dump();
  } catch (const std::runtime_error&) {
  }
}

// The bridge's reader against the library's, without the bridge's bound on
// nesting (an input of the fuzzer's length cannot nest deep enough to hurt).
void readAsTheLibrary(std::string_view text) {
  const std::optional<json> read = readJson(text, 1 << 20);
  const json library = json::parse(text.begin(), text.end(), nullptr, false);
  if (read.has_value() == library.is_discarded()) __builtin_trap();
  if (read && (read->dump() != library.dump() || *read != library)) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  readAsTheLibrary(text);
  const json arguments = parseBridgeArguments(text);
  if (!arguments.is_array() || arguments.empty()) return 0;
  const json& first = arguments[0];
  if (first.is_object()) readInterceptReport(first);
  readDownloadRequest(first);
  readLocalStorageItem(first);
  return 0;
}

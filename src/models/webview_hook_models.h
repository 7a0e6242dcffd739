// The JSON messages that cross the page bridge.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace lorvane {

// One localStorage entry. Read natively, a missing or null "value" is "".
struct WebViewHookLocalStorageItem {
  std::string key;
  std::string value;

  // Throws std::runtime_error unless `json` is an object with a text "key".
  static WebViewHookLocalStorageItem fromJson(const nlohmann::json& json);
  nlohmann::ordered_json toJson() const;  // "key", then "value"
};

// A blob the page is asked to read, and later the same request with the
// blob's bytes in "base64".
struct WebViewHookDownloadRequest {
  std::optional<std::string> filename;
  std::string url;
  std::optional<std::string> mimeType;
  std::optional<std::string> base64;

  // Throws std::runtime_error when "url" is not a text or another field is
  // neither a text nor null.
  static WebViewHookDownloadRequest fromJson(const nlohmann::json& json);
  nlohmann::ordered_json toJson() const;  // all four keys, nulls included
};

// One report of the page's content request ("onRequest", "onResponse",
// "onError").
struct WebViewInterceptRequest {
  std::optional<std::string> type;
  std::optional<std::string> initiator;
  std::string method;
  std::string url;
  nlohmann::json requestHeaders = nlohmann::json::object();
  std::optional<nlohmann::json> responseHeaders;  // an object when present
  std::optional<std::int64_t> status;             // only an integer counts
  nlohmann::json response;                        // any JSON value; null when absent

  // Throws std::runtime_error naming the broken rule. The second form moves
  // the response out of `json` instead of copying it (it may be large).
  static WebViewInterceptRequest fromJson(const nlohmann::json& json);
  static WebViewInterceptRequest fromJson(nlohmann::json&& json);

  // Values the cache policy derives from the report.
  std::string authorization() const;
  std::int64_t userId() const;
  std::string contentType() const;
  std::string responseText() const&;
  std::string responseText() &&;  // moves a text response out
  bool isJson() const;
  bool isPlainText() const;
  bool cacheable() const;
};

// The native side's reply to a report.
struct WebViewInterceptResponse {
  std::optional<nlohmann::json> response;
  std::optional<std::string> contentType;
  std::optional<std::int64_t> timeout;

  // "response" when present, "content_type" when not empty, "timeout" when
  // greater than 10; nothing else. The second form moves a text response.
  nlohmann::ordered_json toJson() const&;
  nlohmann::ordered_json toJson() &&;
};

}  // namespace lorvane

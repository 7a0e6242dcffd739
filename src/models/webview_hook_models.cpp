/*
 * Checks the JSON messages that arrive from the page and builds the ones that go back. Each
 * fromJson validates its message and throws std::runtime_error on a broken rule, so the methods
 * can rely on the field types. For an intercepted request, cacheable rests on isJson and
 * isPlainText, which combine the response headers' content type with the kind of body received;
 * userId is parsed from the authorization header. Overloads for expiring objects move large bodies
 * instead of copying them.
 */
#include "models/webview_hook_models.h"

#include <charconv>
#include <stdexcept>

#include "platform/ascii_text.h"

namespace lorvane {
namespace {

using nlohmann::json;

std::optional<std::string> optionalText(const json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return std::nullopt;
  if (!it->is_string()) throw std::runtime_error(std::string("\"") + key + "\" is not a text");
  return it->get<std::string>();
}

// A header value as text, whatever JSON type the page sent.
std::string headerText(const json& headers, const char* key) {
  // The headers come from the page, so a wrong shape counts as an absent header instead of
  // throwing.
  if (!headers.is_object()) return "";
  auto it = headers.find(key);
  if (it == headers.end() || it->is_null()) return "";
  if (it->is_string()) return it->get<std::string>();
  // Numbers and other types become their JSON text, so 42 gives "42"; strings return earlier
  // because dump would put quotes around them.
  return it->dump();
}

}  // namespace

WebViewHookLocalStorageItem WebViewHookLocalStorageItem::fromJson(const json& j) {
  if (!j.is_object()) throw std::runtime_error("localStorage item is not an object");
  auto key = j.find("key");
  if (key == j.end() || !key->is_string()) throw std::runtime_error("localStorage item has no text \"key\"");
  WebViewHookLocalStorageItem item{key->get<std::string>(), ""};
  auto value = j.find("value");
  // A stored true becomes "true" and an object its compact JSON, while a text is taken as it is,
  // without added quotes.
  if (value != j.end() && !value->is_null()) item.value = value->is_string() ? value->get<std::string>() : value->dump();
  return item;
}

nlohmann::ordered_json WebViewHookLocalStorageItem::toJson() const {
  nlohmann::ordered_json j;
  j["key"] = key;
  j["value"] = value;
  return j;
}

WebViewHookDownloadRequest WebViewHookDownloadRequest::fromJson(const json& j) {
  if (!j.is_object()) throw std::runtime_error("download request is not an object");
  auto url = j.find("url");
  if (url == j.end() || !url->is_string()) throw std::runtime_error("\"url\" is not a text");
  // The values must follow the member declaration order; three of them share one type, so a swap
  // would still compile.
  return {optionalText(j, "filename"), url->get<std::string>(), optionalText(j, "mimeType"), optionalText(j, "base64")};
}

nlohmann::ordered_json WebViewHookDownloadRequest::toJson() const {
  nlohmann::ordered_json j;
  j["filename"] = filename ? nlohmann::ordered_json(*filename) : nullptr;
  j["url"] = url;
  j["mimeType"] = mimeType ? nlohmann::ordered_json(*mimeType) : nullptr;
  j["base64"] = base64 ? nlohmann::ordered_json(*base64) : nullptr;
  return j;
}

// Parses a private copy, so the moving overload can empty it while the caller's value stays
// intact.
WebViewInterceptRequest WebViewInterceptRequest::fromJson(const json& j) { return fromJson(json(j)); }

WebViewInterceptRequest WebViewInterceptRequest::fromJson(json&& j) {
  if (!j.is_object()) throw std::runtime_error("message is not an object");
  WebViewInterceptRequest r;
  auto url = j.find("url");
  if (url == j.end() || !url->is_string()) throw std::runtime_error("\"url\" is not a text");
  r.url = url->get<std::string>();
  auto method = j.find("method");
  if (method == j.end() || !method->is_string()) throw std::runtime_error("\"method\" is not a text");
  r.method = method->get<std::string>();
  auto headers = j.find("headers");
  if (headers == j.end() || !headers->is_object()) throw std::runtime_error("\"headers\" is not an object");
  // Missing or null request headers leave the default empty object; another non-object type
  // throws.
  if (auto request = headers->find("request"); request != headers->end() && !request->is_null()) {
    if (!request->is_object()) throw std::runtime_error("\"headers.request\" is not an object");
    r.requestHeaders = *request;
  }
  // Missing or null response headers stay absent, which makes contentType return "" and so rules
  // out caching.
  if (auto response = headers->find("response"); response != headers->end() && !response->is_null()) {
    if (!response->is_object()) throw std::runtime_error("\"headers.response\" is not an object");
    r.responseHeaders = *response;
  }
  r.type = optionalText(j, "type");
  r.initiator = optionalText(j, "initiator");
  (void)optionalText(j, "message");  // checked, not kept
  // Unlike the fields above, a wrong type is ignored here: "200" as text leaves status empty, and
  // the report is then not cacheable.
  if (auto status = j.find("status"); status != j.end() && status->is_number_integer()) {
    r.status = status->get<std::int64_t>();
  }
  // Comes last because it empties the "response" value inside j.
  if (auto response = j.find("response"); response != j.end()) r.response = std::move(*response);
  return r;
}

std::string WebViewInterceptRequest::authorization() const { return headerText(requestHeaders, "authorization"); }

// Takes the field between the first and second comma of the authorization value; whatever cannot
// be read as a number gives 0, the value for nobody signed in.
std::int64_t WebViewInterceptRequest::userId() const {
  const std::string auth = authorization();
  if (auth.empty()) return 0;
  const auto firstComma = auth.find(',');
  if (firstComma == std::string::npos) return 0;
  const auto secondComma = auth.find(',', firstComma + 1);
  // For "abc,42,web" the commas are at 3 and 6, so substr(4, 2) gives "42"; without a second comma
  // the field runs to the end.
  const std::string field = auth.substr(firstComma + 1, secondComma == std::string::npos
                                                           ? std::string::npos
                                                           : secondComma - firstComma - 1);
  if (field.empty()) return 0;
  // Plain decimal digits with an optional sign, nothing else.
  const char* begin = field.data();
  const char* end = field.data() + field.size();
  // from_chars accepts a leading minus but not a plus, so the plus is skipped by hand.
  if (*begin == '+') ++begin;
  std::int64_t value = 0;
  auto [ptr, ec] = std::from_chars(begin, end, value);
  // Overflow sets ec, "42a" stops before the end, and a lone "+" leaves no digits; each gives 0.
  if (ec != std::errc() || ptr != end || begin == end) return 0;
  return value;
}

std::string WebViewInterceptRequest::contentType() const {
  // Lower-casing the value lets the searches in isJson and isPlainText match "Application/JSON"
  // too.
  return responseHeaders ? asciiLower(headerText(*responseHeaders, "content-type")) : "";
}

std::string WebViewInterceptRequest::responseText() const& {
  // A text is returned raw and an object as compact JSON; arrays, numbers and null give "".
  if (response.is_string()) return response.get<std::string>();
  if (response.is_object()) return response.dump();
  return "";
}

std::string WebViewInterceptRequest::responseText() && {
  // Leaves the stored response in a moved-from state, so read isJson, isPlainText or cacheable
  // before this call.
  if (response.is_string()) return std::move(response.get_ref<std::string&>());
  return static_cast<const WebViewInterceptRequest&>(*this).responseText();
}

bool WebViewInterceptRequest::isJson() const {
  // A substring search accepts parameters, as in "application/json; charset=utf-8". The body test
  // keeps out the kinds that responseText would turn into "".
  return contentType().find("application/json") != std::string::npos && (response.is_string() || response.is_object());
}

bool WebViewInterceptRequest::isPlainText() const {
  return contentType().find("text/plain") != std::string::npos && response.is_string();
}

bool WebViewInterceptRequest::cacheable() const {
  // The method comparison is case-sensitive, so "get" does not qualify, and an absent status never
  // equals 200.
  return method == "GET" && status == 200 && (isJson() || isPlainText());
}

// Works on a copy, because the overload it calls moves the text out of its object.
nlohmann::ordered_json WebViewInterceptResponse::toJson() const& { return WebViewInterceptResponse(*this).toJson(); }

nlohmann::ordered_json WebViewInterceptResponse::toJson() && {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  if (response && response->is_string()) {
    // get_ref throws on a type mismatch, so the is_string test has to come first.
    j["response"] = std::move(response->get_ref<std::string&>());
  } else if (response) {
    // A response that is present but null is still written as null; only an empty optional leaves
    // the key out.
    j["response"] = *response;
  }
  if (contentType && !contentType->empty()) j["content_type"] = *contentType;
  // The limit is exclusive: 10 is left out, 11 is sent.
  if (timeout && *timeout > 10) j["timeout"] = *timeout;
  return j;
}

}  // namespace lorvane

#include "platform/query_string.h"

#include <glib.h>

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "platform/g_ref_ptr.h"

namespace lorvane {
namespace {

// A name or value decoded as a form field ("+" is a space), or, when an
// escape in it is malformed, the text that failed.
struct Decoded {
  std::string text;
  bool valid = false;
};

Decoded decodeFormField(std::string_view field) {
  std::string text(field);
  std::replace(text.begin(), text.end(), '+', ' ');
  GUniquePtr<char> decoded(g_uri_unescape_string(text.c_str(), nullptr));
  if (!decoded) return {std::move(text), false};
  return {decoded.get(), true};
}

std::string percentEncoded(const std::string& text) {
  GUniquePtr<char> escaped(g_uri_escape_string(text.c_str(), nullptr, FALSE));
  return escaped.get();
}

std::string formEncoded(const std::string& text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (g_ascii_isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xf];
    }
  }
  return out;
}

std::string encoded(const std::string& text, QueryEncoding encoding) {
  switch (encoding) {
    case QueryEncoding::percent:
      return percentEncoded(text);
    case QueryEncoding::formField:
      return formEncoded(text);
    case QueryEncoding::asIs:
      break;
  }
  return text;
}

}  // namespace

// GLib's GUriParamsIter reads the same form but stops for good at an empty
// pair ("a=1&&b=2") or a name without "=", and refuses an escape that decodes
// to bytes that are not UTF-8 (a search text in a legacy encoding). Pages send
// all three, and the cache key and the navigation rules read past them, so
// the pairs are split here and each side is decoded by g_uri_unescape_string,
// whose escape rules are otherwise the iterator's.
std::map<std::string, std::string> readQuery(std::string_view query, BadEscape rule) {
  std::map<std::string, std::string> parameters;
  std::size_t start = 0;
  while (start <= query.size()) {
    std::size_t end = query.find('&', start);
    if (end == std::string_view::npos) end = query.size();
    const std::string_view pair = query.substr(start, end - start);
    start = end + 1;
    if (pair.empty()) continue;
    const auto eq = pair.find('=');
    Decoded name = decodeFormField(pair.substr(0, eq));
    Decoded value = name.valid ? decodeFormField(eq == std::string_view::npos ? "" : pair.substr(eq + 1)) : Decoded{};
    if (!name.valid || !value.valid) {
      if (rule == BadEscape::fail) {
        throw std::runtime_error("Invalid URL encoding in query: " + (name.valid ? value.text : name.text));
      }
      continue;
    }
    parameters[std::move(name.text)] = std::move(value.text);  // the last value of a repeated name counts
  }
  return parameters;
}

std::string writeQuery(const QueryParameters& parameters, QueryEncoding encoding) {
  std::string query;
  for (const auto& [name, value] : parameters) {
    if (!query.empty()) query += '&';
    query += encoded(name, encoding) + "=" + encoded(value, encoding);
  }
  return query;
}

}  // namespace lorvane

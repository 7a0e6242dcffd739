/*
 * Builds a complete HTML page by joining strings, with its style and script inline. Visible texts
 * pass through escapeHtml and the address through scriptString, because markup and script need
 * different escaping and the two can't be swapped.
 */
#include "webview/webview_error_page.h"

#include <glib.h>

#include <nlohmann/json.hpp>

#include "generated/build_settings.h"
#include "i18n/i18n.h"
#include "platform/g_ref_ptr.h"

namespace lorvane {
namespace {

std::string escapeHtml(const std::string& text) {
  GUniquePtr<char> escaped(g_markup_escape_text(text.c_str(), static_cast<gssize>(text.size())));
  return escaped.get();
}

// A JavaScript string literal that is safe inside a <script> element: JSON
// text with every "<" escaped, so no "</script>" or "<!--" can appear.
std::string scriptString(const std::string& text) {
  // The dump brings its own surrounding quotes. Invalid UTF-8 becomes the replacement character;
  // the default handler would throw instead.
  const std::string quoted = nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  std::string safe;
  safe.reserve(quoted.size());
  for (char c : quoted) {
    if (c == '<') safe += "\\u003c";
    else safe += c;
  }
  return safe;
}

}  // namespace

std::string webViewErrorPage(const std::string& url, const std::string& heading, const std::string& reason,
                             const std::string& detail) {
  // The script must follow the button, since it runs as soon as it is parsed and looks the button
  // up by id.
  return "<!doctype html><html><head><meta charset='utf-8'><title>" + escapeHtml(std::string(settings::kAppName)) +
         "</title><style>"
         "body{font-family:sans-serif;display:flex;align-items:center;justify-content:center;height:100vh;"
         "margin:0;background:#fafafa;color:#333}div{text-align:center;max-width:40em;padding:0 1em}"
         "button{font-size:15px;padding:8px 24px;border:0;border-radius:6px;background:#ff7a1a;color:#fff;"
         "cursor:pointer}#detail{font-size:12px;color:#888;margin-top:2em}</style></head><body><div><h2>" +
         escapeHtml(heading) + "</h2><p id='reason'>" + escapeHtml(reason) + "</p><button id='reload'>" +
         escapeHtml(I18N::tr("Reload")) + "</button>" +
         (detail.empty() ? "" : "<p id='detail'>" + escapeHtml(detail) + "</p>") +
         "</div><script>"
         "document.getElementById('reload').onclick=function(){location.href=" +
         scriptString(url) + ";};</script></body></html>";
}

}  // namespace lorvane

// The bar above the main view while it shows a page that is not the
// service's: it names the site's host and offers the way back to the home
// page. It is the client's own widget, outside the web view, so no page can
// draw over it or hide it.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <optional>
#include <string>

namespace lorvane {

// What the bar names for the document the view committed: nothing for a
// page of the service (no bar) or no document yet; else the page's host, or
// the whole address when it has none (about:blank, a data address).
std::optional<std::string> siteBarSubject(const std::string& committedUrl);

class SiteBar {
 public:
  // The bar for `view`, hidden until the view commits a page outside the
  // service; "Back to Lorvane" loads the address `homeUrl` gives at that
  // moment (attribution values that came in since the start are in it).
  static GtkWidget* build(WebKitWebView* view, std::function<std::string()> homeUrl);
};

}  // namespace lorvane

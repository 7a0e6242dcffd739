// The main view's page zoom: the steps Ctrl+plus and Ctrl+minus go through,
// and the level kept between starts in a small file of its own in the
// client's data folder. The engine's page zoom scales the whole page (text,
// images and layout); the magnification of a pinch is another thing and
// stays at 1.
#pragma once

#include <webkit2/webkit2.h>

#include <array>
#include <optional>
#include <string>

#include "platform/g_ref_ptr.h"
#include "platform/task.h"
#include "webview/view_keys.h"

namespace lorvane {

// From 30 % to 300 %, the steps a person knows from the desktop's browser.
inline constexpr std::array<double, 14> kZoomLevels{0.30, 0.50, 0.67, 0.80, 0.90, 1.00, 1.10,
                                                    1.20, 1.33, 1.50, 1.70, 2.00, 2.40, 3.00};
inline constexpr double kDefaultZoomLevel = 1.0;

// The level after a zoom key: the next step up or down (a level between two
// steps goes to the nearer one in that direction), held at the ends; the
// default for zoomReset. Any other action leaves the level as it is.
double zoomLevelAfter(double level, ViewKeyAction action);

// The kept level as the file holds it: a decimal number with a point, in
// the steps' range, on a line of its own. Nothing for any other text.
std::optional<double> parseZoomLevel(const std::string& text);
std::string zoomLevelText(double level);

// Where the level is kept, in the client's data folder.
std::string zoomLevelFile(const std::string& dataDir);
// The kept level; the default when none is kept, and when the file cannot be
// read or holds something else (logged, the file left as it is until the
// next change replaces it).
double readZoomLevel(const std::string& file);
// Replaces the kept level, on a thread of its own; quitting waits for it.
// A failed write is logged and loses nothing but the new level.
Task<void> writeZoomLevel(std::string file, double level);

// The main view's zoom: the kept level applied at once, the zoom keys
// answered, and every change kept.
class PageZoom {
 public:
  PageZoom(WebKitWebView* view, std::string file);
  void apply(ViewKeyAction action);
  double level() const { return level_; }

 private:
  GWeakPtr<WebKitWebView> view_;
  std::string file_;
  double level_ = kDefaultZoomLevel;
};

}  // namespace lorvane

#include "webview/page_zoom.h"

#include <glib.h>

#include <cmath>
#include <stdexcept>

#include "helpers/logger_helper.h"
#include "platform/serial_worker.h"
#include "platform/unfinished_work.h"

namespace lorvane {
namespace {

constexpr const char* kZoomLevelFileName = "page-zoom";
// Levels closer than this are one step: the file keeps two decimals.
constexpr double kSameLevel = 0.005;

// One writer for the whole run, so writes land in the order they were made.
// Never destroyed: the process ends with it.
SerialWorker& writer() {
  static auto* worker = new SerialWorker();
  return *worker;
}

}  // namespace

double zoomLevelAfter(double level, ViewKeyAction action) {
  switch (action) {
    case ViewKeyAction::zoomIn:
      for (double step : kZoomLevels) {
        if (step > level + kSameLevel) return step;
      }
      return kZoomLevels.back();
    case ViewKeyAction::zoomOut:
      for (auto it = kZoomLevels.rbegin(); it != kZoomLevels.rend(); ++it) {
        if (*it < level - kSameLevel) return *it;
      }
      return kZoomLevels.front();
    case ViewKeyAction::zoomReset:
      return kDefaultZoomLevel;
    default:
      return level;
  }
}

std::optional<double> parseZoomLevel(const std::string& text) {
  std::string line = text;
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' ')) line.pop_back();
  if (line.empty() || line.find('\0') != std::string::npos) return std::nullopt;
  // Digits and one point only: no sign, exponent, "inf" or "nan", and the
  // same reading whatever the locale.
  bool point = false;
  for (char c : line) {
    if (c == '.' && !point) point = true;
    else if (!g_ascii_isdigit(c)) return std::nullopt;
  }
  if (line.front() == '.' || line.back() == '.') return std::nullopt;
  const double level = g_ascii_strtod(line.c_str(), nullptr);
  if (!std::isfinite(level) || level < kZoomLevels.front() - kSameLevel || level > kZoomLevels.back() + kSameLevel) {
    return std::nullopt;
  }
  return level;
}

std::string zoomLevelText(double level) {
  char text[G_ASCII_DTOSTR_BUF_SIZE];
  return std::string(g_ascii_formatd(text, sizeof text, "%.2f", level)) + "\n";
}

std::string zoomLevelFile(const std::string& dataDir) {
  GUniquePtr<char> path(g_build_filename(dataDir.c_str(), kZoomLevelFileName, nullptr));
  return path.get();
}

double readZoomLevel(const std::string& file) {
  char* raw = nullptr;
  gsize length = 0;
  GUniqueOutPtr<GError> error;
  if (!g_file_get_contents(file.c_str(), &raw, &length, error.outPtr())) {
    if (!g_error_matches(error.get(), G_FILE_ERROR, G_FILE_ERROR_NOENT)) {
      logger().e("PageZoom: could not read the kept zoom level, " + file + "; the page is shown at 100 %",
                 error->message);
    }
    return kDefaultZoomLevel;
  }
  GUniquePtr<char> contents(raw);
  // A level is a few bytes; anything longer is not one.
  constexpr gsize kLongest = 64;
  if (length <= kLongest) {
    if (const auto level = parseZoomLevel(std::string(contents.get(), length))) return *level;
  }
  logger().e("PageZoom: the kept zoom level in " + file +
             " is not a number from 0.30 to 3.00; the page is shown at 100 %");
  return kDefaultZoomLevel;
}

Task<void> writeZoomLevel(std::string file, double level) {
  UnfinishedWork::Hold stillWriting;
  std::function<void()> write = [file, text = zoomLevelText(level)] {
    GUniqueOutPtr<GError> error;
    // Written beside and renamed over: a crash leaves the old level or the
    // new one, never half a number.
    if (!g_file_set_contents(file.c_str(), text.c_str(), static_cast<gssize>(text.size()), error.outPtr())) {
      throw std::runtime_error(error->message);
    }
  };
  try {
    co_await writer().run(std::move(write));
  } catch (const std::exception& e) {
    logger().e("PageZoom: could not keep the zoom level in " + file, e.what());
  }
}

PageZoom::PageZoom(WebKitWebView* view, std::string file)
    : view_(view), file_(std::move(file)), level_(readZoomLevel(file_)) {
  webkit_web_view_set_zoom_level(view, level_);
}

void PageZoom::apply(ViewKeyAction action) {
  const double level = zoomLevelAfter(level_, action);
  WebKitWebView* view = view_.get();
  if (!view || std::abs(level - level_) < kSameLevel / 10) return;
  level_ = level;
  webkit_web_view_set_zoom_level(view, level_);
  detach(writeZoomLevel(file_, level_));
}

}  // namespace lorvane

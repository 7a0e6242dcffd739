#include "helpers/launch_screen.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include "helpers/library_folders.h"
#include "helpers/logger_helper.h"
#include "i18n/i18n.h"
#include "platform/g_ref_ptr.h"
#include "platform/progress_area.h"

namespace lorvane {
namespace {

constexpr double kBarHeight = 4.0;
constexpr double kBarRadius = 4.0;
constexpr int kSpinnerBox = 50;
constexpr double kSpinnerStroke = 4.0;

struct CairoSurfaceDestroy {
  void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};

struct LaunchImageState {
  std::string path;
  // The image decoded at the width it is drawn at, in device pixels: the
  // picture is larger than the launch window, and decoding it whole would
  // hold (and hand the display server) four times the pixels shown.
  std::unique_ptr<cairo_surface_t, CairoSurfaceDestroy> image;
  bool missing = false;  // told once, not at every frame
  Observable<double>* progress = nullptr;
  Observable<double>::ListenerId listener = 0;
};

// The image for a drawing `width` logical pixels wide, decoded again only
// when that width (or the screen's scale) changes.
cairo_surface_t* launchImageFor(LaunchImageState& s, GtkWidget* widget, int width) {
  const int scale = gtk_widget_get_scale_factor(widget);
  const int pixelWidth = width * scale;
  if (s.missing || pixelWidth <= 0) return nullptr;
  if (s.image && cairo_image_surface_get_width(s.image.get()) == pixelWidth) return s.image.get();
  GUniqueOutPtr<GError> error;
  GRefPtr<GdkPixbuf> decoded = adoptGRef(gdk_pixbuf_new_from_file_at_scale(s.path.c_str(), pixelWidth, -1, TRUE,
                                                                          error.outPtr()));
  if (!decoded) {
    s.missing = true;
    s.image.reset();
    logger().e("launch image missing: " + s.path, error ? std::string(error->message) : std::string());
    return nullptr;
  }
  // An image surface like the window's, at the screen's scale.
  s.image.reset(gdk_cairo_surface_create_from_pixbuf(decoded.get(), scale, gtk_widget_get_window(widget)));
  return s.image.get();
}

void roundedRectangle(cairo_t* cr, double x, double y, double width, double height, double radius) {
  radius = std::min({radius, width / 2, height / 2});
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + width - radius, y + radius, radius, -M_PI / 2, 0);
  cairo_arc(cr, x + width - radius, y + height - radius, radius, 0, M_PI / 2);
  cairo_arc(cr, x + radius, y + height - radius, radius, M_PI / 2, M_PI);
  cairo_arc(cr, x + radius, y + radius, radius, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
}

gboolean drawLaunchImage(GtkWidget* widget, cairo_t* cr, gpointer data) {
  auto* s = static_cast<LaunchImageState*>(data);
  const double width = gtk_widget_get_allocated_width(widget);
  const double height = gtk_widget_get_allocated_height(widget);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  if (cairo_surface_t* image = launchImageFor(*s, widget, static_cast<int>(width))) {
    // Width fits the overlay; the image is centred vertically.
    const double drawnHeight = double(cairo_image_surface_get_height(image)) / gtk_widget_get_scale_factor(widget);
    cairo_set_source_surface(cr, image, 0, std::round((height - drawnHeight) / 2));
    cairo_paint(cr);
  }
  // The bar's track is transparent: only the filled part is drawn. The value
  // drawn is the one the accessibility bus is told.
  const double value = progressAreaValue(widget);
  if (value > 0) {
    roundedRectangle(cr, 0, 0, width * value, kBarHeight, kBarRadius);
    cairo_set_source_rgb(cr, kOrangeRed, kOrangeGreen, kOrangeBlue);
    cairo_fill(cr);
  }
  return TRUE;
}

gboolean drawSpinner(GtkWidget* widget, cairo_t* cr, gpointer) {
  const double size = std::min(gtk_widget_get_allocated_width(widget), gtk_widget_get_allocated_height(widget));
  const double radius = (size - kSpinnerStroke) / 2;
  // One turn every second, read from the frame clock.
  GdkFrameClock* clock = gtk_widget_get_frame_clock(widget);
  const double seconds = clock ? gdk_frame_clock_get_frame_time(clock) / 1e6 : 0;
  const double start = std::fmod(seconds, 1.0) * 2 * M_PI;
  cairo_set_line_width(cr, kSpinnerStroke);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_source_rgb(cr, kOrangeRed, kOrangeGreen, kOrangeBlue);
  cairo_arc(cr, size / 2, size / 2, radius, start, start + 1.5 * M_PI);
  cairo_stroke(cr);
  return TRUE;
}

}  // namespace

GtkWidget* newLaunchImageView(const std::string& imageName, Observable<double>& progress) {
  auto* s = new LaunchImageState();
  s->path = assetPath(imageName);
  s->progress = &progress;
  GtkWidget* area = newProgressArea(I18N::tr("Loading"));
  gtk_widget_set_hexpand(area, TRUE);
  gtk_widget_set_vexpand(area, TRUE);
  g_signal_connect(area, "draw", G_CALLBACK(drawLaunchImage), s);
  setProgressAreaValue(area, progress.get());
  s->listener = progress.listen([area](const double& value) { setProgressAreaValue(area, value); });
  g_object_set_data_full(G_OBJECT(area), "lorvane-launch-state", s, [](gpointer data) {
    std::unique_ptr<LaunchImageState> state(static_cast<LaunchImageState*>(data));
    state->progress->unlisten(state->listener);
  });
  return area;
}

GtkWidget* newLoadingSpinner() {
  GtkWidget* area = gtk_drawing_area_new();
  gtk_widget_set_size_request(area, kSpinnerBox, kSpinnerBox);
  gtk_widget_set_halign(area, GTK_ALIGN_CENTER);
  gtk_widget_set_valign(area, GTK_ALIGN_CENTER);
  g_signal_connect(area, "draw", G_CALLBACK(drawSpinner), nullptr);
  gtk_widget_add_tick_callback(
      area, [](GtkWidget* widget, GdkFrameClock*, gpointer) -> gboolean {
        gtk_widget_queue_draw(widget);
        return G_SOURCE_CONTINUE;
      },
      nullptr, nullptr);
  return area;
}

}  // namespace lorvane

#include "helpers/window_helper.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <utility>

#include "generated/build_settings.h"
#include "global/config.h"
#include "helpers/launch_screen.h"
#include "helpers/window_close_policy.h"
#include "helpers/window_keys.h"
#include "i18n/i18n.h"
#include "platform/g_ref_ptr.h"
#include "platform/main_loop.h"

namespace lorvane {
namespace {

using namespace std::chrono_literals;

struct State {
  GtkApplication* application = nullptr;
  GtkWindow* window = nullptr;
  bool restored = false;
  MainWindowRequest requested;
};

State& state() {
  static State s;
  return s;
}

void applyFunctions() {
  auto& s = state();
  GdkWindow* gdkWindow = s.window ? gtk_widget_get_window(GTK_WIDGET(s.window)) : nullptr;
  if (!gdkWindow) return;
  int functions = GDK_FUNC_MOVE | GDK_FUNC_CLOSE;
  if (s.requested.resizable) functions |= GDK_FUNC_RESIZE;
  if (s.requested.minimisable) functions |= GDK_FUNC_MINIMIZE;
  if (s.requested.maximisable) functions |= GDK_FUNC_MAXIMIZE;
  gdk_window_set_functions(gdkWindow, static_cast<GdkWMFunction>(functions));
}

void setResizable(bool value) {
  state().requested.resizable = value;
  gtk_window_set_resizable(state().window, value);
  applyFunctions();
}
void setMinimisable(bool value) {
  state().requested.minimisable = value;
  applyFunctions();
}
void setMaximisable(bool value) {
  state().requested.maximisable = value;
  applyFunctions();
}
void setOpacity(double value) {
  state().requested.opacity = value;
  gtk_widget_set_opacity(GTK_WIDGET(state().window), value);
}
void setSize(int width, int height) {
  state().requested.size = ScreenRect{double(width), double(height)};
  gtk_window_resize(state().window, width, height);
}
void setMinimumSize(int width, int height) {
  state().requested.minimumSize = ScreenRect{double(width), double(height)};
  GdkGeometry hints{};
  hints.min_width = width;
  hints.min_height = height;
  gtk_window_set_geometry_hints(state().window, nullptr, &hints, GDK_HINT_MIN_SIZE);
}
void focus() { gtk_window_present(state().window); }

// The monitor under the pointer, or the primary one.
GdkMonitor* chosenMonitor(GtkWindow* window) {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
  GdkMonitor* monitor = nullptr;
  if (GdkSeat* seat = gdk_display_get_default_seat(display)) {
    if (GdkDevice* pointer = gdk_seat_get_pointer(seat)) {
      int x = 0, y = 0;
      gdk_device_get_position(pointer, nullptr, &x, &y);
      monitor = gdk_display_get_monitor_at_point(display, x, y);
    }
  }
  if (!monitor) monitor = gdk_display_get_primary_monitor(display);
  if (!monitor) monitor = gdk_display_get_monitor(display, 0);
  return monitor;
}

// That monitor's work area (panels and docks excluded), or its whole area
// when it reports no work area; nothing without a monitor.
std::optional<GdkRectangle> workArea(GtkWindow* window) {
  GdkMonitor* monitor = chosenMonitor(window);
  if (!monitor) return std::nullopt;
  GdkRectangle area{};
  gdk_monitor_get_workarea(monitor, &area);
  return area;
}

// What the window manager's frame adds around the window's own size, as it
// draws it around the window already on screen.
std::pair<int, int> frameExtents(GtkWindow* window) {
  GdkWindow* gdkWindow = gtk_widget_get_window(GTK_WIDGET(window));
  if (!gdkWindow) return {0, 0};
  GdkRectangle frame{};
  gdk_window_get_frame_extents(gdkWindow, &frame);
  const int extraWidth = frame.width - gdk_window_get_width(gdkWindow);
  const int extraHeight = frame.height - gdk_window_get_height(gdkWindow);
  return {std::max(0, extraWidth), std::max(0, extraHeight)};
}

// Centred in the work area, frame included.
void centre() {
  GtkWindow* window = state().window;
  const auto area = workArea(window);
  if (!area) return;
  const auto [frameWidth, frameHeight] = frameExtents(window);
  const int width = static_cast<int>(state().requested.size.width);
  const int height = static_cast<int>(state().requested.size.height);
  gtk_window_move(window, area->x + (area->width - width - frameWidth) / 2,
                  area->y + (area->height - height - frameHeight) / 2);
}

// A size the work area can hold with the frame around it: the wanted size
// where it fits, the work area's where it does not (a 1366 x 768 laptop has
// no room for the working size).
std::pair<int, int> fittedSize(int width, int height) {
  GtkWindow* window = state().window;
  const auto area = workArea(window);
  if (!area) return {width, height};
  const auto [frameWidth, frameHeight] = frameExtents(window);
  return {std::clamp(area->width - frameWidth, 1, width), std::clamp(area->height - frameHeight, 1, height)};
}

Task<void> makeOpaqueAfterLaunchDelay() {
  co_await delay(500ms);
  // Once the working phase has begun, its fade-in owns the opacity.
  if (!state().window || state().restored) co_return;
  setOpacity(1.0);
  focus();
}

// Fades the working window in over about half a second; the last step lands
// on exactly 1.0.
Task<void> fadeIn() {
  for (double opacity = 0.0;; opacity += 0.02) {
    co_await delay(10ms);
    if (!state().window) co_return;
    if (!(opacity < 1.0)) {
      setOpacity(1.0);
      focus();
      co_return;
    }
    setOpacity(opacity);
  }
}

void applyLaunchOptions() {
  auto& s = state();
  GtkWindow* window = s.window;
  // Out of full-screen, maximised or minimised state first.
  gtk_window_unfullscreen(window);
  gtk_window_unmaximize(window);
  gtk_window_deiconify(window);
  setSize(WindowHelper::kLaunchWidth, WindowHelper::kLaunchHeight);
  centre();
  setMinimumSize(WindowHelper::kLaunchWidth, WindowHelper::kLaunchHeight);
  gtk_window_set_skip_taskbar_hint(window, FALSE);
  setResizable(false);
  setMinimisable(false);
  setMaximisable(false);
  detach(makeOpaqueAfterLaunchDelay());
}

}  // namespace

void WindowHelper::setApplication(GtkApplication* application) { state().application = application; }

Task<void> WindowHelper::init() {
  auto& s = state();
  if (s.window) co_return;
  GtkWidget* window = s.application ? gtk_application_window_new(s.application) : gtk_window_new(GTK_WINDOW_TOPLEVEL);
  s.window = GTK_WINDOW(window);
  g_object_add_weak_pointer(G_OBJECT(window), reinterpret_cast<gpointer*>(&s.window));
  gtk_window_set_title(s.window, std::string(settings::kAppName).c_str());
  // The title stays the product's name; a screen reader also hears that it
  // is starting, which the launch image tells the eye.
  atk_object_set_name(gtk_widget_get_accessible(window),
                      I18N::tr("%1 is starting", std::string(settings::kAppName)).c_str());
  gtk_window_set_default_size(s.window, kLaunchWidth, kLaunchHeight);
  attachClosePolicy(s.window);
  attachWindowKeys(s.window);
  // The window is on screen but transparent until the launch options hold.
  setOpacity(0.0);
  g_signal_connect(window, "realize", G_CALLBACK(+[](GtkWidget*, gpointer) { applyLaunchOptions(); }), nullptr);
  gtk_widget_show(window);
  // The request to map the window goes to the display now, not when the
  // main loop next turns: start-up goes on to create the web view, which
  // holds the main loop for a good part of a second's tenth.
  gdk_display_flush(gtk_widget_get_display(window));
  co_return;
}

void WindowHelper::showWindow() {
  GtkWindow* window = state().window;
  if (!window) return;
  GdkWindow* gdkWindow = gtk_widget_get_window(GTK_WIDGET(window));
  if (gdkWindow && (gdk_window_get_state(gdkWindow) & GDK_WINDOW_STATE_ICONIFIED)) gtk_window_deiconify(window);
  gtk_widget_show(GTK_WIDGET(window));
  gtk_window_present(window);
}

Task<void> WindowHelper::restoreWindow() {
  auto& s = state();
  if (s.restored) co_return;
  s.restored = true;
  if (!s.window) co_return;
  atk_object_set_name(gtk_widget_get_accessible(GTK_WIDGET(s.window)), std::string(settings::kAppName).c_str());
  setResizable(true);
  setMinimisable(true);
  setMaximisable(true);
  setOpacity(0.0);
  const auto [width, height] = fittedSize(kWorkingWidth, kWorkingHeight);
  setSize(width, height);
  setMinimumSize(width, height);
  centre();
  detach(fadeIn());
}

GtkWidget* WindowHelper::buildLaunchScreen(Observable<double>& progress) {
  if (!state().restored) return newLaunchImageView(launchImageName(Config::appLanguageCode()), progress);
  return newLoadingSpinner();
}

bool WindowHelper::windowRestored() { return state().restored; }
GtkWindow* WindowHelper::mainWindow() { return state().window; }
MainWindowRequest WindowHelper::requested() { return state().requested; }

std::string WindowHelper::launchImageName(const std::string& languageCode) {
  return std::string("images/launch/") + (languageCode == "zh" ? "zh" : "en") + ".jpg";
}

void WindowHelper::resetForTesting() {
  auto& s = state();
  if (s.window) gtk_widget_destroy(GTK_WIDGET(s.window));
  s = State{};
}

}  // namespace lorvane

// The main window's two phases. Launch: 600 x 400, fixed, centred, with the
// launch image and progress bar while the web application loads behind it.
// Working (from the first end of loading, once and for all): resizable,
// minimisable, maximisable, 1380 x 850 at least (or the monitor's work area
// where that is smaller), centred, faded in. Later
// loads show a small spinner instead of the launch image.
#pragma once

#include <gtk/gtk.h>

#include <string>

#include "platform/observable.h"
#include "platform/screen_rect.h"
#include "platform/task.h"

namespace lorvane {

// What the window manager was last asked for: the window's size and least
// size, the actions it allows, and the opacity.
struct MainWindowRequest {
  ScreenRect size;
  ScreenRect minimumSize;
  bool resizable = true;
  bool minimisable = true;
  bool maximisable = true;
  double opacity = 1.0;
};

class WindowHelper {
 public:
  static constexpr int kLaunchWidth = 600;
  static constexpr int kLaunchHeight = 400;
  static constexpr int kWorkingWidth = 1380;
  static constexpr int kWorkingHeight = 850;

  // The application the main window belongs to (absent in tests).
  static void setApplication(GtkApplication* application);
  // Creates the main window and starts the launch phase; does not wait for
  // the window to be ready.
  static Task<void> init();
  // Brings the window back: restored when minimised, shown when hidden,
  // made the active window.
  static void showWindow();
  // Switches to the working phase; only the first call has an effect.
  static Task<void> restoreWindow();
  // The overlay over the web view while a page loads: the launch image with
  // the progress bar in the launch phase, the spinner afterwards.
  static GtkWidget* buildLaunchScreen(Observable<double>& progress);

  static bool windowRestored();
  static GtkWindow* mainWindow();
  static MainWindowRequest requested();
  // "images/launch/zh.jpg" for language "zh", "images/launch/en.jpg" otherwise.
  static std::string launchImageName(const std::string& languageCode);

  static void resetForTesting();
};

}  // namespace lorvane

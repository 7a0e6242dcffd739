// The client's only screen. IndexPage is the root: it registers the home
// page controller (once), installs the tray menu and puts HomePage in the
// main window. HomePage lays the launch overlay and, in a development
// installation, a diagnostic banner over the main web view.
#pragma once

#include <gtk/gtk.h>

#include <string>

namespace lorvane {

class HomePageController;

class HomePage {
 public:
  // The layered home screen bound to the registered controller.
  static GtkWidget* build(HomePageController& controller);
  // "DEV => Version: ..., Mainland: ..., HomeUrl: ..."
  static std::string developmentBannerText();
  // Shown in place of the web view when no web engine is available.
  static GtkWidget* buildPlaceholder();
};

class IndexPage {
 public:
  // Attaches the root screen to the main window; a second call rebuilds the
  // screen but keeps the controller of the first.
  static void attach(GtkWindow* window);
  // Test seam: what the on-init action of the shell runs (the tray menu).
  static void setOnShellInitForTesting(void (*action)());
};

}  // namespace lorvane

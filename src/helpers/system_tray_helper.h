// The tray icon and its menu: About, Show, (separator), Clear cache, Quit.
#pragma once

#include <gtk/gtk.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "platform/task.h"

namespace lorvane {

struct TrayMenuItem {
  int id = 0;
  std::string key;    // "about", "show_window", "clear_cache", "exit_app"; "" for the separator
  std::string label;  // translated once, when the menu is installed
  bool separator = false;
  bool enabled = true;
  std::function<void()> action;
};

class SystemTrayHelper {
 public:
  // Starts setting the icon without waiting for it.
  static Task<void> init();
  static Task<void> setIcon();
  // Builds the five items (labels in the current interface language) and
  // installs them as the tray's menu, replacing any earlier one.
  static Task<void> setContextMenu();

  // The installed menu, and the click of an item by its id (an unknown id
  // does nothing).
  static const std::vector<TrayMenuItem>& menuItems();
  static void onMenuItemClick(int id);
  // The toolkit menu the tray shows.
  static GtkMenu* menuWidget();
  static std::string iconPath();

  // What "Quit" does: ends the process with status 0 without closing
  // anything. The window's quit key does the same. The windows disappear at
  // once; what is on its way into the offline store (UnfinishedWork) gets up
  // to kFinishBeforeExit to land first.
  static void quit();
  static constexpr std::chrono::milliseconds kFinishBeforeExit{2000};

  // Test seam: how "Quit" ends the process (default: at once, status 0).
  static void setExitForTesting(std::function<void(int)> exit);
  static void resetForTesting();
};

}  // namespace lorvane

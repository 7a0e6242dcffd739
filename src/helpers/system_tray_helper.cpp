#include "helpers/system_tray_helper.h"

#include <libayatana-appindicator/app-indicator.h>
#include <unistd.h>

#include "generated/build_settings.h"
#include "global/event.h"
#include "helpers/library_folders.h"
#include "helpers/window_helper.h"
#include "i18n/i18n.h"
#include "platform/g_ref_ptr.h"
#include "platform/own_temporary_files.h"
#include "platform/unfinished_work.h"

namespace lorvane {
namespace {

struct State {
  AppIndicator* indicator = nullptr;
  GtkWidget* menu = nullptr;
  std::vector<TrayMenuItem> items;
  int nextId = 1;
  std::function<void(int)> exit;
};

State& state() {
  static State s;
  return s;
}

AppIndicator* indicator() {
  auto& s = state();
  if (!s.indicator) {
    // Named like the desktop entry and the installed icon, so a tray host
    // that looks the icon up by name finds it before the logo is set.
    const std::string id(settings::kAppId);
    s.indicator = app_indicator_new(id.c_str(), id.c_str(), APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
    app_indicator_set_title(s.indicator, std::string(settings::kAppName).c_str());
    app_indicator_set_status(s.indicator, APP_INDICATOR_STATUS_ACTIVE);
  }
  return s.indicator;
}

TrayMenuItem normalItem(const std::string& labelKey, const std::string& key, std::function<void()> action) {
  return {state().nextId++, key, I18N::tr(labelKey), false, true, std::move(action)};
}

}  // namespace

std::string SystemTrayHelper::iconPath() { return assetPath("images/logo.png"); }

Task<void> SystemTrayHelper::init() {
  detach(setIcon());
  co_return;
}

Task<void> SystemTrayHelper::setIcon() {
  // The full-colour logo, by path: the tray shows it as it is.
  app_indicator_set_icon_full(indicator(), iconPath().c_str(), std::string(settings::kAppName).c_str());
  co_return;
}

Task<void> SystemTrayHelper::setContextMenu() {
  auto& s = state();
  std::vector<TrayMenuItem> items;
  items.push_back(normalItem("About", "about", [] { EventBus::fireEvent({EventType::about, std::nullopt}); }));
  items.push_back(normalItem("Show", "show_window", [] { WindowHelper::showWindow(); }));
  items.push_back({s.nextId++, "", "", true, false, nullptr});
  items.push_back(
      normalItem("Clear cache", "clear_cache", [] { EventBus::fireEvent({EventType::clearCache, std::nullopt}); }));
  items.push_back(normalItem("Quit", "exit_app", SystemTrayHelper::quit));

  GtkWidget* menu = gtk_menu_new();
  for (const auto& item : items) {
    GtkWidget* widget = item.separator ? gtk_separator_menu_item_new() : gtk_menu_item_new_with_label(item.label.c_str());
    gtk_widget_set_sensitive(widget, item.enabled);
    if (!item.separator) {
      g_signal_connect(widget, "activate", G_CALLBACK(+[](GtkMenuItem*, gpointer id) {
                         SystemTrayHelper::onMenuItemClick(GPOINTER_TO_INT(id));
                       }),
                       GINT_TO_POINTER(item.id));
    }
    gtk_widget_set_name(widget, item.key.c_str());
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), widget);
  }
  gtk_widget_show_all(menu);
  // The indicator shows this menu on a click of either mouse button.
  app_indicator_set_menu(indicator(), GTK_MENU(menu));
  s.menu = menu;
  s.items = std::move(items);
  co_return;
}

void SystemTrayHelper::quit() {
  // A second request while the first waits (a key held down) changes nothing.
  static bool quitting = false;
  if (quitting) return;
  quitting = true;
  // What the store was handed (a map the page has just had) lands first: the
  // worker's writes would otherwise die with the process. The windows are
  // gone for the person meanwhile.
  if (UnfinishedWork::count() > 0) {
    GList* windows = gtk_window_list_toplevels();
    for (GList* window = windows; window; window = window->next) gtk_widget_hide(GTK_WIDGET(window->data));
    g_list_free(windows);
    UnfinishedWork::finish(kFinishBeforeExit);
  }
  // An export that did not finish leaves no hidden file in the person's folder.
  OwnTemporaryFiles::removeAll();
  quitting = false;
  auto& exit = state().exit;
  if (exit) {
    exit(0);
    return;
  }
  // Nothing else is closed or flushed.
  _exit(0);
}

const std::vector<TrayMenuItem>& SystemTrayHelper::menuItems() { return state().items; }

void SystemTrayHelper::onMenuItemClick(int id) {
  for (const auto& item : state().items) {
    if (item.id == id && item.action) {
      item.action();
      return;
    }
  }
}

GtkMenu* SystemTrayHelper::menuWidget() { return state().menu ? GTK_MENU(state().menu) : nullptr; }

void SystemTrayHelper::setExitForTesting(std::function<void(int)> exit) { state().exit = std::move(exit); }

void SystemTrayHelper::resetForTesting() {
  auto& s = state();
  s.items.clear();
  s.menu = nullptr;
  s.exit = nullptr;
}

}  // namespace lorvane

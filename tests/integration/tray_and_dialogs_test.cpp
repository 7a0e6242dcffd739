// The tray menu and the two dialogs on the real toolkit, with the real
// configuration (over the real plug-in) behind them.
#include <gtest/gtest.h>

#include <vector>

#include "app/plugin_registrant.h"
#include "global/config.h"
#include "global/event.h"
#include "helpers/common_helper.h"
#include "helpers/http_cache_helper.h"
#include "helpers/system_tray_helper.h"
#include "helpers/window_helper.h"
#include "i18n/i18n.h"
#include "pages/home/controller.h"
#include "pages/home/dialogs.h"
#include "started_config.h"
#include "support/expect_nothing_within.h"
#include "support/test_environment.h"
#include "webview/webview_helper.h"

namespace lorvane {
namespace {

using namespace std::chrono_literals;

using test::startConfig;

// Flattens the current menu into strings, with "-" for a separator, so that one vector comparison
// checks the texts, their order and the separator's place together.
std::vector<std::string> labels() {
  std::vector<std::string> out;
  for (const auto& item : SystemTrayHelper::menuItems()) out.push_back(item.separator ? "-" : item.label);
  return out;
}

TEST(TrayMenuTest, ItemsKeysAndLabelsPerLocale) {
  startConfig("[Main]\n");
  struct Case {
    const char* locale;
    std::vector<std::string> labels;
  } cases[] = {
      {"en", {"About", "Show Lorvane", "-", "Clear cache", "Quit"}},
      {"ja", {"情報", "Lorvaneを表示", "-", "キャッシュをクリア", "終了"}},
      {"zh_Hans", {"关于", "显示", "-", "清除缓存", "退出"}},
      {"de", {"About", "Show", "-", "Clear cache", "Quit"}},
  };
  // The menu is set again after each locale change, before its labels are read back. The "de" case
  // covers a locale that falls back to English texts; its second label is "Show", not the "Show
  // Lorvane" of "en", so the two lists are not interchangeable.
  for (const auto& c : cases) {
    I18N::updateLocale(c.locale);
    test::await(SystemTrayHelper::setContextMenu());
    EXPECT_EQ(labels(), c.labels) << c.locale;
  }
  // These checks read the menu left by the last case, "de": the keys stay the same English
  // identifiers whatever the labels say.
  std::vector<std::string> keys;
  std::vector<int> ids;
  for (const auto& item : SystemTrayHelper::menuItems()) {
    keys.push_back(item.key);
    ids.push_back(item.id);
    // The separator must be disabled and the other items enabled; its key is the empty string in
    // the list below.
    EXPECT_EQ(item.enabled, !item.separator);
  }
  EXPECT_EQ(keys, (std::vector<std::string>{"about", "show_window", "", "clear_cache", "exit_app"}));
  for (std::size_t i = 1; i < ids.size(); ++i) EXPECT_GT(ids[i], ids[i - 1]);  // fresh ids
}

// Activates the GTK items themselves, so the path from the widget's signal to the action is
// covered too. The exit seam records the status in place of ending the process, which lets the
// test carry on after Quit.
TEST(TrayMenuTest, EachItemActsThroughTheRealMenuWidget) {
  startConfig("[Main]\n");
  test::await(WindowHelper::init());
  test::await(SystemTrayHelper::setContextMenu());
  std::vector<EventType> fired;
  EventBus::onEvent([&](const EventNotification& n) { fired.push_back(n.type); });
  std::vector<int> exits;
  SystemTrayHelper::setExitForTesting([&](int status) { exits.push_back(status); });

  GList* children = gtk_container_get_children(GTK_CONTAINER(SystemTrayHelper::menuWidget()));
  std::vector<GtkWidget*> widgets;
  for (GList* c = children; c; c = c->next) widgets.push_back(GTK_WIDGET(c->data));
  // The caller owns the list returned by GTK but not the widgets in it, so only the list is freed
  // and the collected pointers stay borrowed from the menu.
  g_list_free(children);
  // An assertion rather than an expectation, because the code below indexes up to widgets[4].
  ASSERT_EQ(widgets.size(), 5u);
  EXPECT_TRUE(GTK_IS_SEPARATOR_MENU_ITEM(widgets[2]));
  EXPECT_FALSE(gtk_widget_get_sensitive(widgets[2]));

  // Hidden first, so that being visible afterwards can only come from the Show item.
  gtk_widget_hide(GTK_WIDGET(WindowHelper::mainWindow()));
  gtk_menu_item_activate(GTK_MENU_ITEM(widgets[1]));  // Show
  EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(WindowHelper::mainWindow())));
  gtk_menu_item_activate(GTK_MENU_ITEM(widgets[0]));  // About
  gtk_menu_item_activate(GTK_MENU_ITEM(widgets[3]));  // Clear cache
  // Events are awaited on the loop. Show was clicked before the other two, so the exact comparison
  // below also fails if it posted an event of its own.
  ASSERT_TRUE(test::runLoopUntil([&] { return fired.size() == 2; }));
  EXPECT_EQ(fired, (std::vector<EventType>{EventType::about, EventType::clearCache}));
  gtk_menu_item_activate(GTK_MENU_ITEM(widgets[4]));  // Quit
  // Checked without running the loop: the exit must be requested during the activation itself.
  EXPECT_EQ(exits, (std::vector<int>{0}));
  SystemTrayHelper::onMenuItemClick(9999);  // unknown ids do nothing
}

// The statement runs in a child process with no exit seam set. If the click returned, the abort
// would end the child by a signal, which does not match an exit with code 0. The empty pattern
// accepts whatever is on standard error.
TEST(TrayMenuDeathTest, QuitEndsTheProcessAtOnceWithStatusZeroEvenWithADialogOpen) {
  EXPECT_EXIT(
      {
        startConfig("[Main]\n");
        test::await(WindowHelper::init());
        test::await(SystemTrayHelper::setContextMenu());
        AboutDialog::show([] {});
        for (const auto& item : SystemTrayHelper::menuItems()) {
          // The item is found by its key, since ids are handed out when the menu is built.
          if (item.key == "exit_app") SystemTrayHelper::onMenuItemClick(item.id);
        }
        std::abort();  // not reached
      },
      testing::ExitedWithCode(0), "");
}

TEST(AboutDialogTest, DevelopmentNameVersionAndEverySeventhTapOpensTheSupportFolder) {
  startConfig("[Main]\nEnv = DEV\n");
  EXPECT_EQ(AboutDialog::titleText(), "Lorvane - DEV");
  std::vector<std::string> opened;
  // The seam records the URI instead of opening a folder. It holds a reference to a local vector,
  // so it is reset at the end of the test.
  CommonHelper::setDirectoryOpenerForTesting([&](const std::string& uri) { opened.push_back(uri); });

  HomePageController controller;
  test::await(controller.showAboutDialog());
  GtkWidget* dialog = nullptr;
  GList* toplevels = gtk_window_list_toplevels();
  for (GList* w = toplevels; w; w = w->next) {
    if (GTK_IS_DIALOG(w->data) && AboutDialog::copyrightOf(GTK_WIDGET(w->data))) dialog = GTK_WIDGET(w->data);
  }
  g_list_free(toplevels);
  ASSERT_NE(dialog, nullptr);
  for (int i = 0; i < 6; ++i) AboutDialog::tap(dialog);
  test::expectNothingWithin(50ms, [&] { return !opened.empty(); }, "the folder opened before the seventh tap");
  EXPECT_TRUE(opened.empty());
  AboutDialog::tap(dialog);
  ASSERT_TRUE(test::runLoopUntil([&] { return opened.size() == 1; }));
  // Seven more taps on the same dialog, 14 in all, must open the folder a second time: the count
  // goes on past the first opening.
  for (int i = 0; i < 7; ++i) AboutDialog::tap(dialog);
  ASSERT_TRUE(test::runLoopUntil([&] { return opened.size() == 2; }));
  EXPECT_EQ(opened[0], "file://" + test::supportDir());

  // A new showing counts from zero.
  gtk_widget_destroy(dialog);
  GtkWidget* again = AboutDialog::show([&] { opened.push_back("again"); });
  for (int i = 0; i < 6; ++i) AboutDialog::tap(again);
  EXPECT_EQ(opened.size(), 2u);
  CommonHelper::setDirectoryOpenerForTesting(nullptr);
}

// The value is matched by case: "DEV" in the test above gives the suffix, "dev" here does not.
TEST(AboutDialogTest, ProductionNameHasNoSuffix) {
  startConfig("[Main]\nEnv = dev\n");
  EXPECT_EQ(AboutDialog::titleText(), "Lorvane");
}

TEST(ClearCacheTest, CancelChangesNothingAndClearEmptiesTheStore) {
  startConfig("[Main]\n");
  test::await(HttpCacheHelper::init(Config::httpCacheDir()));
  const HttpCacheModel record("GET", "https://cdn/x.json", 0, "{}", "application/json");
  test::await(HttpCacheHelper::put(record));

  HomePageController::Seams seams;
  bool answer = false;
  // Reads the variable by reference each time it is asked, so the same controller is first refused
  // and later confirmed.
  seams.confirmClearCache = [&]() -> Task<bool> { co_return answer; };
  HomePageController controller(seams);

  test::await(controller.clearCache());
  // The record is watched for a while, because a clearing wrongly started could finish only after
  // the call returned.
  test::expectNothingWithin(100ms, [&] { return !HttpCacheHelper::get(record).has_value(); },
                            "a cancelled clearing emptied the store");
  EXPECT_TRUE(HttpCacheHelper::get(record).has_value());

  // "Clear" goes on after the dialog closed: web data, then every record.
  test::await(WebViewHelper::init("", std::nullopt, "UA", Config::webviewDataDir(), std::nullopt));
  answer = true;
  test::await(controller.clearCache());
  ASSERT_TRUE(test::runLoopUntil([&] { return !HttpCacheHelper::get(record).has_value(); }));
}

TEST(MicrophoneHintTest, TextPerLocale) {
  startConfig("[Main]\n");
  HomePageController controller;
  struct Case {
    const char* locale;
    const char* text;
  } cases[] = {
      {"en", "You need to allow microphone permission to use this feature."},
      {"ja", "You need to allow microphone permission to use this feature."},
      {"zh_Hans", "您需要允许麦克风权限才能使用此功能。"},
  };
  // "ja" expects the English sentence, as this text falls back there. The awaited call returns the
  // text it chose, so no widget has to be searched for it.
  for (const auto& c : cases) {
    I18N::updateLocale(c.locale);
    EXPECT_EQ(test::await(controller.onWebViewMicrophonePermissionDenied()), c.text) << c.locale;
  }
}

}  // namespace
}  // namespace lorvane

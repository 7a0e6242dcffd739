// Closing the main window and its keys, in the real toolkit on the test's
// private session bus: with a tray on the desktop, closing hides the window
// and "Show" brings it back; without one, closing quits as "Quit" does. The
// tray is a StatusNotifierWatcher that comes, goes and changes its mind.
#include <gtest/gtest.h>

#include <webkit2/webkit2.h>

#include <optional>

#include "helpers/system_tray_helper.h"
#include "helpers/window_close_policy.h"
#include "helpers/window_helper.h"
#include "helpers/window_keys.h"
#include "platform/engine_allocations.h"
#include "platform/tray_host_watch.h"
#include "support/expect_nothing_within.h"
#include "support/fake_status_notifier_watcher.h"
#include "support/test_environment.h"

namespace lorvane {
namespace {

using namespace std::chrono_literals;

TEST(TrayHostWatchTest, FollowsTheWatcherAndItsHost) {
  TrayHostWatch watch;
  std::vector<bool> changes;
  watch.onChange([&](bool present) { changes.push_back(present); });
  ASSERT_TRUE(test::runLoopUntil([&] { return watch.answered(); })) << "the bus never said whether a watcher is there";
  EXPECT_FALSE(watch.hostPresent()) << "no watcher on the bus";
  {
    test::FakeStatusNotifierWatcher watcher(false);
    ASSERT_TRUE(test::runLoopUntil([&] { return watcher.hostQuestions() > 0; })) << "the new watcher was not asked";
    watcher.answersDelivered();
    EXPECT_FALSE(watch.hostPresent()) << "a watcher without a host is no tray";
    watcher.setHostRegistered(true);
    EXPECT_TRUE(test::runLoopUntil([&] { return watch.hostPresent(); }));
    watcher.setHostRegistered(false);
    EXPECT_TRUE(test::runLoopUntil([&] { return !watch.hostPresent(); }));
    watcher.setHostRegistered(true);
    EXPECT_TRUE(test::runLoopUntil([&] { return watch.hostPresent(); }));
  }
  EXPECT_TRUE(test::runLoopUntil([&] { return !watch.hostPresent(); })) << "the watcher left the bus";
  EXPECT_EQ(changes, (std::vector<bool>{true, false, true, false}));
  // A watcher that is already there with its host is seen at once.
  test::FakeStatusNotifierWatcher again(true);
  TrayHostWatch later;
  EXPECT_TRUE(test::runLoopUntil([&] { return later.hostPresent(); }));
}

// Closing in the first moments of a run, before the bus has said whether
// there is a tray: the close waits for the answer instead of taking "no
// answer yet" for "no tray".
TEST(ClosePolicyTest, AWindowClosedBeforeTheBusAnsweredIsDecidedByTheAnswer) {
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  test::FakeStatusNotifierWatcher watcher(true);
  std::optional<int> exitStatus;
  SystemTrayHelper::setExitForTesting([&](int status) { exitStatus = status; });
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_widget_show(window);
  attachClosePolicy(GTK_WINDOW(window));  // the bus is asked from here on
  gtk_window_close(GTK_WINDOW(window));
  EXPECT_TRUE(test::runLoopUntil([&] { return !gtk_widget_get_visible(window); }, 5s));
  test::expectNothingWithin(200ms, [&] { return exitStatus.has_value(); }, "closed as if there were no tray");
  SystemTrayHelper::resetForTesting();
  gtk_widget_destroy(window);
}

// The main window as start-up makes it, with a web view holding the focus
// (as the home page's does), and "Quit" recorded instead of ending the test.
class MainWindowTest : public testing::Test {
 protected:
  void SetUp() override {
    WindowHelper::resetForTesting();
    SystemTrayHelper::setExitForTesting([this](int status) { exitStatus = status; });
    test::await(WindowHelper::init());
    {
      const WebViewConstruction engineOwned;
      view = WEBKIT_WEB_VIEW(webkit_web_view_new());
    }
    gtk_container_add(GTK_CONTAINER(window()), GTK_WIDGET(view));
    gtk_widget_show(GTK_WIDGET(view));
    webkit_web_view_load_html(view, "<input autofocus>", "about:blank");
    ASSERT_TRUE(test::runLoopUntil([&] { return gtk_widget_get_mapped(GTK_WIDGET(window())); }));
    gtk_widget_grab_focus(GTK_WIDGET(view));
  }
  void TearDown() override {
    SystemTrayHelper::resetForTesting();
    WindowHelper::resetForTesting();
  }

  static GtkWindow* window() { return WindowHelper::mainWindow(); }
  static bool visible() { return gtk_widget_get_visible(GTK_WIDGET(window())); }

  // A key as the display server delivers it to the window.
  static void press(guint keyval, GdkModifierType state = static_cast<GdkModifierType>(0)) {
    GdkEvent* event = gdk_event_new(GDK_KEY_PRESS);
    event->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(GTK_WIDGET(window()))));
    event->key.send_event = FALSE;
    event->key.time = GDK_CURRENT_TIME;
    event->key.keyval = keyval;
    event->key.state = state;
    GdkKeymapKey* keys = nullptr;
    gint count = 0;
    GdkKeymap* keymap = gdk_keymap_get_for_display(gdk_display_get_default());
    if (gdk_keymap_get_entries_for_keyval(keymap, keyval, &keys, &count) && count > 0) {
      event->key.hardware_keycode = static_cast<guint16>(keys[0].keycode);
    }
    g_free(keys);
    gdk_event_set_device(event, gdk_seat_get_keyboard(gdk_display_get_default_seat(gdk_display_get_default())));
    gtk_main_do_event(event);
    gdk_event_free(event);
  }

  std::optional<int> exitStatus;
  WebKitWebView* view = nullptr;
};

TEST_F(MainWindowTest, WithoutATrayClosingQuitsAndHidesNothing) {
  ASSERT_FALSE(trayHostPresent());
  gtk_window_close(window());
  test::runLoopUntil([&] { return exitStatus.has_value(); }, 1s);
  EXPECT_EQ(exitStatus, 0);
  EXPECT_TRUE(visible()) << "quitting leaves nothing to hide";
}

TEST_F(MainWindowTest, WithATrayClosingHidesAndShowBringsItBack) {
  test::FakeStatusNotifierWatcher watcher(true);
  ASSERT_TRUE(test::runLoopUntil([] { return trayHostPresent(); }));
  gtk_window_close(window());
  EXPECT_TRUE(test::runLoopUntil([] { return !visible(); }));
  EXPECT_FALSE(exitStatus.has_value());
  WindowHelper::showWindow();
  EXPECT_TRUE(test::runLoopUntil([] { return visible(); }));

  // The tray's host goes away (its panel quits): from then on closing quits.
  watcher.setHostRegistered(false);
  ASSERT_TRUE(test::runLoopUntil([] { return !trayHostPresent(); }));
  press(GDK_KEY_w, GDK_CONTROL_MASK);
  EXPECT_TRUE(test::runLoopUntil([&] { return exitStatus.has_value(); }, 1s));
  EXPECT_EQ(exitStatus, 0);
  EXPECT_TRUE(visible());
}

// A desktop whose tray speaks only XEmbed shows the icon's fallback: closing
// hides the window there too.
TEST_F(MainWindowTest, WithOnlyAnXEmbedTrayClosingHides) {
  GtkWidget* trayManager = gtk_invisible_new();
  gtk_widget_realize(trayManager);
  ASSERT_TRUE(gtk_selection_owner_set(trayManager, gdk_atom_intern_static_string("_NET_SYSTEM_TRAY_S0"),
                                      GDK_CURRENT_TIME));
  EXPECT_TRUE(trayHostPresent());
  gtk_window_close(window());
  EXPECT_TRUE(test::runLoopUntil([] { return !visible(); }));
  test::expectNothingWithin(200ms, [&] { return exitStatus.has_value(); }, "quit though the tray shows the icon");
  gtk_widget_destroy(trayManager);
  EXPECT_TRUE(test::runLoopUntil([] { return !trayHostPresent(); }));
}

TEST_F(MainWindowTest, CtrlWClosesAsTheCloseButtonDoes) {
  test::FakeStatusNotifierWatcher watcher(true);
  ASSERT_TRUE(test::runLoopUntil([] { return trayHostPresent(); }));
  press(GDK_KEY_w, GDK_CONTROL_MASK);
  EXPECT_TRUE(test::runLoopUntil([] { return !visible(); }));
  EXPECT_FALSE(exitStatus.has_value());
}

TEST_F(MainWindowTest, CtrlQQuitsAsTheTraysQuitDoes) {
  test::FakeStatusNotifierWatcher watcher(true);
  ASSERT_TRUE(test::runLoopUntil([] { return trayHostPresent(); }));
  press(GDK_KEY_q);
  EXPECT_FALSE(exitStatus.has_value()) << "a plain q is the page's";
  press(GDK_KEY_q, GDK_CONTROL_MASK);
  EXPECT_EQ(exitStatus, 0) << "at once, with a tray or without";
}

TEST_F(MainWindowTest, F11TogglesFullScreenOnlyInTheWorkingPhase) {
  press(GDK_KEY_F11);
  test::expectNothingWithin(200ms, [] { return windowFullScreen(window()); }, "the launch window went full screen");
  test::await(WindowHelper::restoreWindow());
  press(GDK_KEY_F11);
  EXPECT_TRUE(windowFullScreen(window()));
  press(GDK_KEY_F11);
  EXPECT_FALSE(windowFullScreen(window()));
}

}  // namespace
}  // namespace lorvane

// The main window's phases on a real GTK window under the virtual display.
#include "helpers/window_helper.h"

#include <gtest/gtest.h>

#include "helpers/launch_screen.h"
#include "support/test_environment.h"

namespace lorvane {
namespace {

using namespace std::chrono_literals;

void pump(std::chrono::milliseconds time) { test::runLoopUntil([] { return false; }, time); }

struct Allocation {
  int width = 0, height = 0;
};

class WindowHelperTest : public testing::Test {
 protected:
  void SetUp() override {
    test::await(WindowHelper::init());
    content_ = gtk_drawing_area_new();
    gtk_container_add(GTK_CONTAINER(WindowHelper::mainWindow()), content_);
    gtk_widget_show(content_);
  }
  void TearDown() override { WindowHelper::resetForTesting(); }

  Allocation contentSize() const {
    return {gtk_widget_get_allocated_width(content_), gtk_widget_get_allocated_height(content_)};
  }
  Allocation windowSize() const {
    Allocation a;
    gtk_window_get_size(WindowHelper::mainWindow(), &a.width, &a.height);
    return a;
  }

  GtkWidget* content_ = nullptr;
};

TEST_F(WindowHelperTest, LaunchPhaseIsSmallFixedAndBecomesOpaqueAfterHalfASecond) {
  pump(200ms);
  auto g = WindowHelper::geometry();
  EXPECT_EQ(g.width, 600);
  EXPECT_EQ(g.height, 400);
  EXPECT_EQ(g.minWidth, 600);
  EXPECT_EQ(g.minHeight, 400);
  EXPECT_FALSE(g.resizable);
  EXPECT_FALSE(g.minimisable);
  EXPECT_FALSE(g.maximisable);
  EXPECT_FALSE(gtk_window_get_resizable(WindowHelper::mainWindow()));
  EXPECT_DOUBLE_EQ(g.opacity, 0.0);
  ASSERT_TRUE(test::runLoopUntil([] { return WindowHelper::geometry().opacity == 1.0; }, 2000ms));
  EXPECT_EQ(windowSize().width, 600);
  EXPECT_EQ(windowSize().height, 400);
  EXPECT_EQ(contentSize().width, 600);
  EXPECT_EQ(contentSize().height, 400);
}

TEST_F(WindowHelperTest, WorkingPhaseIsLargeResizableAndFadesInToExactlyOne) {
  pump(700ms);
  test::await(WindowHelper::restoreWindow());
  EXPECT_TRUE(WindowHelper::windowRestored());
  auto g = WindowHelper::geometry();
  EXPECT_TRUE(g.resizable);
  EXPECT_TRUE(g.minimisable);
  EXPECT_TRUE(g.maximisable);
  EXPECT_EQ(g.minWidth, 1380);
  EXPECT_EQ(g.minHeight, 850);
  EXPECT_LT(g.opacity, 1.0);
  ASSERT_TRUE(test::runLoopUntil([] { return WindowHelper::geometry().opacity == 1.0; }, 3000ms));
  pump(200ms);
  EXPECT_EQ(windowSize().width, 1380);
  EXPECT_EQ(windowSize().height, 850);
  EXPECT_EQ(contentSize().width, 1380);
  EXPECT_EQ(contentSize().height, 850);
}

TEST_F(WindowHelperTest, RestoreChangesTheWindowOnlyOnce) {
  pump(700ms);
  test::await(WindowHelper::restoreWindow());
  ASSERT_TRUE(test::runLoopUntil([] { return WindowHelper::geometry().opacity == 1.0; }, 3000ms));
  // The person resizes the window; later calls must not undo it.
  gtk_window_resize(WindowHelper::mainWindow(), 1500, 900);
  pump(200ms);
  for (int i = 0; i < 5; ++i) test::await(WindowHelper::restoreWindow());
  pump(300ms);
  EXPECT_DOUBLE_EQ(WindowHelper::geometry().opacity, 1.0);
  EXPECT_EQ(windowSize().width, 1500);
}

TEST_F(WindowHelperTest, ShowWindowBringsBackAHiddenWindow) {
  pump(200ms);
  gtk_widget_hide(GTK_WIDGET(WindowHelper::mainWindow()));
  EXPECT_FALSE(gtk_widget_get_visible(GTK_WIDGET(WindowHelper::mainWindow())));
  WindowHelper::showWindow();
  EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(WindowHelper::mainWindow())));
}

TEST_F(WindowHelperTest, ClosingHidesInsteadOfDestroying) {
  pump(200ms);
  GdkEvent* event = gdk_event_new(GDK_DELETE);
  event->any.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(GTK_WIDGET(WindowHelper::mainWindow()))));
  gtk_main_do_event(event);
  gdk_event_free(event);
  ASSERT_NE(WindowHelper::mainWindow(), nullptr);
  EXPECT_FALSE(gtk_widget_get_visible(GTK_WIDGET(WindowHelper::mainWindow())));
}

TEST(LaunchScreenTest, LaunchImageByLanguage) {
  EXPECT_EQ(WindowHelper::launchImageName("zh"), "images/launch/zh.jpg");
  for (const char* other : {"en", "tw", "ja", "zh_Hans", "ZH", ""}) {
    EXPECT_EQ(WindowHelper::launchImageName(other), "images/launch/en.jpg") << other;
  }
}

}  // namespace
}  // namespace lorvane

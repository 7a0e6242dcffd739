// The main window's phases on a real GTK window under the virtual display.
#include "helpers/window_helper.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "helpers/launch_screen.h"
#include "helpers/system_tray_helper.h"
#include "helpers/window_close_policy.h"
#include "support/expect_nothing_within.h"
#include "support/fake_status_notifier_watcher.h"
#include "support/test_environment.h"

namespace lorvane {
namespace {

using namespace std::chrono_literals;

// The main window is on the screen (its launch options applied on realize).
bool onScreen() {
  return test::runLoopUntil([] { return gtk_widget_get_mapped(GTK_WIDGET(WindowHelper::mainWindow())); });
}
// The launch phase's half second is over: the window turned opaque.
bool opaque() {
  return test::runLoopUntil([] { return WindowHelper::requested().opacity == 1.0; }, 10s);
}
// The display server has configured the window to `width` x `height`.
bool configuredTo(int width, int height) {
  return test::runLoopUntil([&] {
    int w = 0, h = 0;
    gtk_window_get_size(WindowHelper::mainWindow(), &w, &h);
    return w == width && h == height;
  });
}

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

  // The child's allocation shows the room layout really gave the content, which the window's own
  // size does not prove.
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
  ASSERT_TRUE(onScreen());
  auto g = WindowHelper::requested();
  EXPECT_EQ(g.size.width, 600);
  EXPECT_EQ(g.size.height, 400);
  EXPECT_EQ(g.minimumSize.width, 600);
  EXPECT_EQ(g.minimumSize.height, 400);
  EXPECT_FALSE(g.resizable);
  EXPECT_FALSE(g.minimisable);
  EXPECT_FALSE(g.maximisable);
  EXPECT_FALSE(gtk_window_get_resizable(WindowHelper::mainWindow()));
  EXPECT_DOUBLE_EQ(g.opacity, 0.0);
  ASSERT_TRUE(test::runLoopUntil([] { return WindowHelper::requested().opacity == 1.0; }, 2000ms));
  EXPECT_EQ(windowSize().width, 600);
  EXPECT_EQ(windowSize().height, 400);
  EXPECT_EQ(contentSize().width, 600);
  EXPECT_EQ(contentSize().height, 400);
}

TEST_F(WindowHelperTest, WorkingPhaseIsLargeResizableAndFadesInToExactlyOne) {
  ASSERT_TRUE(opaque());
  test::await(WindowHelper::restoreWindow());
  EXPECT_TRUE(WindowHelper::windowRestored());
  auto g = WindowHelper::requested();
  EXPECT_TRUE(g.resizable);
  EXPECT_TRUE(g.minimisable);
  EXPECT_TRUE(g.maximisable);
  EXPECT_EQ(g.minimumSize.width, 1380);
  EXPECT_EQ(g.minimumSize.height, 850);
  EXPECT_LT(g.opacity, 1.0);
  ASSERT_TRUE(test::runLoopUntil([] { return WindowHelper::requested().opacity == 1.0; }, 3000ms));
  configuredTo(1380, 850);
  EXPECT_EQ(windowSize().width, 1380);
  EXPECT_EQ(windowSize().height, 850);
  EXPECT_EQ(contentSize().width, 1380);
  EXPECT_EQ(contentSize().height, 850);
}

TEST_F(WindowHelperTest, TheLaunchDelayDoesNotJumpTheFadeIn) {
  // The working phase begins before the launch window's half second is up.
  ASSERT_TRUE(onScreen());
  test::await(WindowHelper::restoreWindow());
  std::vector<double> seen;
  const guint sampler = g_timeout_add(1, [](gpointer data) -> gboolean {
    static_cast<std::vector<double>*>(data)->push_back(WindowHelper::requested().opacity);
    return G_SOURCE_CONTINUE;
  }, &seen);
  ASSERT_TRUE(test::runLoopUntil([] { return WindowHelper::requested().opacity == 1.0; }, 3000ms));
  // The launch delay's own timer (half a second from the start) has fired
  // by now, wherever the fade-in was when it did.
  test::runLoopUntil([] { return false; }, 500ms);
  g_source_remove(sampler);
  ASSERT_GT(seen.size(), 50u);
  for (std::size_t i = 1; i < seen.size(); ++i) {
    ASSERT_GE(seen[i], seen[i - 1]) << "the opacity went back at sample " << i;
  }
  EXPECT_GT(std::count_if(seen.begin(), seen.end(), [](double o) { return o > 0.5 && o < 1.0; }), 0);
}

TEST_F(WindowHelperTest, RestoreChangesTheWindowOnlyOnce) {
  ASSERT_TRUE(opaque());
  test::await(WindowHelper::restoreWindow());
  ASSERT_TRUE(test::runLoopUntil([] { return WindowHelper::requested().opacity == 1.0; }, 3000ms));
  // The person resizes the window; later calls must not undo it.
  gtk_window_resize(WindowHelper::mainWindow(), 1500, 900);
  ASSERT_TRUE(configuredTo(1500, 900));
  for (int i = 0; i < 5; ++i) test::await(WindowHelper::restoreWindow());
  test::expectNothingWithin(
      300ms, [this] { return WindowHelper::requested().opacity != 1.0 || windowSize().width != 1500; },
      "a later restore changed the window");
  EXPECT_DOUBLE_EQ(WindowHelper::requested().opacity, 1.0);
  EXPECT_EQ(windowSize().width, 1500);
}

TEST_F(WindowHelperTest, ShowWindowBringsBackAHiddenWindow) {
  ASSERT_TRUE(onScreen());
  gtk_widget_hide(GTK_WIDGET(WindowHelper::mainWindow()));
  EXPECT_FALSE(gtk_widget_get_visible(GTK_WIDGET(WindowHelper::mainWindow())));
  WindowHelper::showWindow();
  EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(WindowHelper::mainWindow())));
}

// Where a tray can bring it back; without one, closing quits, which ended
// this test's process with status 0 before it looked at anything.
TEST_F(WindowHelperTest, ClosingHidesInsteadOfDestroying) {
  test::FakeStatusNotifierWatcher watcher(true);
  std::optional<int> exitStatus;
  SystemTrayHelper::setExitForTesting([&](int status) { exitStatus = status; });
  ASSERT_TRUE(onScreen());
  ASSERT_TRUE(test::runLoopUntil([] { return trayHostPresent(); }));
  GdkEvent* event = gdk_event_new(GDK_DELETE);
  event->any.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(GTK_WIDGET(WindowHelper::mainWindow()))));
  gtk_main_do_event(event);
  gdk_event_free(event);
  ASSERT_NE(WindowHelper::mainWindow(), nullptr);
  EXPECT_FALSE(gtk_widget_get_visible(GTK_WIDGET(WindowHelper::mainWindow())));
  EXPECT_FALSE(exitStatus.has_value());
  SystemTrayHelper::resetForTesting();
}

// A second virtual display with a small laptop's screen, made the default
// display for as long as it lives.
//
// GDK's X11 backend does not free a display it closed, nor the windows that
// were on it, so what this thread allocates while the second display lives
// is kept out of the leak check. The client only ever has its one display.
class SmallScreen {
 public:
  SmallScreen(int width, int height) {
#if defined(__SANITIZE_ADDRESS__)
    // Stays in force until the matching enable in the destructor, so the calls must remain paired
    // on one thread.
    __lsan_disable();
#endif
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    // With -displayfd 1 the server picks a free display and writes its number to standard output,
    // which the pipe below captures.
    const char* argv[] = {"Xvfb", "-displayfd", "1", "-screen", "0", screen.c_str(), "-nolisten", "tcp", nullptr};
    int out = -1;
    GError* error = nullptr;
    if (!g_spawn_async_with_pipes(nullptr, const_cast<char**>(argv), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr,
                                  &pid_, nullptr, &out, nullptr, &error)) {
      ADD_FAILURE() << "Xvfb: " << error->message;
      g_error_free(error);
      // display_ stays null on this path, so ready() reports the failure to the test.
      return;
    }
    // Xvfb writes its display number once it accepts connections.
    std::string number;
    char c = 0;
    while (read(out, &c, 1) == 1 && c != '\n') number += c;
    close(out);
    // A number of 99, for example, opens display ":99".
    display_ = gdk_display_open((":" + number).c_str());
    if (!display_) return;
    previous_ = gdk_display_get_default();
    gdk_display_manager_set_default_display(gdk_display_manager_get(), display_);
  }
  ~SmallScreen() {
    if (display_) {
      // The old default returns before the display closes, so the default never refers to a closed
      // one. The server is ended last, because GDK exits the process when an open display loses
      // its connection.
      gdk_display_manager_set_default_display(gdk_display_manager_get(), previous_);
      gdk_display_close(display_);
    }
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
#if defined(__SANITIZE_ADDRESS__)
    __lsan_enable();
#endif
  }
  bool ready() const { return display_ != nullptr; }

 private:
  GPid pid_ = 0;
  GdkDisplay* display_ = nullptr;
  GdkDisplay* previous_ = nullptr;
};

TEST(SmallScreenTest, TheWorkingWindowFitsTheWorkAreaAndIsCentredThere) {
  struct Case {
    int screenWidth, screenHeight;
    int width, height;
  };
  for (const Case& c : {Case{1366, 768, 1366, 768}, Case{1280, 1024, 1280, 850}, Case{1440, 800, 1380, 800}}) {
    SCOPED_TRACE(std::to_string(c.screenWidth) + "x" + std::to_string(c.screenHeight));
    SmallScreen screen(c.screenWidth, c.screenHeight);
    ASSERT_TRUE(screen.ready());
    test::await(WindowHelper::init());
    ASSERT_TRUE(opaque());
    test::await(WindowHelper::restoreWindow());
    ASSERT_TRUE(test::runLoopUntil([] { return WindowHelper::requested().opacity == 1.0; }, 3000ms));
    // Sized and moved as the display server reports them back.
    test::runLoopUntil([&] {
      int width = 0, height = 0, x = -1, y = -1;
      gtk_window_get_size(WindowHelper::mainWindow(), &width, &height);
      gtk_window_get_position(WindowHelper::mainWindow(), &x, &y);
      return width == c.width && height == c.height && x == (c.screenWidth - c.width) / 2 &&
             y == (c.screenHeight - c.height) / 2;
    });
    const auto g = WindowHelper::requested();
    EXPECT_EQ(g.size.width, c.width);
    EXPECT_EQ(g.size.height, c.height);
    EXPECT_EQ(g.minimumSize.width, c.width);
    EXPECT_EQ(g.minimumSize.height, c.height);
    int width = 0, height = 0, x = -1, y = -1;
    gtk_window_get_size(WindowHelper::mainWindow(), &width, &height);
    gtk_window_get_position(WindowHelper::mainWindow(), &x, &y);
    EXPECT_EQ(width, c.width);
    EXPECT_EQ(height, c.height);
    EXPECT_EQ(x, (c.screenWidth - c.width) / 2);
    EXPECT_EQ(y, (c.screenHeight - c.height) / 2);
    WindowHelper::resetForTesting();
  }
}

TEST(LaunchScreenTest, LaunchImageByLanguage) {
  EXPECT_EQ(WindowHelper::launchImageName("zh"), "images/launch/zh.jpg");
  // Only the exact lower-case "zh" selects the Chinese image; variants, other languages and an
  // empty code get the English one.
  for (const char* other : {"en", "tw", "ja", "zh_Hans", "ZH", ""}) {
    EXPECT_EQ(WindowHelper::launchImageName(other), "images/launch/en.jpg") << other;
  }
}

}  // namespace
}  // namespace lorvane

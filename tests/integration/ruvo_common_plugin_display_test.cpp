// The native plug-in's display-bound methods, through the real library, the
// real loader and the real channel, on the virtual X display.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <string>
#include <vector>

#include "generated/build_settings.h"
#include "global/plugin_helper.h"
#include "platform/binary_messenger.h"
#include "platform/method_channel.h"
#include "platform/plugin_loader.h"
#include "ruvo_common/ruvo_common_plugin.h"
#include "support/test_environment.h"

namespace lorvane {
namespace {

// The suite opens the built plug-in library once and registers it with the messenger's registrar,
// so each test reaches the native code by method name over the "ruvo_common" channel. The answers
// are then held against what GDK and GTK report directly: the monitor geometry for the size, the
// list of toplevel windows for the about dialog. Dialogs belong to the process, and the fixture
// closes none of them.
class RuvoCommonDisplayTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    // A failed assertion returns from this function, so without a display the library is neither
    // opened nor registered.
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "needs a display";
    PluginLibrary::open(std::string(LORVANE_BUILD_DIR) + "/" RUVO_COMMON_LIBRARY_FILE)
        .registerWith(BinaryMessenger::instance().registrar(), RUVO_COMMON_REGISTER_SYMBOL);
  }

  static EncodableValue call(const std::string& method) {
    // The channel is a temporary, but it lives until the end of the full expression and so
    // outlasts the wait.
    return test::await(MethodChannel("ruvo_common").invokeMethod(method));
  }

  static std::vector<GtkAboutDialog*> aboutDialogs() {
    std::vector<GtkAboutDialog*> found;
    GList* toplevels = gtk_window_list_toplevels();
    for (GList* item = toplevels; item; item = item->next) {
      if (GTK_IS_ABOUT_DIALOG(item->data)) found.push_back(GTK_ABOUT_DIALOG(item->data));
    }
    // The list is ours to free, but it holds no references to its windows: the returned pointers
    // are good only while the dialogs live.
    g_list_free(toplevels);
    return found;
  }
};

TEST_F(RuvoCommonDisplayTest, ScreenSizeIsThePrimaryMonitorInLogicalPixels) {
  GdkDisplay* display = gdk_display_get_default();
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  // A display need not name a primary monitor; the first one stands in then.
  if (!monitor) monitor = gdk_display_get_monitor(display, 0);
  ASSERT_NE(monitor, nullptr);
  GdkRectangle geometry{};
  gdk_monitor_get_geometry(monitor, &geometry);
  ASSERT_GT(geometry.width, 0);
  ASSERT_NE(geometry.width, geometry.height) << "a square screen would hide swapped sides";

  const EncodableValue reply = call("getScreenSize");
  // GDK gives whole numbers, the reply is expected in doubles: a width of 1280 comes back as
  // 1280.0.
  EXPECT_EQ(reply, EncodableValue(
                       EncodableMap{{EncodableValue("width"), EncodableValue(static_cast<double>(geometry.width))},
                                    {EncodableValue("height"), EncodableValue(static_cast<double>(geometry.height))}}));
  EXPECT_EQ(test::await(PluginHelper::getScreenSize()),
            (ScreenRect{static_cast<double>(geometry.width), static_cast<double>(geometry.height)}));
}

TEST_F(RuvoCommonDisplayTest, ShowAboutPresentsOneDialogWithTheProgramsNameAndVersion) {
  EXPECT_TRUE(call("showAbout").isNull());
  std::vector<GtkAboutDialog*> dialogs = aboutDialogs();
  ASSERT_EQ(dialogs.size(), 1u);
  EXPECT_EQ(std::string(gtk_about_dialog_get_program_name(dialogs[0])), settings::kAppName);
  EXPECT_EQ(std::string(gtk_about_dialog_get_version(dialogs[0])), settings::kAppVersion);
  // Mapping happens while the main loop runs, so this waits instead of checking at once.
  EXPECT_TRUE(test::runLoopUntil([&] { return gtk_widget_get_mapped(GTK_WIDGET(dialogs[0])); }));

  // Asking again brings the same dialog forward instead of a second one.
  EXPECT_TRUE(call("showAbout").isNull());
  EXPECT_EQ(aboutDialogs(), dialogs);

  // Closing it ends it; the next request opens a fresh one.
  gtk_dialog_response(GTK_DIALOG(dialogs[0]), GTK_RESPONSE_DELETE_EVENT);
  // No loop runs in between, so the dialog has to leave the toplevel list during the response
  // itself. The pointers in `dialogs` must not be used from here on.
  EXPECT_TRUE(aboutDialogs().empty());
  EXPECT_TRUE(call("showAbout").isNull());
  EXPECT_EQ(aboutDialogs().size(), 1u);
}

}  // namespace
}  // namespace lorvane

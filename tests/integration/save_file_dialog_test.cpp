// The save-file dialog itself. Without a desktop portal the toolkit shows its
// own file chooser; the test answers it as a person would.
#include "helpers/save_file_dialog.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "platform/g_ref_ptr.h"
#include "support/http_cache_test_support.h"
#include "support/test_environment.h"

namespace lorvane {
namespace {

using namespace std::chrono_literals;

// Yields the visible file chooser among the program's top-level windows, or null when none is
// shown. If several were visible, the last one listed would win.
GtkFileChooserDialog* shownFileChooser() {
  GtkFileChooserDialog* found = nullptr;
  GList* windows = gtk_window_list_toplevels();
  for (GList* item = windows; item; item = item->next) {
    if (GTK_IS_FILE_CHOOSER_DIALOG(item->data) && gtk_widget_get_visible(GTK_WIDGET(item->data))) {
      found = GTK_FILE_CHOOSER_DIALOG(item->data);
    }
  }
  // Frees the list alone; the windows in it are not owned here, so the pointer returned is
  // borrowed.
  g_list_free(windows);
  return found;
}

class SaveFileDialogTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "run under xvfb-run";
    // With this variable set, GTK could hand the choice to a portal, whose dialog is not among
    // this process's windows, and shownFileChooser would never find it.
    g_unsetenv("GTK_USE_PORTAL");
    parent_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_widget_show(parent_);
  }
  void TearDown() override { gtk_widget_destroy(parent_); }

  // Runs the main loop until the chooser appears. After 10 s without one it yields null, so
  // callers assert on the result before using it.
  GtkFileChooserDialog* waitForDialog() {
    GtkFileChooserDialog* dialog = nullptr;
    test::runLoopUntil([&] { return (dialog = shownFileChooser()) != nullptr; }, 10s);
    return dialog;
  }

  GtkWidget* parent_ = nullptr;
  const std::string folder_ = test::freshDirectory(test::testRoot(), "chosen");
};

TEST_F(SaveFileDialogTest, ProposesTheNameModallyAndYieldsTheChosenPath) {
  auto choice = SaveFileDialog::chooseSavePath("Product roadmap – v2.png", GTK_WINDOW(parent_));
  GtkFileChooserDialog* dialog = waitForDialog();
  ASSERT_NE(dialog, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  GUniquePtr<char> proposed(gtk_file_chooser_get_current_name(chooser));
  EXPECT_STREQ(proposed.get(), "Product roadmap – v2.png");
  EXPECT_EQ(gtk_file_chooser_get_action(chooser), GTK_FILE_CHOOSER_ACTION_SAVE);
  EXPECT_TRUE(gtk_file_chooser_get_do_overwrite_confirmation(chooser));
  EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(dialog)), GTK_WINDOW(parent_));
  EXPECT_TRUE(gtk_window_get_modal(GTK_WINDOW(dialog)));
  EXPECT_FALSE(choice.done());  // the loop runs while the person decides

  // The name is new in a folder made fresh for the test, so the overwrite confirmation checked
  // above does not interrupt the save.
  const std::string path = folder_ + "/roadmap.png";
  ASSERT_TRUE(gtk_file_chooser_set_current_folder(chooser, folder_.c_str()));
  gtk_file_chooser_set_current_name(chooser, "roadmap.png");
  // The chooser has taken the folder: what it would save is the path.
  test::runLoopUntil(
      [&] {
        // The chooser may have no file name yet, so null counts as "not ready" and the loop keeps
        // running.
        GUniquePtr<char> chosen(gtk_file_chooser_get_filename(chooser));
        return chosen && path == chosen.get();
      },
      10s);
  // Pressing the dialog's own accept button takes the route a person's click does.
  GtkWidget* save = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  ASSERT_NE(save, nullptr);
  gtk_button_clicked(GTK_BUTTON(save));
  EXPECT_EQ(test::await(std::move(choice), 10s), path);
  EXPECT_EQ(shownFileChooser(), nullptr);
}

// Also covers a call without a parent window: the dialog still appears, transient for nothing, and
// cancelling yields nullopt rather than an empty path.
TEST_F(SaveFileDialogTest, CancelYieldsNothing) {
  auto choice = SaveFileDialog::chooseSavePath("export.svg", nullptr);
  GtkFileChooserDialog* dialog = waitForDialog();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(dialog)), nullptr);
  gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
  EXPECT_EQ(test::await(std::move(choice), 10s), std::nullopt);
}

}  // namespace
}  // namespace lorvane

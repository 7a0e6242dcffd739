// Every native dialog answered with the keyboard alone: keys pressed through
// the X server's test extension reach the dialog that has the keyboard
// focus (given to it as a window manager gives it to a new dialog), as they
// do from a real keyboard. Tab moves to the next button, Enter presses the
// focused one (or the default), Escape cancels or closes.
#include <gtest/gtest.h>

#include <gtk/gtk.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "helpers/save_file_dialog.h"
#include "pages/home/dialogs.h"
#include "platform/g_ref_ptr.h"
#include "started_config.h"
#include "support/test_environment.h"

// Last: Xlib's macros (None, Status, True, ...) would break the headers above.
#include <gdk/gdkx.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace lorvane {
namespace {

using namespace std::chrono_literals;

// The dialog on screen (the newest visible dialog window), once the X
// server has mapped it.
GtkWindow* shownDialog() {
  GtkWindow* found = nullptr;
  GList* toplevels = gtk_window_list_toplevels();
  for (GList* item = toplevels; item; item = item->next) {
    GtkWidget* window = GTK_WIDGET(item->data);
    GdkWindow* gdkWindow = gtk_widget_get_window(window);
    if (GTK_IS_DIALOG(window) && gtk_widget_get_mapped(window) && gdkWindow && gdk_window_is_viewable(gdkWindow)) {
      found = GTK_WINDOW(window);
    }
  }
  g_list_free(toplevels);
  return found;
}

// Gives `dialog` the keyboard focus, then presses and releases each key.
void type(GtkWindow* dialog, const std::vector<KeySym>& keys) {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(dialog));
  Display* xdisplay = GDK_DISPLAY_XDISPLAY(display);
  gdk_x11_display_error_trap_push(display);
  XSetInputFocus(xdisplay, GDK_WINDOW_XID(gtk_widget_get_window(GTK_WIDGET(dialog))), RevertToParent, CurrentTime);
  XSync(xdisplay, False);
  ASSERT_EQ(gdk_x11_display_error_trap_pop(display), 0) << "the dialog could not take the focus";
  // The toolkit hands keys to the focused button once it knows it has the focus.
  ASSERT_TRUE(test::runLoopUntil([&] { return gtk_window_has_toplevel_focus(dialog); }));
  for (const KeySym key : keys) {
    const KeyCode code = XKeysymToKeycode(xdisplay, key);
    XTestFakeKeyEvent(xdisplay, code, True, 0);
    XTestFakeKeyEvent(xdisplay, code, False, 0);
  }
  XFlush(xdisplay);
}

// One dialog: how to open it, and what it has answered so far ("" while
// it is open).
struct OpenDialog {
  std::function<std::string()> answer;
};

using Opener = std::function<OpenDialog()>;

OpenDialog clearCacheQuestion() {
  auto task = std::make_shared<Task<bool>>(confirmClearCacheWithDialog());
  return {[task]() -> std::string {
    if (!task->done()) return "";
    return task->result() ? "clear" : "keep";
  }};
}

OpenDialog privacyExplanation() {
  auto task = std::make_shared<Task<void>>(explainPrivacySettingsWithDialog());
  return {[task]() -> std::string { return task->done() ? "closed" : ""; }};
}

OpenDialog exportFailure() {
  auto task = std::make_shared<Task<void>>(
      tellExportFailedWithDialog("/home/someone/Maps/roadmap.png", "cannot move: No such file or directory", nullptr));
  return {[task]() -> std::string { return task->done() ? "closed" : ""; }};
}

OpenDialog aboutDialog() {
  auto weak = std::make_shared<GWeakPtr<GtkWidget>>(AboutDialog::show([] {}));
  return {[weak]() -> std::string { return *weak ? "" : "closed"; }};
}

OpenDialog saveDialog() {
  g_unsetenv("GTK_USE_PORTAL");
  auto task = std::make_shared<Task<std::optional<std::string>>>(
      SaveFileDialog::chooseSavePath("roadmap.png", nullptr));
  return {[task]() -> std::string {
    if (!task->done()) return "";
    const auto path = task->result();
    if (!path) return "cancelled";
    return path->ends_with("/roadmap.png") ? "saved as proposed" : "saved as " + *path;
  }};
}

TEST(DialogKeyboardTest, EveryDialogAnswersToTabEnterAndEscape) {
  test::startConfig("[Main]\n");
  struct Case {
    const char* dialog;
    Opener open;
    std::vector<KeySym> keys;
    std::string answer;
  } cases[] = {
      // The first button has the focus: the harmless one.
      {"clear cache", clearCacheQuestion, {XK_Return}, "keep"},
      {"clear cache", clearCacheQuestion, {XK_Tab, XK_Return}, "clear"},
      {"clear cache", clearCacheQuestion, {XK_Tab, XK_Escape}, "keep"},
      {"about", aboutDialog, {XK_Return}, "closed"},
      {"about", aboutDialog, {XK_Escape}, "closed"},
      {"microphone settings", privacyExplanation, {XK_Return}, "closed"},
      {"microphone settings", privacyExplanation, {XK_Escape}, "closed"},
      {"export not saved", exportFailure, {XK_Return}, "closed"},
      {"export not saved", exportFailure, {XK_Escape}, "closed"},
      // The name field has the focus; Enter saves under the proposed name.
      {"save", saveDialog, {XK_Return}, "saved as proposed"},
      {"save", saveDialog, {XK_Escape}, "cancelled"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.dialog) + ", keys " + testing::PrintToString(c.keys));
    OpenDialog open = c.open();
    GtkWindow* dialog = nullptr;
    ASSERT_TRUE(test::runLoopUntil([&] { return (dialog = shownDialog()) != nullptr; }, 10s)) << "not shown";
    type(dialog, c.keys);
    std::string answer;
    EXPECT_TRUE(test::runLoopUntil([&] { return !(answer = open.answer()).empty(); }, 10s)) << "no answer";
    EXPECT_EQ(answer, c.answer);
    EXPECT_TRUE(test::runLoopUntil([] { return shownDialog() == nullptr; })) << "still on screen";
  }
}

}  // namespace
}  // namespace lorvane

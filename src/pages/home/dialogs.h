// The client's two native dialogs, modal over the main window.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <string>

#include "platform/message_dialog.h"
#include "platform/task.h"

namespace lorvane {

// Logo, name (" - DEV" in a development installation), version and the
// copyright line, whose every seventh tap of one showing runs `onSeventhTap`.
class AboutDialog {
 public:
  static GtkWidget* show(std::function<void()> onSeventhTap);
  // The copyright line of a shown dialog, for tapping.
  static GtkWidget* copyrightOf(GtkWidget* dialog);
  static void tap(GtkWidget* dialog);
  static std::string titleText();
};

// "Clear cache": the question, "Cancel" and a red "Clear". Yields true for
// "Clear"; the dialog is closed by then.
Task<bool> confirmClearCacheWithDialog();

// An export that could not be saved at `path`: the heading says so, the
// text names the file and the reason. Not modal: the page goes on. Done
// when the dialog is closed.
Task<void> tellExportFailedWithDialog(const std::string& path, const std::string& reason, GtkWindow* parent);
// What that dialog shows, in the interface language.
MessageDialogContent exportFailedContent(const std::string& path, const std::string& reason, GtkWindow* parent);

// Where the desktop's microphone settings could not be opened: what the
// person should open instead. Done when the dialog is closed.
Task<void> explainPrivacySettingsWithDialog();

}  // namespace lorvane

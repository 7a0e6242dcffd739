/*
 * Asks for a save location with the desktop's native chooser and turns the answer into a local
 * path. The coroutine prepares the dialog, suspends until there is a response, then reads the
 * choice and destroys the dialog.
 */
#include "helpers/save_file_dialog.h"

#include "i18n/i18n.h"
#include "platform/dialog_response.h"
#include "platform/g_ref_ptr.h"

namespace lorvane {
namespace {

std::optional<std::string> chosenPath(GtkFileChooser* chooser) {
  GRefPtr<GFile> file = adoptGRef(gtk_file_chooser_get_file(chooser));
  if (!file) return std::nullopt;
  GUniquePtr<char> path(g_file_get_path(file.get()));
  // A location without a local path, such as some remote ones, looks like a cancel to the caller.
  if (!path) return std::nullopt;
  return std::string(path.get());
}

std::string startFolder() {
  const char* downloads = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  // The download folder may be unset or deleted; the home folder then stands in.
  if (downloads && g_file_test(downloads, G_FILE_TEST_IS_DIR)) return downloads;
  return g_get_home_dir();
}

}  // namespace

Task<std::optional<std::string>> SaveFileDialog::chooseSavePath(const std::string& proposedName, GtkWindow* parent) {
  const std::string title = I18N::tr("Save");
  const std::string accept = I18N::tr("Save");
  const std::string cancel = I18N::tr("Cancel");
  GRefPtr<GtkFileChooserNative> dialog = adoptGRef(gtk_file_chooser_native_new(
      title.c_str(), parent, GTK_FILE_CHOOSER_ACTION_SAVE, accept.c_str(), cancel.c_str()));
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog.get());
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog.get()), parent != nullptr);
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  gtk_file_chooser_set_current_folder(chooser, startFolder().c_str());
  gtk_file_chooser_set_current_name(chooser, proposedName.c_str());

  const int response = co_await runNativeDialog(GTK_NATIVE_DIALOG(dialog.get()));
  std::optional<std::string> path;
  // Read before the dialog is destroyed; any response but accept leaves the path empty.
  if (response == GTK_RESPONSE_ACCEPT) path = chosenPath(chooser);
  // Takes the dialog down but releases no reference; `dialog` drops its own when the coroutine
  // ends.
  gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(dialog.get()));
  co_return path;
}

}  // namespace lorvane

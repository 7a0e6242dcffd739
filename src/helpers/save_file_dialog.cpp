#include "helpers/save_file_dialog.h"

#include <coroutine>
#include <utility>

#include "i18n/i18n.h"
#include "platform/g_ref_ptr.h"

namespace lorvane {
namespace {

// The person's answer, filled in by the dialog's response handler.
struct PendingAnswer {
  bool answered = false;
  std::optional<std::string> path;
  std::coroutine_handle<> waiting;
};

std::optional<std::string> chosenPath(GtkFileChooser* chooser) {
  GRefPtr<GFile> file = adoptGRef(gtk_file_chooser_get_file(chooser));
  if (!file) return std::nullopt;
  GUniquePtr<char> path(g_file_get_path(file.get()));
  if (!path) return std::nullopt;
  return std::string(path.get());
}

void onResponse(GtkNativeDialog* dialog, gint response, gpointer data) {
  auto* answer = static_cast<PendingAnswer*>(data);
  if (answer->answered) return;
  answer->answered = true;
  if (response == GTK_RESPONSE_ACCEPT) answer->path = chosenPath(GTK_FILE_CHOOSER(dialog));
  if (!answer->waiting) return;
  // Resume once the toolkit has finished delivering the response, not in
  // the middle of its signal emission.
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer handle) -> gboolean {
        std::coroutine_handle<>::from_address(handle).resume();
        return G_SOURCE_REMOVE;
      },
      std::exchange(answer->waiting, nullptr).address(), nullptr);
}

struct WaitForAnswer {
  PendingAnswer& answer;
  bool await_ready() const noexcept { return answer.answered; }
  void await_suspend(std::coroutine_handle<> handle) { answer.waiting = handle; }
  void await_resume() const noexcept {}
};

std::string startFolder() {
  const char* downloads = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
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

  PendingAnswer answer;
  const gulong handler = g_signal_connect(dialog.get(), "response", G_CALLBACK(onResponse), &answer);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog.get()));
  co_await WaitForAnswer{answer};
  g_signal_handler_disconnect(dialog.get(), handler);
  gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(dialog.get()));
  co_return answer.path;
}

}  // namespace lorvane

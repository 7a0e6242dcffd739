// Saving what the page exports: a name and an extension are proposed in the
// save-file dialog, the bytes go to the path the person picks, and an export
// that could not be saved is said.
#include <gtk/gtk.h>

#include <string>
#include <utility>

#include "global/config.h"
#include "helpers/common_helper.h"
#include "helpers/save_file_dialog.h"
#include "pages/home/controller.h"
#include "pages/home/dialogs.h"
#include "pages/home/file_name_suggestion.h"
#include "platform/g_ref_ptr.h"

namespace lorvane {
namespace {

constexpr const char* kDefaultExtension = "lorvane";

// The window the dialog opens over: the one whose page asked, else the main
// view's; a window the person cannot see (the main window in the tray) is
// none, and the dialog comes up as a window of its own so that it is seen.
GtkWindow* dialogParent(GtkWindow* requester, const std::shared_ptr<WebViewController>& controller) {
  GtkWindow* parent = requester ? requester : controller ? controller->window() : nullptr;
  return parent && gtk_widget_get_visible(GTK_WIDGET(parent)) ? parent : nullptr;
}

}  // namespace

Task<void> HomePageController::onWebViewDownloadFile(std::vector<std::uint8_t> bytes,
                                                     std::optional<std::string> filename,
                                                     std::optional<std::string> extension, GtkWindow* requester) {
  Task<std::optional<std::string>> choosing = onWebViewChooseDownloadPath(std::move(filename), std::move(extension), requester);
  std::optional<std::string> path = co_await choosing;
  if (!path || path->empty()) co_return;
  // A failed write is not reported: the person finds no file.
  co_await CommonHelper::saveFile(bytes, *path);
}

Task<std::optional<std::string>> HomePageController::onWebViewChooseDownloadPath(std::optional<std::string> filename,
                                                                       std::optional<std::string> extension,
                                                                       GtkWindow* requester) {
  std::string proposedExtension = fileNameSuggestion(extension.value_or(""));
  if (proposedExtension.empty()) proposedExtension = kDefaultExtension;
  std::string proposedName = fileNameSuggestion(filename.value_or(""));
  if (proposedName.empty() || proposedName == Config::appName()) {
    proposedName = CommonHelper::getFileNameFromDatetime();
  }
  const std::string proposed = proposedName + "." + proposedExtension;

  std::optional<std::string> path;
  GRefPtr<GtkWindow> parent(dialogParent(requester, webViewController_));
  if (seams_.chooseSavePath) {
    path = co_await seams_.chooseSavePath(proposed, parent.get());
  } else {
    path = co_await SaveFileDialog::chooseSavePath(proposed, parent.get());
  }
  co_return path;
}

void HomePageController::onWebViewDownloadFailed(const std::string& path, const std::string& reason,
                                                 GtkWindow* requester) {
  GtkWindow* parent = dialogParent(requester, webViewController_);
  if (seams_.tellExportFailed) {
    detach(seams_.tellExportFailed(path, reason, parent));
  } else {
    detach(tellExportFailedWithDialog(path, reason, parent));
  }
}

}  // namespace lorvane

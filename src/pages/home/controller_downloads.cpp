// Saving what the page exports: a name and an extension are proposed in the
// save-file dialog, and the bytes go to the path the person picks.
#include <gtk/gtk.h>

#include <string>
#include <utility>

#include "global/config.h"
#include "helpers/common_helper.h"
#include "helpers/save_file_dialog.h"
#include "pages/home/controller.h"
#include "pages/home/file_name_suggestion.h"
#include "platform/g_ref_ptr.h"

namespace lorvane {
namespace {

constexpr const char* kDefaultExtension = "lorvane";

// The window the dialog is modal over: the main view's, else the
// application's active one.
GtkWindow* mainWindow(const std::shared_ptr<WebViewController>& controller) {
  if (controller) {
    if (WebKitWebView* view = controller->engineController()) {
      GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(view));
      if (GTK_IS_WINDOW(toplevel) && gtk_widget_is_toplevel(toplevel)) return GTK_WINDOW(toplevel);
    }
  }
  GApplication* application = g_application_get_default();
  if (application && GTK_IS_APPLICATION(application)) {
    return gtk_application_get_active_window(GTK_APPLICATION(application));
  }
  return nullptr;
}

}  // namespace

Task<void> HomePageController::onWebViewDownloadFile(std::vector<std::uint8_t> bytes,
                                                     std::optional<std::string> filename,
                                                     std::optional<std::string> extension) {
  std::string proposedExtension = fileNameSuggestion(extension.value_or(""));
  if (proposedExtension.empty()) proposedExtension = kDefaultExtension;
  std::string proposedName = fileNameSuggestion(filename.value_or(""));
  if (proposedName.empty() || proposedName == Config::appName()) {
    proposedName = CommonHelper::getFileNameFromDatetime();
  }
  const std::string proposed = proposedName + "." + proposedExtension;

  std::optional<std::string> path;
  if (seams_.chooseSavePath) {
    path = co_await seams_.chooseSavePath(proposed);
  } else {
    GRefPtr<GtkWindow> parent(mainWindow(webViewController_));
    path = co_await SaveFileDialog::chooseSavePath(proposed, parent.get());
  }
  if (!path || path->empty()) co_return;
  // A failed write is not reported: the person finds no file.
  co_await CommonHelper::saveFile(bytes, *path);
}

}  // namespace lorvane

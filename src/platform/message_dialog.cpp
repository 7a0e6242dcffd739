#include "platform/message_dialog.h"

#include "platform/dialog_response.h"

namespace lorvane {

GtkWidget* newMessageDialog(const MessageDialogSpec& spec) {
  const auto flags = static_cast<GtkDialogFlags>((spec.modal ? GTK_DIALOG_MODAL : 0) | GTK_DIALOG_DESTROY_WITH_PARENT);
  GtkWidget* dialog =
      gtk_message_dialog_new(spec.parent, flags, spec.type, GTK_BUTTONS_NONE, "%s", spec.heading.c_str());
  if (!spec.detail.empty()) {
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", spec.detail.c_str());
  }
  for (const DialogButton& button : spec.buttons) {
    GtkWidget* widget = gtk_dialog_add_button(GTK_DIALOG(dialog), button.label.c_str(), button.response);
    if (button.destructive) gtk_style_context_add_class(gtk_widget_get_style_context(widget), "destructive-action");
  }
  if (!spec.windowTitle.empty()) gtk_window_set_title(GTK_WINDOW(dialog), spec.windowTitle.c_str());
  return dialog;
}

Task<int> askWithMessageDialog(const MessageDialogSpec& spec) {
  return runDialog(GTK_DIALOG(newMessageDialog(spec)));
}

}  // namespace lorvane

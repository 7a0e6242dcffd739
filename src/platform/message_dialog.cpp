/*
 * Builds a GTK message dialog from a content description and, for callers that want an answer,
 * passes it to runDialog, whose task yields the response.
 */
#include "platform/message_dialog.h"

#include "platform/dialog_response.h"

namespace lorvane {

GtkWidget* newMessageDialog(const MessageDialogContent& content) {
  const auto flags = static_cast<GtkDialogFlags>((content.modal ? GTK_DIALOG_MODAL : 0) | GTK_DIALOG_DESTROY_WITH_PARENT);
  // Heading and detail go through a "%s" format, so a percent sign in them is shown as it is.
  GtkWidget* dialog =
      gtk_message_dialog_new(content.parent, flags, content.type, GTK_BUTTONS_NONE, "%s", content.heading.c_str());
  if (!content.detail.empty()) {
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", content.detail.c_str());
  }
  for (const DialogButton& button : content.buttons) {
    GtkWidget* widget = gtk_dialog_add_button(GTK_DIALOG(dialog), button.label.c_str(), button.response);
    if (button.destructive) gtk_style_context_add_class(gtk_widget_get_style_context(widget), "destructive-action");
  }
  if (!content.windowTitle.empty()) gtk_window_set_title(GTK_WINDOW(dialog), content.windowTitle.c_str());
  return dialog;
}

// Not a coroutine: the content is read before the task is returned.
Task<int> askWithMessageDialog(const MessageDialogContent& content) {
  return runDialog(GTK_DIALOG(newMessageDialog(content)));
}

}  // namespace lorvane

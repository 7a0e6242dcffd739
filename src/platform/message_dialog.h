// The client's message dialogs (a question, a notice, an error): a heading,
// the text beneath it and a row of buttons, made the one way so that each
// one answers to the keyboard alike: Tab moves between the buttons, Enter
// presses the one focused (the first, which is always the harmless choice)
// and Escape answers GTK_RESPONSE_DELETE_EVENT, which no caller takes for a
// yes.
#pragma once

#include <gtk/gtk.h>

#include <string>
#include <vector>

#include "platform/task.h"

namespace lorvane {

struct DialogButton {
  std::string label;
  int response = GTK_RESPONSE_NONE;
  // Drawn as the desktop draws a choice that destroys something (red).
  bool destructive = false;
};

struct MessageDialogContent {
  GtkWindow* parent = nullptr;  // the dialog closes with it
  bool modal = true;
  GtkMessageType type = GTK_MESSAGE_QUESTION;
  std::string heading;
  std::string detail;       // "" for none
  std::string windowTitle;  // "" leaves the toolkit's
  std::vector<DialogButton> buttons;  // left to right
};

// The dialog, not shown yet.
GtkWidget* newMessageDialog(const MessageDialogContent& content);

// Shows the dialog and yields the response of its first answer; the dialog
// is gone by then (see runDialog).
Task<int> askWithMessageDialog(const MessageDialogContent& content);

}  // namespace lorvane

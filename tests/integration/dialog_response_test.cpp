// Waiting for a dialog's answer on the real toolkit.
#include "platform/dialog_response.h"

#include <gtest/gtest.h>

#include "platform/g_ref_ptr.h"
#include "support/test_environment.h"

namespace lorvane {
namespace {

// Two tests put a modal question through runDialog and await the int it yields. One clicks a
// button; the other destroys the parent window first. With GTK_BUTTONS_NONE, the dialog's buttons
// are just the two added here.
GtkWidget* questionOver(GtkWidget* parent) {
  const auto flags = static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT);
  GtkWidget* dialog =
      gtk_message_dialog_new(GTK_WINDOW(parent), flags, GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE, "%s", "Go on?");
  gtk_dialog_add_buttons(GTK_DIALOG(dialog), "No", GTK_RESPONSE_REJECT, "Yes", GTK_RESPONSE_ACCEPT, nullptr);
  return dialog;
}

TEST(DialogResponseTest, YieldsTheButtonsResponseAndDestroysTheDialog) {
  GtkWidget* parent = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWidget* dialog = questionOver(parent);
  // Holds no reference, so it reads as empty at the end only if the dialog is really gone once the
  // answer has arrived.
  GWeakPtr<GtkWidget> weak(dialog);
  Task<int> answer = runDialog(GTK_DIALOG(dialog));
  EXPECT_TRUE(gtk_widget_get_visible(dialog));
  gtk_button_clicked(GTK_BUTTON(gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT)));
  EXPECT_EQ(test::await(std::move(answer)), GTK_RESPONSE_ACCEPT);
  EXPECT_FALSE(weak);
  gtk_widget_destroy(parent);
}

TEST(DialogResponseTest, ADialogDestroyedWithItsParentYieldsNoResponse) {
  GtkWidget* parent = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  Task<int> answer = runDialog(GTK_DIALOG(questionOver(parent)));
  // The dialog goes down with its parent before anyone answers, and the waiting task must still
  // finish.
  gtk_widget_destroy(parent);
  EXPECT_EQ(test::await(std::move(answer)), GTK_RESPONSE_NONE);
}

}  // namespace
}  // namespace lorvane

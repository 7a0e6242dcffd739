#include "pages/home/dialogs.h"

#include "generated/build_settings.h"
#include "global/config.h"
#include "helpers/library_folders.h"
#include "helpers/window_helper.h"
#include "i18n/i18n.h"
#include "platform/message_dialog.h"
#include "platform/g_ref_ptr.h"

namespace lorvane {
namespace {

// Object data that was never set reads as a null pointer, which converts to 0 taps, so a new
// dialog needs no initial count.
constexpr const char* kTapsKey = "lorvane-copyright-taps";

// The format is Pango markup with a single %s for the text. The text is escaped on the way in, so
// a name such as "A & B" shows as written instead of making the markup invalid.
GtkWidget* label(const std::string& text, const char* markupFormat) {
  GtkWidget* widget = gtk_label_new(nullptr);
  GUniquePtr<char> markup(g_markup_printf_escaped(markupFormat, text.c_str()));
  gtk_label_set_markup(GTK_LABEL(widget), markup.get());
  gtk_label_set_justify(GTK_LABEL(widget), GTK_JUSTIFY_CENTER);
  return widget;
}

}  // namespace

std::string AboutDialog::titleText() {
  return Config::isDev() ? Config::appName() + " - DEV" : Config::appName();
}

// Returns as soon as the dialog is on screen, without waiting for an answer. The returned pointer
// is good until the dialog is closed, because any response destroys it.
GtkWidget* AboutDialog::show(std::function<void()> onSeventhTap) {
  GtkWidget* dialog = gtk_dialog_new_with_buttons(
      I18N::tr("About").c_str(), WindowHelper::mainWindow(),
      static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), I18N::tr("OK").c_str(),
      GTK_RESPONSE_OK, nullptr);
  gtk_window_set_resizable(GTK_WINDOW(dialog), FALSE);
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 8);
  gtk_container_set_border_width(GTK_CONTAINER(box), 24);

  // A logo that cannot be loaded gives a null pixbuf, and an empty image takes its place, so the
  // dialog still opens.
  GUniqueOutPtr<GError> error;
  GRefPtr<GdkPixbuf> logo = adoptGRef(
      gdk_pixbuf_new_from_file_at_scale(assetPath("images/logo.png").c_str(), 64, 64, TRUE, error.outPtr()));
  GtkWidget* image = logo ? gtk_image_new_from_pixbuf(logo.get()) : gtk_image_new();
  gtk_box_pack_start(GTK_BOX(box), image, FALSE, FALSE, 0);
  GtkWidget* name = label(titleText(), "<span size='18pt' weight='bold'>%s</span>");
  gtk_widget_set_name(name, "about-name");
  gtk_box_pack_start(GTK_BOX(box), name, FALSE, FALSE, 0);
  GtkWidget* version = gtk_label_new((I18N::tr("Version") + ": " + Config::appVersion()).c_str());
  gtk_widget_set_name(version, "about-version");
  gtk_box_pack_start(GTK_BOX(box), version, FALSE, FALSE, 0);

  // The copyright line counts taps for this showing only.
  GtkWidget* copyright = gtk_event_box_new();
  gtk_widget_set_name(copyright, "about-copyright");
  gtk_container_add(GTK_CONTAINER(copyright), label(std::string(settings::kCopyright), "<span size='10pt'>%s</span>"));
  // The action moves to the heap and belongs to the widget from here on; the destroy callback
  // deletes it when the widget goes.
  g_object_set_data_full(G_OBJECT(copyright), "lorvane-on-seventh-tap", new std::function<void()>(std::move(onSeventhTap)),
                         [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
  g_signal_connect(copyright, "button-press-event", G_CALLBACK(+[](GtkWidget* widget, GdkEventButton* event, gpointer) -> gboolean {
                     // GTK reports a double click as two plain presses plus an extra
                     // GDK_2BUTTON_PRESS, and a triple click adds another kind. Dropping those
                     // extras counts one tap for each real press.
                     if (event->type != GDK_BUTTON_PRESS) return FALSE;
                     AboutDialog::tap(gtk_widget_get_toplevel(widget));
                     return TRUE;
                   }),
                   nullptr);
  gtk_box_pack_start(GTK_BOX(box), copyright, FALSE, FALSE, 0);

  gtk_container_add(GTK_CONTAINER(gtk_dialog_get_content_area(GTK_DIALOG(dialog))), box);
  // Closing the window also arrives as a response, so this one handler covers both OK and the
  // window's close button.
  g_signal_connect(dialog, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
  gtk_widget_show_all(dialog);
  return dialog;
}

GtkWidget* AboutDialog::copyrightOf(GtkWidget* dialog) {
  GtkWidget* area = gtk_dialog_get_content_area(GTK_DIALOG(dialog));
  GList* boxes = gtk_container_get_children(GTK_CONTAINER(area));
  GtkWidget* found = nullptr;
  for (GList* b = boxes; b && !found; b = b->next) {
    if (!GTK_IS_CONTAINER(b->data)) continue;
    GList* children = gtk_container_get_children(GTK_CONTAINER(b->data));
    for (GList* c = children; c; c = c->next) {
      if (g_strcmp0(gtk_widget_get_name(GTK_WIDGET(c->data)), "about-copyright") == 0) found = GTK_WIDGET(c->data);
    }
    // The lists are copies owned by the caller, while the widgets in them still belong to their
    // containers, so just the lists are freed.
    g_list_free(children);
  }
  g_list_free(boxes);
  return found;
}

void AboutDialog::tap(GtkWidget* dialog) {
  GtkWidget* copyright = copyrightOf(dialog);
  if (!copyright) return;
  int taps = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(copyright), kTapsKey)) + 1;
  if (taps == 7) {
    taps = 0;
    if (auto* action = static_cast<std::function<void()>*>(g_object_get_data(G_OBJECT(copyright), "lorvane-on-seventh-tap"))) {
      (*action)();
    }
  }
  g_object_set_data(G_OBJECT(copyright), kTapsKey, GINT_TO_POINTER(taps));
}

Task<bool> confirmClearCacheWithDialog() {
  MessageDialogContent content;
  content.parent = WindowHelper::mainWindow();
  content.heading = I18N::tr("Clear cache");
  content.detail = I18N::tr("Are you sure you want to clear the cache?");
  content.buttons = {{I18N::tr("Cancel"), GTK_RESPONSE_CANCEL}, {I18N::tr("Clear"), GTK_RESPONSE_ACCEPT, true}};
  const int response = co_await askWithMessageDialog(content);
  // Any response other than that of "Clear" yields false, so the cache is cleared on an explicit
  // yes alone.
  co_return response == GTK_RESPONSE_ACCEPT;
}

// Kept apart from the showing, so the text can be had without opening a dialog. For
// "/data/out/map.png" the sentence names "map.png"; after a blank line come "/data/out" and the
// reason, each on its own line.
MessageDialogContent exportFailedContent(const std::string& path, const std::string& reason, GtkWindow* parent) {
  GUniquePtr<char> name(g_path_get_basename(path.c_str()));
  GUniquePtr<char> folder(g_path_get_dirname(path.c_str()));
  MessageDialogContent content;
  content.parent = parent;
  content.modal = false;
  content.type = GTK_MESSAGE_ERROR;
  content.heading = I18N::tr("The export was not saved");
  // The reason is the system's own words, for whoever looks into it.
  content.detail = I18N::tr("%1 is not in the folder you chose. Check that the folder is still there and has room, "
                            "then export again.",
                            name.get()) +
                   "\n\n" + folder.get() + "\n" + reason;
  content.buttons = {{I18N::tr("OK"), GTK_RESPONSE_OK}};
  return content;
}

// The path and the reason are used just to build the content, which holds its own text by the time
// the dialog is awaited.
Task<void> tellExportFailedWithDialog(const std::string& path, const std::string& reason, GtkWindow* parent) {
  co_await askWithMessageDialog(exportFailedContent(path, reason, parent));
}

Task<void> explainPrivacySettingsWithDialog() {
  const std::string appName(settings::kAppName);
  MessageDialogContent content;
  content.parent = WindowHelper::mainWindow();
  // Not modal, so the main window stays usable while the person looks through the system's
  // settings.
  content.modal = false;
  content.type = GTK_MESSAGE_INFO;
  content.heading = I18N::tr("Allow the microphone in your system settings");
  content.detail = I18N::tr(
      "%1 could not open your system's microphone settings. Open your system's settings, look for the "
      "sound or privacy settings, and allow %1 to use the microphone.",
      appName);
  content.buttons = {{I18N::tr("OK"), GTK_RESPONSE_OK}};
  co_await askWithMessageDialog(content);
}

}  // namespace lorvane

/*
 * Shows one label in a coloured box, with a text worked out from two observables of the
 * controller: when the shown copy was saved, and what keeps the store from writing. Building the
 * bar subscribes to both, and a change of either recomputes the whole text and hides the bar if it
 * is empty. The state behind this hangs on the bar widget and ends its subscriptions when the bar
 * goes, so the controller must still exist then.
 */
#include "pages/home/offline_bar.h"

#include <memory>

#include "i18n/i18n.h"
#include "pages/home/controller.h"
#include "platform/g_ref_ptr.h"

namespace lorvane {
namespace {

struct BarState {
  HomePageController* controller = nullptr;
  GtkWidget* bar = nullptr;
  GtkWidget* label = nullptr;
  Observable<std::int64_t>::ListenerId savedAtListener = 0;
  Observable<std::string>::ListenerId problemListener = 0;
};

// Formats in the computer's own time zone, as in "2024-05-01 09:30". A time GLib cannot represent
// gives an empty string.
std::string localTime(std::int64_t seconds) {
  GRefPtr<GDateTime> time = adoptGRef(g_date_time_new_from_unix_local(seconds));
  if (!time) return "";
  GUniquePtr<char> text(g_date_time_format(time.get(), "%Y-%m-%d %H:%M"));
  return text ? text.get() : "";
}

// Reads both values, not just the changed one, so either listener can call it.
void refresh(BarState& state) {
  const std::string text = OfflineBar::text(state.controller->keptPageSavedAt.get(), state.controller->storeCannotWrite.get());
  gtk_label_set_text(GTK_LABEL(state.label), text.c_str());
  gtk_widget_set_visible(state.bar, !text.empty());
}

}  // namespace

std::string OfflineBar::text(std::int64_t savedAt, const std::string& storeProblem) {
  std::string text;
  // Zero means no copy is shown. The controller raises a copy's time to at least 1, so a copy with
  // no usable time still gets its line.
  if (savedAt > 0) {
    text = I18N::tr("You are offline. This is the copy of this page saved on %1; the live page replaces it by itself "
                    "when the network is back.",
                    localTime(savedAt));
  }
  // The line break is added just when the copy's line is there, so a store problem on its own does
  // not start with an empty line.
  if (!storeProblem.empty()) text += (text.empty() ? "" : "\n") + storeProblem;
  return text;
}

GtkWidget* OfflineBar::build(HomePageController& controller) {
  GtkWidget* bar = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
  gtk_widget_set_name(bar, "offline-bar");
  GtkWidget* label = gtk_label_new("");
  gtk_widget_set_name(label, "offline-bar-text");
  gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
  gtk_label_set_xalign(GTK_LABEL(label), 0);
  gtk_widget_set_margin_start(label, 12);
  gtk_widget_set_margin_end(label, 12);
  gtk_widget_set_margin_top(label, 6);
  gtk_widget_set_margin_bottom(label, 6);
  gtk_box_pack_start(GTK_BOX(bar), label, TRUE, TRUE, 0);
  // Runs on the first build alone: the style applies to the whole screen and selects by widget
  // name, so later bars need no second provider.
  static GtkCssProvider* css = [] {
    GtkCssProvider* provider = gtk_css_provider_new();
    gtk_css_provider_load_from_data(provider, "#offline-bar { background-color: #fff4d6; color: #4a3a00; }", -1,
                                    nullptr);
    gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(provider),
                                              GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    return provider;
  }();
  (void)css;
  // Must come before the no-show-all flag below, which would make this call skip the bar and leave
  // its label hidden.
  gtk_widget_show_all(bar);
  // Shown only when there is something to say, whatever show_all does later.
  gtk_widget_set_no_show_all(bar, TRUE);

  auto* state = new BarState{&controller, bar, label};
  state->savedAtListener = controller.keptPageSavedAt.listen([state](const std::int64_t&) { refresh(*state); });
  state->problemListener = controller.storeCannotWrite.listen([state](const std::string&) { refresh(*state); });
  // Unsubscribes before the state is freed, as both listeners hold a bare pointer to it.
  g_object_set_data_full(G_OBJECT(bar), "lorvane-offline-bar", state, [](gpointer data) {
    std::unique_ptr<BarState> owned(static_cast<BarState*>(data));
    owned->controller->keptPageSavedAt.unlisten(owned->savedAtListener);
    owned->controller->storeCannotWrite.unlisten(owned->problemListener);
  });
  // Brings in values that were set before the bar existed.
  refresh(*state);
  return bar;
}

}  // namespace lorvane

#include "pages/home/site_bar.h"

#include <memory>

#include "generated/build_settings.h"
#include "i18n/i18n.h"
#include "platform/g_ref_ptr.h"
#include "webview/webview_urls.h"

namespace lorvane {
namespace {

constexpr const char* kStateKey = "lorvane-site-bar";

struct SiteBarState {
  GWeakPtr<WebKitWebView> view;
  std::function<std::string()> homeUrl;
  GtkWidget* bar = nullptr;
  GtkWidget* label = nullptr;
};

void show(SiteBarState& state, const std::optional<std::string>& subject) {
  if (!subject) {
    gtk_widget_hide(state.bar);
    return;
  }
  gtk_label_set_text(GTK_LABEL(state.label), I18N::tr("You are on %1", *subject).c_str());
  gtk_widget_show(state.bar);
}

// Judged by the document the view committed, not by the address a load is
// on its way to (a redirect, a load that becomes a download or is stopped
// leaves the old document shown). A change of address within the document
// (history.pushState, a fragment) keeps its scheme and host, so the verdict
// of its commit stands.
void onLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer bar) {
  if (event != WEBKIT_LOAD_COMMITTED) return;
  const char* uri = webkit_web_view_get_uri(view);
  show(*static_cast<SiteBarState*>(g_object_get_data(G_OBJECT(bar), kStateKey)), siteBarSubject(uri ? uri : ""));
}

void onBack(GtkButton*, gpointer data) {
  auto* state = static_cast<SiteBarState*>(data);
  // An ordinary load: the navigation rules decide it as any other.
  if (WebKitWebView* view = state->view.get()) webkit_web_view_load_uri(view, state->homeUrl().c_str());
}

}  // namespace

std::optional<std::string> siteBarSubject(const std::string& committedUrl) {
  if (committedUrl.empty() || isServicePage(committedUrl)) return std::nullopt;
  const std::string host = hostOf(committedUrl);
  return host.empty() ? committedUrl : host;
}

GtkWidget* SiteBar::build(WebKitWebView* view, std::function<std::string()> homeUrl) {
  auto* state = new SiteBarState();
  state->view.reset(view);
  state->homeUrl = std::move(homeUrl);

  state->bar = gtk_info_bar_new();
  gtk_widget_set_name(state->bar, "site-bar");
  gtk_info_bar_set_message_type(GTK_INFO_BAR(state->bar), GTK_MESSAGE_INFO);
  state->label = gtk_label_new(nullptr);
  gtk_widget_set_name(state->label, "site-bar-host");
  gtk_label_set_ellipsize(GTK_LABEL(state->label), PANGO_ELLIPSIZE_MIDDLE);
  gtk_label_set_xalign(GTK_LABEL(state->label), 0);
  gtk_widget_show(state->label);
  gtk_container_add(GTK_CONTAINER(gtk_info_bar_get_content_area(GTK_INFO_BAR(state->bar))), state->label);
  GtkWidget* back = gtk_info_bar_add_button(GTK_INFO_BAR(state->bar), I18N::tr("Back to %1", std::string(settings::kAppName)).c_str(),
                                            GTK_RESPONSE_OK);
  gtk_widget_set_name(back, "site-bar-back");
  g_signal_connect(back, "clicked", G_CALLBACK(onBack), state);
  // Hidden until a commit says otherwise, also when the screen around it is
  // shown.
  gtk_widget_set_no_show_all(state->bar, TRUE);

  g_object_set_data_full(G_OBJECT(state->bar), kStateKey, state,
                         [](gpointer data) { delete static_cast<SiteBarState*>(data); });
  // Gone with the bar: the view may outlive it.
  g_signal_connect_object(view, "load-changed", G_CALLBACK(onLoadChanged), state->bar, static_cast<GConnectFlags>(0));
  return state->bar;
}

}  // namespace lorvane

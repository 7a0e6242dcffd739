/*
 * Assembles the content of the main window: a column with the client's bars on top and, below
 * them, an overlay that stacks the launch screen and a development banner over the web view.
 * IndexPage::attach sets the locale, registers the controller, runs the start action and then puts
 * the built page into the window. From there the web view reports to the controller, and the
 * controller's isLoading decides whether the launch screen is there. The widgets and callbacks
 * hold plain references to the controller, so it has to outlive them.
 */
#include "pages/home/view.h"

#include <memory>

#include "generated/build_settings.h"
#include "global/config.h"
#include "helpers/system_tray_helper.h"
#include "helpers/window_helper.h"
#include "i18n/i18n.h"
#include "pages/home/controller.h"
#include "pages/home/offline_bar.h"
#include "pages/home/site_bar.h"
#include "platform/g_ref_ptr.h"
#include "webview/page_zoom.h"
#include "webview/view_keys.h"
#include "webview/webview_helper.h"

namespace lorvane {
namespace {

// Null means the normal start action, the tray menu. It is read during attach, so a replacement
// has to be set before that.
void (*onShellInit)() = nullptr;

// The launch overlay, rebuilt on every change of isLoading.
struct LaunchOverlay {
  // This box stays in the overlay while its contents come and go, so its place in the stack and
  // its input setting belong to one lasting widget.
  GtkWidget* holder = nullptr;
  HomePageController* controller = nullptr;
  Observable<bool>::ListenerId listener = 0;
};

// Empties the holder first, so being told twice that loading is on does not stack two screens.
// While loading, it adds a new screen that follows the controller's progress; afterwards the
// holder stays empty and the window is restored. The holder must already sit in the overlay,
// because its parent is looked up here.
void rebuildLaunchOverlay(LaunchOverlay& overlay) {
  GtkContainer* holder = GTK_CONTAINER(overlay.holder);
  // The list is a copy, so destroying the children while walking it is fine; just the list itself
  // has to be freed.
  GList* children = gtk_container_get_children(holder);
  for (GList* child = children; child; child = child->next) gtk_widget_destroy(GTK_WIDGET(child->data));
  g_list_free(children);
  if (overlay.controller->isLoading.get()) {
    GtkWidget* screen = WindowHelper::buildLaunchScreen(overlay.controller->progress);
    gtk_container_add(holder, screen);
    gtk_widget_show_all(screen);
    // The launch image covers the page and takes its input; the spinner
    // leaves the page usable around it.
    gtk_overlay_set_overlay_pass_through(GTK_OVERLAY(gtk_widget_get_parent(overlay.holder)), overlay.holder,
                                         WindowHelper::windowRestored());
  } else {
    detach(WindowHelper::restoreWindow());
    // The holder still fills the overlay when empty, and without pass-through it would catch the
    // clicks meant for the page.
    gtk_overlay_set_overlay_pass_through(GTK_OVERLAY(gtk_widget_get_parent(overlay.holder)), overlay.holder, TRUE);
  }
}

// A single line pinned to the top corner, cut with an ellipsis when the window is too narrow for
// the address in it.
GtkWidget* developmentBanner() {
  GtkWidget* label = gtk_label_new(HomePage::developmentBannerText().c_str());
  gtk_label_set_ellipsize(GTK_LABEL(label), PANGO_ELLIPSIZE_END);
  gtk_label_set_single_line_mode(GTK_LABEL(label), TRUE);
  gtk_label_set_xalign(GTK_LABEL(label), 0);
  gtk_widget_set_halign(label, GTK_ALIGN_START);
  gtk_widget_set_valign(label, GTK_ALIGN_START);
  gtk_widget_set_name(label, "development-banner");
  GRefPtr<GtkCssProvider> css = adoptGRef(gtk_css_provider_new());
  gtk_css_provider_load_from_data(css.get(),
                                  "#development-banner { color: red; background-color: yellow; font-size: 8pt; }", -1,
                                  nullptr);
  // Attached to this label's own style context, not to the screen. The context keeps its own
  // reference, so the local one may go at the end of the function.
  gtk_style_context_add_provider(gtk_widget_get_style_context(label), GTK_STYLE_PROVIDER(css.get()),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  return label;
}

}  // namespace

// Region code "CN" prints "Mainland: true"; any other code, an empty one included, prints false.
std::string HomePage::developmentBannerText() {
  return "DEV => Version: " + Config::appVersion() + ", Mainland: " + (Config::regionCode() == "CN" ? "true" : "false") +
         ", HomeUrl: " + Config::appHomePageUrl();
}

// Handed to createWebView together with the home address. The text is markup, so a literal
// ampersand or angle bracket added to it has to be escaped.
GtkWidget* HomePage::buildPlaceholder() {
  GtkWidget* label = gtk_label_new(nullptr);
  gtk_label_set_markup(GTK_LABEL(label),
                       "<span size='20pt'>Sorry\n"
                       "Failed to find an installed WebView2 Runtime or non-stable Microsoft Edge installation.\n\n"
                       "Please click the link below to download and install the WebView2 Runtime.\n"
                       "<span foreground='blue'>https://developer.microsoft.com/microsoft-edge/webview2/</span></span>");
  gtk_label_set_justify(GTK_LABEL(label), GTK_JUSTIFY_CENTER);
  gtk_widget_set_halign(label, GTK_ALIGN_CENTER);
  gtk_widget_set_valign(label, GTK_ALIGN_CENTER);
  return label;
}

GtkWidget* HomePage::build(HomePageController& controller) {
  GtkWidget* overlay = gtk_overlay_new();
  gtk_widget_set_name(overlay, "home-page");
  // Once the view exists, the callback gives its controller to the page controller, which stores
  // it and starts looking for the user's token in the page.
  GtkWidget* webView = WebViewHelper::createWebView(
      controller.webViewClient(),
      [&controller](std::shared_ptr<WebViewController> created) { controller.onWebViewCreated(std::move(created)); },
      buildPlaceholder(), Config::appHomePageUrl());
  gtk_container_add(GTK_CONTAINER(overlay), webView);

  auto* launch = new LaunchOverlay();
  launch->controller = &controller;
  launch->holder = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_widget_set_name(launch->holder, "launch-overlay");
  // Added after the web view, so it lies above it, and before the first rebuild, which needs the
  // holder's parent.
  gtk_overlay_add_overlay(GTK_OVERLAY(overlay), launch->holder);
  launch->listener = controller.isLoading.listen([launch](const bool&) { rebuildLaunchOverlay(*launch); });
  // The listener holds a bare pointer to this state, so it is removed when the holder goes, just
  // before the state is deleted.
  g_object_set_data_full(G_OBJECT(launch->holder), "lorvane-launch-overlay", launch, [](gpointer data) {
    std::unique_ptr<LaunchOverlay> overlay(static_cast<LaunchOverlay*>(data));
    overlay->controller->isLoading.unlisten(overlay->listener);
  });
  // Draws the current state once by hand, so the overlay is right before isLoading next changes.
  rebuildLaunchOverlay(*launch);

  if (Config::isDev()) {
    GtkWidget* banner = developmentBanner();
    gtk_overlay_add_overlay(GTK_OVERLAY(overlay), banner);
    // Lets clicks on the banner reach the page beneath it.
    gtk_overlay_set_overlay_pass_through(GTK_OVERLAY(overlay), banner, TRUE);
  }
  // The client's bars above the page, outside the web view: no page can draw
  // over them.
  GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  GtkWidget* bars = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_widget_set_name(bars, "page-bars");
  gtk_box_pack_start(GTK_BOX(column), bars, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(column), overlay, TRUE, TRUE, 0);
  // The widget may be something other than a web view, such as the message above. Then there is no
  // site to name and nothing to zoom, so the site bar and the zoom keys are left out, while the
  // offline bar is still added.
  if (WEBKIT_IS_WEB_VIEW(webView)) {
    auto* view = WEBKIT_WEB_VIEW(webView);
    gtk_box_pack_start(GTK_BOX(bars), SiteBar::build(view, [] { return Config::appHomePageUrl(); }), FALSE, FALSE, 0);
    // The key handler shares ownership of the zoom object, which therefore lives as long as the
    // handler does.
    auto zoom = std::make_shared<PageZoom>(view, zoomLevelFile(Config::userDataDir()));
    setViewZoomKeys(view, [zoom](ViewKeyAction action) { zoom->apply(action); });
  }
  gtk_box_pack_start(GTK_BOX(bars), OfflineBar::build(controller), FALSE, FALSE, 0);
  // Both bars are marked to be skipped by show_all, so they keep the visibility they set for
  // themselves.
  gtk_widget_show_all(column);
  return column;
}

// Can be called again on a window that already has content: the old page is replaced.
void IndexPage::attach(GtkWindow* window) {
  // The shell's locale and its fallback are the current interface locale.
  const Locale locale = I18N::getCurrentLocale();
  I18N::setApplicationLocale(locale);
  I18N::setFallbackLocale(locale);
  HomePageController& controller = HomePageController::registerOnce(std::make_unique<HomePageController>());
  // The shell's on-init action: the tray menu, labelled in the current language.
  if (onShellInit) {
    onShellInit();
  } else {
    detach(SystemTrayHelper::setContextMenu());
  }

  gtk_window_set_title(window, "Lorvane");
  static GtkCssProvider* white = [] {
    GtkCssProvider* css = gtk_css_provider_new();
    gtk_css_provider_load_from_data(css, "#home-page { background-color: white; }", -1, nullptr);
    gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(css),
                                              GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    return css;
  }();
  (void)white;
  // A GtkWindow holds a single child, so the old one must go before the new one is added.
  // Destroying it also removes the listeners its launch overlay and offline bar had on the
  // controller, before the new page adds its own.
  if (GtkWidget* previous = gtk_bin_get_child(GTK_BIN(window))) gtk_widget_destroy(previous);
  gtk_container_add(GTK_CONTAINER(window), HomePage::build(controller));
}

// Passing null brings back the tray menu for the next attach.
void IndexPage::setOnShellInitForTesting(void (*action)()) { onShellInit = action; }

}  // namespace lorvane

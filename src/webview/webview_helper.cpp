#include "webview/webview_helper.h"

#include <glib.h>
#include <glib/gstdio.h>

#include <stdexcept>
#include <vector>

#include "generated/assets.h"
#include "generated/build_settings.h"
#include "helpers/damaged_database.h"
#include "helpers/library_folders.h"
#include "helpers/logger_helper.h"
#include "platform/engine_allocations.h"
#include "platform/g_ref_ptr.h"
#include "platform/gio_async.h"
#include "platform/serial_worker.h"
#include "webview/view_keys.h"
#include "webview/webview_signals.h"
#include "webview/webview_urls.h"

namespace lorvane {

template <>
struct GRefTraits<WebKitUserScript> {
  static WebKitUserScript* ref(WebKitUserScript* p) { return webkit_user_script_ref(p); }
  static void unref(WebKitUserScript* p) { webkit_user_script_unref(p); }
};

namespace {

constexpr const char* kWebExtensionFile = "liblorvane-webext.so";

// What init was given for the engine, until the engine starts.
struct PendingEngine {
  std::string documentStartSource;
  std::string userAgent;
  std::string webviewDataDir;
};

struct State {
  bool initialised = false;
  std::optional<PendingEngine> pending;
  std::string userAgent;
  std::optional<ScreenRect> screenSize;
  std::optional<bool> isInspectable;
  std::vector<GRefPtr<WebKitUserScript>> userScripts;
  GRefPtr<WebKitWebContext> context;
  GRefPtr<WebKitSettings> settings;
  std::optional<ScreenRect> lastPopupFrame;
};

State& state() {
  static State s;
  return s;
}

// A controller as the factory makes them: new windows it is asked for open
// as pop-ups of their own.
std::shared_ptr<WebViewController> newController(std::shared_ptr<WebViewClient> client) {
  return std::make_shared<WebViewController>(std::move(client),
                                             [](const std::string& url, std::shared_ptr<WebViewClient> popup) {
                                               detach(WebViewHelper::openWebPage(url, std::move(popup)));
                                             });
}

bool hasExtension(const std::string& dir) {
  GUniquePtr<char> path(g_build_filename(dir.c_str(), kWebExtensionFile, nullptr));
  return g_file_test(path.get(), G_FILE_TEST_IS_REGULAR);
}

void applySettings(WebKitSettings* settings, const WebViewSettings& values) {
  webkit_settings_set_enable_javascript(settings, values.javaScriptEnabled);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, values.javaScriptCanOpenWindowsAutomatically);
  webkit_settings_set_user_agent(settings, values.userAgent.c_str());
  webkit_settings_set_enable_developer_extras(settings, values.isInspectable);
  webkit_settings_set_media_playback_requires_user_gesture(settings, values.mediaPlaybackRequiresUserGesture);
  webkit_settings_set_enable_page_cache(settings, values.cacheEnabled);
  webkit_settings_set_enable_html5_local_storage(settings, values.domStorageEnabled);
  webkit_settings_set_enable_html5_database(settings, values.databaseEnabled);
  webkit_settings_set_enable_fullscreen(settings, values.elementFullscreenEnabled);
  webkit_settings_set_print_backgrounds(settings, values.shouldPrintBackgrounds);
  webkit_settings_set_enable_site_specific_quirks(settings, values.siteSpecificQuirksEnabled);
  webkit_settings_set_minimum_font_size(settings, static_cast<guint32>(values.minimumFontSize));
  // Off: with swipe gestures on, the engine keeps a snapshot the size of the
  // view for every history entry a navigation leaves (route changes of the
  // web application included) until it holds 400 MB, and on this platform
  // nothing releases them, not even memory pressure; a day's use carries
  // hundreds of megabytes for a touchpad swipe's preview. The engine offers
  // no way to keep fewer, and the map canvas pans with the same two-finger
  // swipe anyway.
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  // getUserMedia needs media streams on; the permission request decides.
  webkit_settings_set_enable_media_stream(settings, TRUE);
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, FALSE);
}

}  // namespace

std::string WebViewHelper::completeUserAgent(const std::string& configured, const std::string& engineDefault) {
  if (engineDefault.empty()) return configured;
  GRefPtr<GRegex> pattern = adoptGRef(g_regex_new("AppleWebKit/(\\d+\\.\\d+\\.\\d+)", G_REGEX_DEFAULT,
                                                  G_REGEX_MATCH_DEFAULT, nullptr));
  GMatchInfo* raw = nullptr;
  const bool found = g_regex_match(pattern.get(), engineDefault.c_str(), G_REGEX_MATCH_DEFAULT, &raw);
  GRefPtr<GMatchInfo> match = adoptGRef(raw);
  if (!found) return configured;
  GUniquePtr<char> version(g_match_info_fetch(match.get(), 1));
  return configured + " AppleWebKit/" + version.get();
}

std::string WebViewHelper::webExtensionDirectory() {
  const auto folders = libraryFolders("webext");
  for (const auto& folder : folders) {
    if (hasExtension(folder)) return folder;
  }
  return folders.back();
}

std::string WebViewHelper::cookieStorePath(const std::string& webviewDataDir) {
  GUniquePtr<char> path(g_build_filename(webviewDataDir.c_str(), kCookieStoreFile, nullptr));
  return path.get();
}

Task<void> WebViewHelper::init(std::string documentStartSource, std::optional<ScreenRect> screenSize,
                               std::string userAgent, std::string webviewDataDir, std::optional<bool> inspectable) {
  auto& s = state();
  s.screenSize = screenSize;
  s.isInspectable = inspectable;
  // The engine opens a damaged cookie store without a word and then keeps no
  // cookie at all: every start would be signed out. Such a file is put
  // aside before the engine sees it. Reading it waits for the disk, so on a
  // thread of its own while start-up goes on.
  SerialWorker checker;
  std::function<std::optional<std::string>()> check = [path = cookieStorePath(webviewDataDir)]()
      -> std::optional<std::string> {
    const auto damage = databaseDamage(path);
    if (!damage) return std::nullopt;
    return "the cookie store was unreadable (" + *damage + "); moved it to " + moveDatabaseAside(path) +
           " and started an empty one";
  };
  try {
    Task<std::optional<std::string>> checking = checker.run(std::move(check));
    if (const std::optional<std::string> recovered = co_await checking) logger().e("WebViewHelper: " + *recovered);
  } catch (const std::exception& e) {
    // Could not be moved: the engine goes on with it, as before.
    logger().e("WebViewHelper: the cookie store is unreadable and could not be moved", e.what());
  }
  // The engine itself (its process-wide set-up, the graphics display, the
  // network process) comes up when it is first needed, at the first web
  // view: start-up shows the window and opens the stores meanwhile.
  s.pending = PendingEngine{std::move(documentStartSource), std::move(userAgent), std::move(webviewDataDir)};
  s.initialised = true;
  co_return;
}

namespace {

void startEngine(State& s, const PendingEngine& engine) {
  GRefPtr<WebKitSettings> defaults = adoptGRef(webkit_settings_new());
  const char* engineUserAgent = webkit_settings_get_user_agent(defaults.get());
  s.userAgent = WebViewHelper::completeUserAgent(engine.userAgent, engineUserAgent ? engineUserAgent : "");
  s.userScripts = {
      adoptGRef(webkit_user_script_new(engine.documentStartSource.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                       WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr)),
      adoptGRef(webkit_user_script_new(assets::scripts::documentEnd.data(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                       WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END, nullptr, nullptr)),
  };

  // All of the engine's data lives under the client's support directory.
  const std::string& webviewDataDir = engine.webviewDataDir;
  GUniquePtr<char> cacheDir(g_build_filename(webviewDataDir.c_str(), "cache", nullptr));
  GRefPtr<WebKitWebsiteDataManager> dataManager = adoptGRef(webkit_website_data_manager_new(
      "base-data-directory", webviewDataDir.c_str(), "base-cache-directory", cacheDir.get(), nullptr));
  s.context = adoptGRef(webkit_web_context_new_with_website_data_manager(dataManager.get()));
  WebKitCookieManager* cookies = webkit_website_data_manager_get_cookie_manager(dataManager.get());
  webkit_cookie_manager_set_accept_policy(cookies, WEBKIT_COOKIE_POLICY_ACCEPT_ALWAYS);
  // Without a persistent store the engine keeps cookies in memory only, and
  // every start would sign the person out of the service and its providers.
  // The store writes each change as it happens, so a crash loses none.
  webkit_cookie_manager_set_persistent_storage(cookies, WebViewHelper::cookieStorePath(webviewDataDir).c_str(),
                                               WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  const std::string extensionDir = WebViewHelper::webExtensionDirectory();
  // The sandbox confines the page's process; the extension's folder must be
  // visible inside it or the extension silently does not load.
  webkit_web_context_set_sandbox_enabled(s.context.get(), TRUE);
  webkit_web_context_add_path_to_sandbox(s.context.get(), extensionDir.c_str(), TRUE);
  webkit_web_context_set_web_extensions_directory(s.context.get(), extensionDir.c_str());
  wireWebContext(s.context.get());

  s.settings = adoptGRef(webkit_settings_new());
  applySettings(s.settings.get(), WebViewHelper::getBrowserSettings().second);
}

// The state with the engine started (at the first call after init).
State& engineState() {
  auto& s = state();
  if (s.pending) {
    const PendingEngine engine = std::move(*s.pending);
    s.pending.reset();
    startEngine(s, engine);
  }
  return s;
}

// A pinch on the touchpad magnifies the page in the engine, and nothing
// brings the magnification back but another pinch; the view's scale stays at
// 1 (its zoom is the page zoom, which the zoom keys change). A pinch on a
// touch screen comes as touch events, which the page needs, and is not held
// here.
gboolean holdMagnification(GtkWidget*, GdkEvent* event, gpointer) {
  return event->type == GDK_TOUCHPAD_PINCH ? TRUE : FALSE;
}

}  // namespace

std::pair<PopupWindowSettings, WebViewSettings> WebViewHelper::getBrowserSettings(
    std::optional<ScreenRect> windowFrame) {
  PopupWindowSettings popup;
  popup.windowFrame = windowFrame;
  WebViewSettings view;
  view.userAgent = engineState().userAgent;
  view.isInspectable = state().isInspectable.value_or(false);
  return {popup, view};
}

WebKitWebView* WebViewHelper::newWebView(std::shared_ptr<WebViewController> controller) {
  if (!state().initialised) throw std::logic_error("WebViewHelper.init has not run");
  auto& s = engineState();
  GRefPtr<WebKitUserContentManager> manager = adoptGRef(webkit_user_content_manager_new());
  for (const auto& script : s.userScripts) webkit_user_content_manager_add_script(manager.get(), script.get());
  WebKitWebView* view = nullptr;
  {
    const WebViewConstruction engineOwned;
    view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", s.context.get(), "user-content-manager",
                                        manager.get(), "settings", s.settings.get(), nullptr));
  }
  const GdkRGBA transparent{0, 0, 0, 0};
  webkit_web_view_set_background_color(view, &transparent);
  webkit_web_view_set_zoom_level(view, 1.0);
  g_signal_connect(view, "event", G_CALLBACK(holdMagnification), nullptr);
  attachViewKeys(view);
  WebViewController::attach(view, std::move(controller));
  // Once the view keeps its controller: the glue's handlers reach it there.
  connectViewSignals(view);
  return view;
}

GtkWidget* WebViewHelper::createWebView(std::shared_ptr<WebViewClient> client,
                                        std::function<void(std::shared_ptr<WebViewController>)> onWebViewCreated,
                                        GtkWidget* placeholder, const std::string& initialUrl) {
  if (!isWebViewAvailable()) {
    if (client) client->onWebViewLoadStop(initialUrl);
    return placeholder;
  }
  // The placeholder is not needed: it was made for this call and nothing
  // else holds it, so it goes now.
  if (placeholder) g_object_unref(g_object_ref_sink(placeholder));
  auto controller = newController(std::move(client));
  WebKitWebView* view = newWebView(controller);
  controller->onWebViewCreated(view);
  if (onWebViewCreated) onWebViewCreated(controller);
  webkit_web_view_load_uri(view, initialUrl.c_str());
  return GTK_WIDGET(view);
}

Task<void> WebViewHelper::openWebPage(const std::string& url, std::shared_ptr<WebViewClient> client) {
  if (url.empty()) co_return;
  auto controller = newController(std::move(client));
  std::optional<ScreenRect> frame;
  const auto size = getWindowSizeByUrl(url);
  const auto screen = state().screenSize;
  if (size && screen) {
    frame = ScreenRect{.width = size->width,
                       .height = size->height,
                       .x = (screen->width - size->width) / 2,
                       .y = (screen->height - size->height) / 2};
  }
  state().lastPopupFrame = frame;
  PopupWindow::open(controller, newWebView(controller), getBrowserSettings(frame).first, url);
  co_return;
}

Task<void> WebViewHelper::deleteCache() {
  GRefPtr<WebKitWebsiteDataManager> manager(webkit_web_context_get_website_data_manager(engineState().context.get()));
  const auto types = static_cast<WebKitWebsiteDataTypes>(
      WEBKIT_WEBSITE_DATA_COOKIES | WEBKIT_WEBSITE_DATA_DISK_CACHE | WEBKIT_WEBSITE_DATA_DOM_CACHE |
      WEBKIT_WEBSITE_DATA_INDEXEDDB_DATABASES | WEBKIT_WEBSITE_DATA_LOCAL_STORAGE | WEBKIT_WEBSITE_DATA_MEMORY_CACHE |
      WEBKIT_WEBSITE_DATA_OFFLINE_APPLICATION_CACHE | WEBKIT_WEBSITE_DATA_SERVICE_WORKER_REGISTRATIONS |
      WEBKIT_WEBSITE_DATA_SESSION_STORAGE | WEBKIT_WEBSITE_DATA_WEBSQL_DATABASES);
  GRefPtr<GAsyncResult> result = co_await gioAsync([&](GAsyncReadyCallback callback, gpointer data) {
    webkit_website_data_manager_clear(manager.get(), types, 0, nullptr, callback, data);
  });
  GUniqueOutPtr<GError> error;
  if (!webkit_website_data_manager_clear_finish(manager.get(), result.get(), error.outPtr())) {
    throw std::runtime_error(std::string("deleteCache: ") + error->message);
  }
}

const std::string& WebViewHelper::userAgent() { return engineState().userAgent; }
std::optional<ScreenRect> WebViewHelper::screenSize() { return state().screenSize; }
bool WebViewHelper::isInspectable() { return state().isInspectable.value_or(false); }
bool WebViewHelper::isWebViewAvailable() { return true; }
WebKitWebContext* WebViewHelper::webContext() { return engineState().context.get(); }
std::optional<ScreenRect> WebViewHelper::lastPopupFrameForTesting() { return state().lastPopupFrame; }

}  // namespace lorvane

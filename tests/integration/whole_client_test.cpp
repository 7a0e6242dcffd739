// The whole client as a person meets it: the real start-up sequence and
// host application, the real engine and plug-in, against the sample service
// on its usual port. One walk from the launch window to "Quit": content
// cached and still shown with the CDN down, an export saved, a sign-in with
// an identity provider completed in a pop-up, the microphone hint reaching
// the settings, the tray's "About" and "Clear cache" with their dialogs, and
// "Quit" from the tray menu.
//
// "Quit" ends the process, so the walk runs in a child process; it prints
// every failed check to standard error, where the parent shows it, and the
// closing line only when every check held.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/startup.h"
#include "global/config.h"
#include "helpers/http_cache_helper.h"
#include "helpers/library_folders.h"
#include "helpers/system_tray_helper.h"
#include "helpers/window_helper.h"
#include "pages/home/controller.h"
#include "pages/home/dialogs.h"
#include "platform/g_ref_ptr.h"
#include "platform/http_client.h"
#include "platform/main_loop.h"
#include "platform/plugin_loader.h"
#include "ruvo_common/ruvo_common_plugin.h"
#include "sample_service/sample_service.h"
#include "services/passport.h"
#include "support/child_checks.h"
#include "support/expect_nothing_within.h"
#include "support/http_cache_test_support.h"
#include "support/page_script.h"
#include "support/test_environment.h"

namespace lorvane {
namespace {

using json = nlohmann::json;
using namespace std::chrono_literals;

constexpr const char* kWalked = "the whole path walked";
const std::string kControl = "http://127.0.0.1:47800/__control";
const std::string kCdn = "http://cdn.lorvane.localhost:47800";

// --- waiting and asking, as coroutines on the application's own loop -------

using test::evaluateScript;
using test::eventually;
using test::eventuallyTrue;

Task<json> control(std::string method, std::string pathAndQuery) {
  HttpRequest request;
  request.method = method;
  request.url = kControl + pathAndQuery;
  const HttpResponse response = co_await HttpClient::fetch(request);
  co_return response.body.empty() ? json() : json::parse(response.body, nullptr, false);
}

// --- what the walk looks at ---------------------------------------------------

WebKitWebView* mainView() { return HomePageController::registered().webViewController()->engineController(); }

GtkMenuItem* trayItem(const std::string& key) {
  const auto& items = SystemTrayHelper::menuItems();
  GList* children = gtk_container_get_children(GTK_CONTAINER(SystemTrayHelper::menuWidget()));
  GtkMenuItem* found = nullptr;
  for (std::size_t i = 0; i < items.size() && i < g_list_length(children); ++i) {
    if (items[i].key == key) found = GTK_MENU_ITEM(g_list_nth_data(children, static_cast<guint>(i)));
  }
  g_list_free(children);
  return found;
}

// A dialog on screen, modal over the main window.
GtkDialog* dialogOverMainWindow() {
  GtkDialog* found = nullptr;
  GList* toplevels = gtk_window_list_toplevels();
  for (GList* item = toplevels; item; item = item->next) {
    auto* window = GTK_WINDOW(item->data);
    if (GTK_IS_DIALOG(window) && gtk_widget_get_visible(GTK_WIDGET(window)) && gtk_window_get_modal(window) &&
        gtk_window_get_transient_for(window) == WindowHelper::mainWindow()) {
      found = GTK_DIALOG(window);
    }
  }
  g_list_free(toplevels);
  return found;
}

std::string buttonLabel(GtkDialog* dialog, int response) {
  GtkWidget* button = gtk_dialog_get_widget_for_response(dialog, response);
  const char* label = button ? gtk_button_get_label(GTK_BUTTON(button)) : nullptr;
  return label ? label : "";
}

// Asks for "Clear cache" from the tray and answers the confirmation with `response`.
Task<bool> clearCacheFromTheTray(int response) {
  gtk_menu_item_activate(trayItem("clear_cache"));
  GtkDialog* dialog = nullptr;
  const bool shown = co_await eventually([&] { return (dialog = dialogOverMainWindow()) != nullptr; });
  if (!shown) co_return false;
  EXPECT_EQ(buttonLabel(dialog, GTK_RESPONSE_CANCEL), "Cancel");
  EXPECT_EQ(buttonLabel(dialog, GTK_RESPONSE_ACCEPT), "Clear");
  GtkWidget* clear = gtk_dialog_get_widget_for_response(dialog, GTK_RESPONSE_ACCEPT);
  EXPECT_TRUE(clear && gtk_style_context_has_class(gtk_widget_get_style_context(clear), "destructive-action"));
  gtk_button_clicked(GTK_BUTTON(gtk_dialog_get_widget_for_response(dialog, response)));
  co_return co_await eventually([] { return dialogOverMainWindow() == nullptr; });
}

std::int64_t cachedRows() { return test::cacheRowCount(HttpCacheHelper::databasePath(Config::httpCacheDir())); }

// What the home page shows of its content and whether it got it.
const char* kContent = R"((() => {
  const r = window.sampleResults;
  return {recents: document.getElementById('recent-list').textContent, ok: r.recents.ok && r.templates.ok,
          session: r.session.signedIn === true};
})())";

const char* kContentLoaded = "!!(window.sampleResults && window.sampleResults.contentLoaded === true)";

// Reloads the main view and waits for its first content loads to end.
Task<bool> reloadHome() {
  co_await evaluateScript(mainView(), "window.sampleResults.contentLoaded = 'reloading'; true");
  webkit_web_view_reload(mainView());
  co_return co_await eventuallyTrue(mainView, kContentLoaded);
}

// What the plug-in's launch seam was given.
std::vector<std::vector<std::string>>& launches() {
  static std::vector<std::vector<std::string>> recorded;
  return recorded;
}

int recordLaunch(const char* const* argv, void*) {
  std::vector<std::string> command;
  for (; *argv; ++argv) command.emplace_back(*argv);
  launches().push_back(command);
  return 1;
}

std::vector<std::string>& alerts() {
  static std::vector<std::string> shown;
  return shown;
}

gboolean closeAlertAtOnce(WebKitWebView*, WebKitScriptDialog* dialog, gpointer) {
  alerts().push_back(webkit_script_dialog_get_message(dialog));
  return TRUE;
}


// --- the walk -----------------------------------------------------------------

Task<void> walk(std::string saveDir) {
  HomePageController& home = HomePageController::registered();

  // Start: the launch window first, then the working window with the home page.
  EXPECT_FALSE(WindowHelper::windowRestored());
  EXPECT_EQ(WindowHelper::requested().size.width, WindowHelper::kLaunchWidth);
  const bool working = co_await eventually([] { return WindowHelper::windowRestored(); });
  EXPECT_TRUE(working);
  EXPECT_EQ(WindowHelper::requested().size.width, WindowHelper::kWorkingWidth);
  const bool homeLoaded = co_await eventuallyTrue(mainView, kContentLoaded);
  EXPECT_TRUE(homeLoaded);
  const json online = co_await evaluateScript(mainView(), kContent);
  EXPECT_EQ(online["ok"], true) << online;
  EXPECT_EQ(online["session"], false) << online;
  g_signal_connect(mainView(), "script-dialog", G_CALLBACK(closeAlertAtOnce), nullptr);

  // The start-up record reached the log store, as every record did.
  json records;
  const bool timingLine = co_await eventually(
      [&]() -> Task<bool> {
        records = co_await control("GET", "/log-records");
        for (const auto& entry : records.is_array() ? records : json::array()) {
          const std::string message = entry["body"]["__logs__"][0].value("message", "");
          if (message.starts_with("app started, cost: ") && message.ends_with("ms")) co_return true;
        }
        co_return false;
      },
      30s, 100ms);
  EXPECT_TRUE(timingLine) << records;
  for (const auto& entry : records.is_array() ? records : json::array()) EXPECT_EQ(entry["accepted"], true) << entry;

  // The content is in the store under the signed-out user.
  EXPECT_TRUE(HttpCacheHelper::get(HttpCacheModel("GET", kCdn + "/content/recents.json", 0)).has_value());
  EXPECT_GT(cachedRows(), 0);

  // CDN down: a reload still shows the same content, from the store.
  co_await control("POST", "/cdn?mode=down");
  const bool reloadedOffline = co_await reloadHome();
  EXPECT_TRUE(reloadedOffline);
  const json offline = co_await evaluateScript(mainView(), kContent);
  EXPECT_EQ(offline["ok"], true) << offline;
  EXPECT_EQ(offline["recents"], online["recents"]);
  co_await control("POST", "/cdn?mode=up");

  // An export goes through the save dialog to the disk.
  std::vector<std::string> proposed;
  home.seams().chooseSavePath = [&proposed, saveDir](const std::string& name,
                                                     GtkWindow*) -> Task<std::optional<std::string>> {
    proposed.push_back(name);
    co_return saveDir + "/" + name;
  };
  co_await evaluateScript(mainView(), "document.querySelector('[data-action=export-image-blob]').click(); true");
  const bool saved = co_await eventually([&] {
    return !proposed.empty() && test::readFile(saveDir + "/" + proposed[0]).starts_with("\x89PNG");
  });
  EXPECT_TRUE(saved) << "no PNG export on the disk";

  // Sign-in with an identity provider: the page opens the provider in a
  // pop-up; its return completes natively and the home page starts again
  // signed in.
  co_await control("DELETE", "/requests");
  co_await evaluateScript(mainView(), "document.getElementById('sign-in-link').click(); true");
  const bool loginPage = co_await eventuallyTrue(
      mainView, "location.pathname === '/app/login' && !!document.querySelector('[data-provider=google]')");
  EXPECT_TRUE(loginPage);
  co_await evaluateScript(mainView(), "document.querySelector('[data-provider=google]').click(); true");
  GtkWindow* provider = nullptr;
  const bool providerOpened = co_await eventually([&] {
    provider = test::popupShowing("http://google.idp.localhost:47800/", WindowHelper::mainWindow());
    return provider != nullptr;
  });
  EXPECT_TRUE(providerOpened);
  if (provider) {
    GWeakPtr<GtkWindow> providerWindow(provider);
    co_await evaluateScript(test::webViewIn(GTK_WIDGET(provider)), "document.getElementById('sign-in').click(); true");
    const bool providerHidden = co_await eventually(
        [&] { return !providerWindow || !gtk_widget_get_visible(GTK_WIDGET(providerWindow.get())); });
    EXPECT_TRUE(providerHidden);
    // Nothing shows it again: the window and its page are released.
    const bool providerReleased = co_await eventually([&] { return !providerWindow; });
    EXPECT_TRUE(providerReleased);
  }
  const bool signedIn = co_await eventuallyTrue(
      mainView, "location.pathname === '/app/recents' && " + std::string(kContentLoaded) +
                      " && window.sampleResults.session.signedIn === true");
  EXPECT_TRUE(signedIn);
  const json signIns = co_await control("GET", "/sign-ins");
  EXPECT_EQ(signIns.size(), 1u) << signIns;
  const json signIn = signIns.empty() ? json::object() : signIns[0];
  const std::string state = signIn.value("state", "");
  // The token the service issued for it, bare.
  const json tokens = signIn.value("tokens", json::array());
  const std::string token = tokens.empty() ? "" : tokens[0].get<std::string>();
  EXPECT_EQ(signIn.value("exchanges", 0), 1) << signIn;
  const json loginCalls = co_await control("GET", "/requests?path=/base/passport/v2/login/state");
  EXPECT_EQ(loginCalls.size(), 1u) << loginCalls;
  if (loginCalls.size() == 1) {
    EXPECT_EQ(loginCalls[0]["method"], "POST");
    EXPECT_EQ(loginCalls[0]["query"], "product_id=343&language=en");
    EXPECT_EQ(loginCalls[0]["headers"]["content-type"], "application/json; charset=utf-8");
    EXPECT_EQ(json::parse(loginCalls[0]["body"].get<std::string>()), json({{"state", state}}));
  }
  const json userCalls = co_await control("GET", "/requests?path=/app/lorvane/v3/user/10005");
  EXPECT_EQ(userCalls.size(), 1u) << userCalls;
  if (userCalls.size() == 1) {
    EXPECT_EQ(userCalls[0]["method"], "GET");
    EXPECT_EQ(userCalls[0]["query"], "product_id=343&language=en");
    EXPECT_EQ(userCalls[0]["headers"]["authorization"], "Bearer " + token);
  }
  // The page holds what the client wrote: the token as a JSON text, the user twice.
  const json stored = co_await evaluateScript(mainView(), R"(({
    token: localStorage.getItem('passport_api_token'),
    mindmap: JSON.parse(localStorage.getItem('mindmap_user_info') || 'null'),
    passport: JSON.parse(localStorage.getItem('passport_user_info') || 'null')}))");
  EXPECT_EQ(stored["token"], json(token).dump()) << stored;
  EXPECT_FALSE(token.empty());
  EXPECT_EQ(stored["mindmap"]["nickname"], "Grace Sample") << stored;
  EXPECT_EQ(stored["mindmap"], stored["passport"]);
  // The reloaded page's token, learned back as the page holds it (read from
  // the page after its load ends, so it may come a moment after the content).
  co_await eventually([&] { return PassportService::userApiToken().get() == json(token).dump(); });
  EXPECT_EQ(PassportService::userApiToken().get(), json(token).dump());
  EXPECT_EQ(PassportService::userId(), 10005);
  EXPECT_FALSE(home.isLoading.get());

  // The microphone hint: the engine's refusal in the console, the page's
  // notice in the person's language, then the desktop's settings.
  using SetLauncher = decltype(&ruvo_common_plugin_set_launcher);
  const auto setLauncher = reinterpret_cast<SetLauncher>(
      PluginLibrary::open(locatePluginLibrary(RUVO_COMMON_LIBRARY_FILE, libraryFolders()))
          .symbol(RUVO_COMMON_SET_LAUNCHER_SYMBOL));
  setLauncher(&recordLaunch, nullptr);
  co_await evaluateScript(mainView(),
                          "console.error('notallowederror: the request is not allowed, possibly because the "
                          "user denied permission.'); true");
  const bool settingsLaunched = co_await eventually([] { return !launches().empty(); });
  EXPECT_TRUE(settingsLaunched);
  EXPECT_EQ(alerts(), (std::vector<std::string>{"You need to allow microphone permission to use this feature."}));
  EXPECT_EQ(launches(), (std::vector<std::vector<std::string>>{{"gnome-control-center", "microphone"}}));
  setLauncher(nullptr, nullptr);

  // "About" from the tray: a dialog over the main window, closed with its button.
  gtk_menu_item_activate(trayItem("about"));
  GtkDialog* about = nullptr;
  const bool aboutShown = co_await eventually([&] { return (about = dialogOverMainWindow()) != nullptr; });
  EXPECT_TRUE(aboutShown);
  if (about) {
    EXPECT_NE(AboutDialog::copyrightOf(GTK_WIDGET(about)), nullptr);
    gtk_button_clicked(GTK_BUTTON(gtk_dialog_get_widget_for_response(about, GTK_RESPONSE_OK)));
    const bool aboutClosed = co_await eventually([] { return dialogOverMainWindow() == nullptr; });
    EXPECT_TRUE(aboutClosed);
  }

  // "Clear cache", cancelled: nothing changes.
  const std::int64_t rowsBefore = cachedRows();
  EXPECT_GT(rowsBefore, 0);
  const bool cancelled = co_await clearCacheFromTheTray(GTK_RESPONSE_CANCEL);
  EXPECT_TRUE(cancelled);
  Task<bool> keepingRows = test::expectNothingWithinAwaited(
      300ms, [&] { return cachedRows() != rowsBefore; }, "a cancelled clearing changed the store");
  co_await keepingRows;
  EXPECT_EQ(cachedRows(), rowsBefore);
  const json stillSignedIn = co_await evaluateScript(mainView(), kContent);
  EXPECT_EQ(stillSignedIn["session"], true) << stillSignedIn;

  // "Clear cache", confirmed: signed out, nothing stored, the page reloaded.
  // With the CDN down the reloaded page cannot store its content again.
  co_await control("POST", "/cdn?mode=down");
  co_await evaluateScript(mainView(), "window.sampleResults.contentLoaded = 'before clearing'; true");
  const bool confirmed = co_await clearCacheFromTheTray(GTK_RESPONSE_ACCEPT);
  EXPECT_TRUE(confirmed);
  const bool reloadedAfterClearing = co_await eventuallyTrue(mainView, kContentLoaded);
  EXPECT_TRUE(reloadedAfterClearing);
  const json cleared = co_await evaluateScript(mainView(), kContent);
  EXPECT_EQ(cleared["session"], false) << cleared;
  EXPECT_EQ(cleared["ok"], false) << cleared;
  const json tokenAfter = co_await evaluateScript(mainView(), "localStorage.getItem('passport_api_token')");
  EXPECT_EQ(tokenAfter, nullptr);
  EXPECT_EQ(cachedRows(), 0);

  // The installation report of this start was taken by the service.
  json reports;
  co_await eventually(
      [&]() -> Task<bool> {
        reports = co_await control("GET", "/reports");
        co_return reports.is_array() && !reports.empty();
      },
      30s, 100ms);
  EXPECT_EQ(reports.size(), 1u) << reports;
  if (reports.size() == 1) {
    EXPECT_EQ(reports[0]["accepted"], true) << reports;
  }

  if (test::reportChildFailures()) std::_Exit(1);
  std::fprintf(stderr, "%s\n", kWalked);
  std::fflush(stderr);
  gtk_menu_item_activate(trayItem("exit_app"));
  std::_Exit(3);  // not reached: "Quit" ends the process
}

void walkTheClient() {
  static testing::ScopedFakeTestPartResultReporter collector(
      testing::ScopedFakeTestPartResultReporter::INTERCEPT_ALL_THREADS, &test::childCheckResults());
  // The person runs GNOME: its settings application holds the microphone page.
  g_setenv("XDG_CURRENT_DESKTOP", "GNOME", TRUE);
  sample::SampleService service(sample::ServiceOptions{});
  service.start();
  // Hold the home page back a little, so the launch window is seen first.
  HttpRequest hold;
  hold.method = "POST";
  hold.url = kControl + "/delays?path=/app/recents&ms=1500";
  test::await(HttpClient::fetch(hold));

  const std::string saveDir = test::freshDirectory(test::testRoot(), "saved");
  static Task<void> walking;
  StartupOptions options;
  options.nonUnique = true;
  options.presentFatalError = [](const std::string& message) {
    std::fprintf(stderr, "start-up failed: %s\n", message.c_str());
    std::_Exit(4);
  };
  options.onStarted = [saveDir] { walking = walk(saveDir); };
  // Whatever hangs ends the walk with a message rather than at the test's limit.
  g_timeout_add_seconds(100, [](gpointer) -> gboolean {
    std::fprintf(stderr, "the walk did not end within 100 s\n");
    test::reportChildFailures();
    std::_Exit(5);
  }, nullptr);
  char name[] = "lorvane";
  char* argv[] = {name, nullptr};
  runApplication(1, argv, options);
  std::fprintf(stderr, "the application ended before \"Quit\"\n");
  std::_Exit(6);
}

TEST(WholeClientTest, FromTheLaunchWindowToQuit) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(walkTheClient(), testing::ExitedWithCode(0), kWalked);
}

}  // namespace
}  // namespace lorvane

// The working window's ways back, reload and zoom, in the real client: the
// start-up sequence, host application, engine and page scripts against the
// sample service. A link out of the service to another of its hosts, and back
// by key, by mouse button and by the bar above the page; reload by key in the
// main window and in a pop-up; the zoom kept across a restart, quit by Ctrl+Q
// the moment it changed.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <webkit2/webkit2.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "app/startup.h"
#include "global/config.h"
#include "helpers/window_helper.h"
#include "pages/home/controller.h"
#include "sample_service/sample_service.h"
#include "support/child_checks.h"
#include "support/client_lookup.h"
#include "support/main_loop_wait.h"
#include "support/page_script.h"
#include "support/test_environment.h"

namespace lorvane {
namespace {

using json = nlohmann::json;
using namespace std::chrono_literals;
using test::eventually;

const std::string kHome = "http://www.lorvane.localhost:47800/app/recents";
const std::string kHelp = "http://www.lorvane.localhost:47800/app/help";
// A host of the sample service that is not the service's: an identity
// provider's sign-in page.
const std::string kOutside = "http://google.idp.localhost:47800/o/oauth2/auth";
constexpr auto kNoModifier = static_cast<GdkModifierType>(0);

// --- what the walks look at and do ---------------------------------------------

WebKitWebView* mainView() { return HomePageController::registered().webViewController()->engineController(); }

std::string uriOf(WebKitWebView* view) {
  const char* uri = view ? webkit_web_view_get_uri(view) : nullptr;
  return uri ? uri : "";
}

// The view shows a page at this address and has finished loading it.
bool showing(WebKitWebView* view, const std::string& prefix) {
  return view && uriOf(view).starts_with(prefix) && !webkit_web_view_is_loading(view);
}

GtkWidget* named(GtkWidget* widget, const char* name) {
  if (g_strcmp0(gtk_widget_get_name(widget), name) == 0) return widget;
  if (!GTK_IS_CONTAINER(widget)) return nullptr;
  GtkWidget* found = nullptr;
  GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
  for (GList* child = children; child && !found; child = child->next) found = named(GTK_WIDGET(child->data), name);
  g_list_free(children);
  return found;
}

GtkWidget* siteBar() { return named(GTK_WIDGET(WindowHelper::mainWindow()), "site-bar"); }
bool barShown() { return siteBar() && gtk_widget_get_mapped(siteBar()); }
std::string barText() {
  GtkWidget* label = siteBar() ? named(siteBar(), "site-bar-host") : nullptr;
  return label ? gtk_label_get_text(GTK_LABEL(label)) : "";
}

// A key as the display server delivers it to the window.
void press(GtkWindow* window, guint keyval, GdkModifierType state = kNoModifier) {
  GdkEvent* event = gdk_event_new(GDK_KEY_PRESS);
  event->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(GTK_WIDGET(window))));
  event->key.time = GDK_CURRENT_TIME;
  event->key.keyval = keyval;
  event->key.state = state;
  GdkKeymapKey* keys = nullptr;
  gint count = 0;
  if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(gdk_display_get_default()), keyval, &keys,
                                        &count) &&
      count > 0) {
    event->key.hardware_keycode = static_cast<guint16>(keys[0].keycode);
  }
  g_free(keys);
  gdk_event_set_device(event, gdk_seat_get_keyboard(gdk_display_get_default_seat(gdk_display_get_default())));
  gtk_main_do_event(event);
  gdk_event_free(event);
}

// A press and release of a mouse button over the middle of the view.
void click(WebKitWebView* view, guint button) {
  GtkAllocation size;
  gtk_widget_get_allocation(GTK_WIDGET(view), &size);
  for (GdkEventType type : {GDK_BUTTON_PRESS, GDK_BUTTON_RELEASE}) {
    GdkEvent* event = gdk_event_new(type);
    event->button.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(GTK_WIDGET(view))));
    event->button.time = GDK_CURRENT_TIME;
    event->button.button = button;
    event->button.x = size.width / 2.0;
    event->button.y = size.height / 2.0;
    gdk_event_set_device(event, gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default())));
    gtk_main_do_event(event);
    gdk_event_free(event);
  }
}

// Follows a link in the page, as a click on it would.
Task<void> followLink(WebKitWebView* view, std::string url) {
  co_await test::evaluateScript(view, "(() => { const a = document.createElement('a'); a.href = " +
                                          json(url).dump() + "; document.body.append(a); a.click(); return true; })()");
}

json homeRequests(sample::SampleService& service) {
  return service.requestLog().toJson("www.lorvane.localhost", "/app/recents");
}

// Runs the real client until its working window shows the home page, then
// `walk`, then quits. Yields whether the walk ran to its end.
bool runClient(const std::function<Task<void>()>& walk) {
  bool walked = false;
  StartupOptions options;
  options.nonUnique = true;
  options.presentFatalError = [](const std::string& message) { ADD_FAILURE() << "start-up failed: " << message; };
  static Task<void> running;
  options.onStarted = [&] {
    running = [](const std::function<Task<void>()>& walk, bool& walked) -> Task<void> {
      const bool ready = co_await eventually(
          [] { return WindowHelper::windowRestored() && showing(mainView(), kHome); }, 30s);
      EXPECT_TRUE(ready) << "the working window did not show the home page";
      if (ready) {
        co_await walk();
        walked = true;
      }
      quitApplication();
    }(walk, walked);
  };
  char name[] = "lorvane";
  char* argv[] = {name, nullptr};
  EXPECT_EQ(runApplication(1, argv, std::move(options)), 0);
  return walked;
}

// --- a way back, and where the person is ----------------------------------------

TEST(WorkingWindowKeysTest, ALinkOutOfTheServiceAndBackByKeyByMouseButtonAndByTheBar) {
  sample::SampleService service(sample::ServiceOptions{});
  service.start();
  EXPECT_TRUE(runClient([]() -> Task<void> {
    GtkWindow* window = WindowHelper::mainWindow();
    EXPECT_FALSE(barShown()) << "a bar over the service's own page";

    co_await followLink(mainView(), kOutside);
    EXPECT_TRUE(co_await eventually([] { return showing(mainView(), kOutside) && barShown(); }))
        << uriOf(mainView());
    EXPECT_EQ(barText(), "You are on google.idp.localhost");
    // Above the page, not in it: the bar ends where the view begins.
    int barTop = -1, viewTop = -1, unused = 0;
    gtk_widget_translate_coordinates(siteBar(), GTK_WIDGET(window), 0, 0, &unused, &barTop);
    gtk_widget_translate_coordinates(GTK_WIDGET(mainView()), GTK_WIDGET(window), 0, 0, &unused, &viewTop);
    EXPECT_GE(viewTop, barTop + gtk_widget_get_allocated_height(siteBar()));

    press(window, GDK_KEY_Left, GDK_MOD1_MASK);
    EXPECT_TRUE(co_await eventually([] { return showing(mainView(), kHome) && !barShown(); })) << uriOf(mainView());
    press(window, GDK_KEY_Right, GDK_MOD1_MASK);
    EXPECT_TRUE(co_await eventually([] { return showing(mainView(), kOutside) && barShown(); }))
        << uriOf(mainView());

    // The mouse's back and forward buttons, over the page.
    click(mainView(), 8);
    EXPECT_TRUE(co_await eventually([] { return showing(mainView(), kHome) && !barShown(); })) << uriOf(mainView());
    click(mainView(), 9);
    EXPECT_TRUE(co_await eventually([] { return showing(mainView(), kOutside) && barShown(); }))
        << uriOf(mainView());

    // The bar's way back loads the home page anew.
    // (The home page's address as it is now: attribution values may have
    // come in since the start.)
    const std::string home = Config::appHomePageUrl();
    gtk_button_clicked(GTK_BUTTON(named(siteBar(), "site-bar-back")));
    EXPECT_TRUE(co_await eventually([&] { return showing(mainView(), home) && !barShown(); })) << uriOf(mainView());
    EXPECT_TRUE(webkit_web_view_can_go_back(mainView()));
    EXPECT_FALSE(webkit_web_view_can_go_forward(mainView())) << "the home page was not a new entry";
  }));
}

// A load out of the service that is stopped before it commits leaves the
// service's page shown, and so no bar: the bar follows the document, not the
// address the view is on its way to.
TEST(WorkingWindowKeysTest, ALoadOutThatIsStoppedBeforeItCommitsShowsNoBar) {
  sample::SampleService service(sample::ServiceOptions{});
  service.start();
  // The page out answers late enough to be stopped first.
  service.control().setDelay("", "/o/oauth2/auth", 60s);
  EXPECT_TRUE(runClient([&service]() -> Task<void> {
    webkit_web_view_load_uri(mainView(), kOutside.c_str());
    const bool asked = co_await eventually([&] {
      return !service.requestLog().toJson("google.idp.localhost", "/o/oauth2/auth").empty() &&
             uriOf(mainView()).starts_with(kOutside);
    });
    EXPECT_TRUE(asked) << "the view never set out for the page out";
    webkit_web_view_stop_loading(mainView());
    EXPECT_TRUE(co_await eventually([] { return !webkit_web_view_is_loading(mainView()); }));
    EXPECT_TRUE(uriOf(mainView()).starts_with(kHome)) << uriOf(mainView());
    EXPECT_FALSE(barShown());
    service.control().clearDelays();
  }));
}

// --- reload -------------------------------------------------------------------------

TEST(WorkingWindowKeysTest, ReloadKeysReloadTheFocusedWindowsViewAndCtrlShiftRSkipsTheCache) {
  sample::SampleService service(sample::ServiceOptions{});
  service.start();
  EXPECT_TRUE(runClient([&service]() -> Task<void> {
    GtkWindow* window = WindowHelper::mainWindow();
    struct Case {
      const char* what;
      guint keyval;
      GdkModifierType state;
      bool bypassesCache;
    };
    const Case cases[] = {
        {"Ctrl+R", GDK_KEY_r, GDK_CONTROL_MASK, false},
        {"F5", GDK_KEY_F5, kNoModifier, false},
        {"Ctrl+Shift+R", GDK_KEY_R, static_cast<GdkModifierType>(GDK_CONTROL_MASK | GDK_SHIFT_MASK), true},
    };
    for (const Case& c : cases) {
      const std::size_t before = homeRequests(service).size();
      press(window, c.keyval, c.state);
      const bool reloaded = co_await eventually(
          [&] { return homeRequests(service).size() > before && showing(mainView(), kHome); });
      EXPECT_TRUE(reloaded) << c.what;
      if (!reloaded) continue;
      const json headers = homeRequests(service).back()["headers"];
      const std::string cacheControl = headers.value("cache-control", "") + " " + headers.value("pragma", "");
      EXPECT_EQ(cacheControl.find("no-cache") != std::string::npos, c.bypassesCache) << c.what << ": " << headers;
    }

    // A pop-up's keys are its own: its view reloads, the main view does not.
    co_await test::evaluateScript(mainView(), "window.open(" + json(kHelp).dump() + "); true");
    GtkWindow* popup = nullptr;
    EXPECT_TRUE(co_await eventually([&] { return (popup = test::popupShowing(kHelp, window)) != nullptr; }));
    if (!popup) co_return;
    WebKitWebView* popupView = test::webViewIn(GTK_WIDGET(popup));
    const std::size_t home = homeRequests(service).size();
    const std::size_t help = service.requestLog().toJson("www.lorvane.localhost", "/app/help").size();
    press(popup, GDK_KEY_F5);
    EXPECT_TRUE(co_await eventually([&] {
      return service.requestLog().toJson("www.lorvane.localhost", "/app/help").size() > help &&
             showing(popupView, kHelp);
    }));
    EXPECT_EQ(homeRequests(service).size(), home);

    // And its history: out and back by key. Its zoom keys stay the page's.
    co_await followLink(popupView, kOutside);
    EXPECT_TRUE(co_await eventually([&] { return showing(popupView, kOutside); })) << uriOf(popupView);
    press(popup, GDK_KEY_Left, GDK_MOD1_MASK);
    EXPECT_TRUE(co_await eventually([&] { return showing(popupView, kHelp); })) << uriOf(popupView);
    press(popup, GDK_KEY_equal, GDK_CONTROL_MASK);
    EXPECT_DOUBLE_EQ(webkit_web_view_get_zoom_level(popupView), 1.0);
    EXPECT_DOUBLE_EQ(webkit_web_view_get_zoom_level(mainView()), 1.0);
    gtk_widget_destroy(GTK_WIDGET(popup));
  }));
}

// --- zoom kept across a restart ------------------------------------------------------

// The page lays itself out at the zoom level: its CSS pixels are that many
// of the view's (once the page has caught up with the window's size).
Task<void> expectPageZoomed(double level) {
  EXPECT_NEAR(webkit_web_view_get_zoom_level(mainView()), level, 1e-9);
  json width;
  auto laidOut = [&]() -> Task<bool> {
    width = co_await test::evaluateScript(mainView(), "window.innerWidth");
    const double viewWidth = gtk_widget_get_allocated_width(GTK_WIDGET(mainView()));
    co_return width.is_number() && std::abs(width.get<double>() * level - viewWidth) <= level + 1;
  };
  EXPECT_TRUE(co_await eventually(laidOut, 10s))
      << "zoom " << level << ": the page is " << width << " px wide in a view of "
      << gtk_widget_get_allocated_width(GTK_WIDGET(mainView()));
}

// One start of the client in a process of its own (Ctrl+Q ends the process),
// on the data folder `dataHome`; `walk` runs once the home page is shown and
// ends the process itself.
void startInChild(const std::string& dataHome, std::function<Task<void>()> walk) {
  static testing::ScopedFakeTestPartResultReporter collector(
      testing::ScopedFakeTestPartResultReporter::INTERCEPT_ALL_THREADS, &test::childCheckResults());
  // Every start on the same data folder, as a person's restarts are.
  g_setenv("XDG_DATA_HOME", dataHome.c_str(), TRUE);
  if (dataHome != g_get_user_data_dir()) {
    std::fprintf(stderr, "the data folder was read before the test could set it\n");
    std::_Exit(3);
  }
  sample::SampleService service(sample::ServiceOptions{});
  service.start();
  static Task<void> running;
  StartupOptions options;
  options.nonUnique = true;
  options.presentFatalError = [](const std::string& message) {
    std::fprintf(stderr, "start-up failed: %s\n", message.c_str());
    std::_Exit(4);
  };
  options.onStarted = [walk] {
    running = [](std::function<Task<void>()> walk) -> Task<void> {
      const bool ready =
          co_await eventually([] { return WindowHelper::windowRestored() && showing(mainView(), kHome); }, 30s);
      EXPECT_TRUE(ready) << "the working window did not show the home page";
      co_await walk();
    }(walk);
  };
  g_timeout_add_seconds(60, [](gpointer) -> gboolean {
    std::fprintf(stderr, "the start did not end within 60 s\n");
    test::reportChildFailures();
    std::_Exit(5);
  }, nullptr);
  char name[] = "lorvane";
  char* argv[] = {name, nullptr};
  runApplication(1, argv, options);
  std::fprintf(stderr, "the application ended before the walk did\n");
  std::_Exit(6);
}

TEST(WorkingWindowKeysTest, TheZoomIsKeptAcrossARestart) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The children run this body again from its start: they take the data
  // folder the parent chose.
  const char* shared = g_getenv("LORVANE_TEST_PERSON_DATA");
  const std::string dataHome = shared ? shared : test::testRoot() + "/person";
  g_setenv("LORVANE_TEST_PERSON_DATA", dataHome.c_str(), TRUE);
  const std::string kept = dataHome + "/Lorvane/data/page-zoom";
  test::writeFile(dataHome + "/Lorvane/config.ini", "[Main]\nLogLevel = debug\n");

  // First start: zoom in and out by every zoom key, and quit by Ctrl+Q at
  // once: quitting waits for the level to be kept.
  EXPECT_EXIT(startInChild(dataHome,
                           []() -> Task<void> {
                             EXPECT_DOUBLE_EQ(webkit_web_view_get_zoom_level(mainView()), 1.0);
                             GtkWindow* window = WindowHelper::mainWindow();
                             const auto ctrl = GDK_CONTROL_MASK;
                             press(window, GDK_KEY_plus, static_cast<GdkModifierType>(ctrl | GDK_SHIFT_MASK));
                             press(window, GDK_KEY_equal, ctrl);        // 1.20
                             press(window, GDK_KEY_KP_Add, ctrl);       // 1.33
                             press(window, GDK_KEY_KP_Add, ctrl);       // 1.50
                             press(window, GDK_KEY_minus, ctrl);        // 1.33
                             press(window, GDK_KEY_KP_Subtract, ctrl);  // 1.20
                             press(window, GDK_KEY_plus, ctrl);         // 1.33
                             EXPECT_DOUBLE_EQ(webkit_web_view_get_zoom_level(mainView()), 1.33);
                             if (!test::reportChildFailures()) std::fprintf(stderr, "zoomed\n");
                             std::fflush(stderr);
                             // In the same turn: the last level is still on its way to the disk.
                             press(window, GDK_KEY_q, ctrl);
                             co_return;
                           }),
              testing::ExitedWithCode(0), "zoomed");
  EXPECT_EQ(test::readFile(kept), "1.33\n");

  // Second start: the page comes at the kept level; Ctrl+0 takes it back.
  EXPECT_EXIT(startInChild(dataHome,
                           []() -> Task<void> {
                             co_await expectPageZoomed(1.33);
                             press(WindowHelper::mainWindow(), GDK_KEY_0, GDK_CONTROL_MASK);
                             co_await expectPageZoomed(1.0);
                             const std::string file = Config::userDataDir() + "/page-zoom";
                             EXPECT_TRUE(co_await eventually([&] { return test::readFile(file) == "1.00\n"; }));
                             if (!test::reportChildFailures()) std::fprintf(stderr, "kept\n");
                             std::fflush(stderr);
                             std::_Exit(0);
                           }),
              testing::ExitedWithCode(0), "kept");
  EXPECT_EQ(test::readFile(kept), "1.00\n");

  // A file damaged meanwhile: the client starts at 100 % and says why.
  test::writeFile(kept, "1,5 please\n");
  EXPECT_EXIT(startInChild(dataHome,
                           []() -> Task<void> {
                             co_await expectPageZoomed(1.0);
                             if (!test::reportChildFailures()) std::fprintf(stderr, "started\n");
                             std::fflush(stderr);
                             std::_Exit(0);
                           }),
              testing::ExitedWithCode(0), "started");
  EXPECT_EQ(test::readFile(kept), "1,5 please\n") << "replaced before any change";
  std::string log;
  const std::string logs = dataHome + "/Lorvane/logs";
  if (GDir* dir = g_dir_open(logs.c_str(), 0, nullptr)) {
    while (const char* name = g_dir_read_name(dir)) log += test::readFile(logs + "/" + name);
    g_dir_close(dir);
  }
  EXPECT_NE(log.find("PageZoom: the kept zoom level in " + kept + " is not a number"), std::string::npos) << log;
}

}  // namespace
}  // namespace lorvane

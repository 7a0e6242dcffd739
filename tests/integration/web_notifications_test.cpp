// The web application's notifications and the desktop's style in the whole
// client: the real start-up and host application against the sample
// service, on a private session bus with a tray, a notification service
// and a settings portal of the tests' own. The window goes to the tray, the
// home page sends a notification, the person clicks it: the window is back,
// raised and focused, and the page's click handler has run. Then the
// desktop switches to dark and back. The permission a notification needs is
// judged as every other permission is.
//
// The walk runs in a child process (the client's start-up is once per
// process); it prints every failed check to standard error and the closing
// line only when all held.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <webkit2/webkit2.h>

#include <cstdio>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/startup.h"
#include "generated/build_settings.h"
#include "helpers/window_helper.h"
#include "pages/home/controller.h"
#include "sample_service/sample_service.h"
#include "support/child_checks.h"
#include "support/fake_notification_server.h"
#include "support/fake_settings_portal.h"
#include "support/fake_status_notifier_watcher.h"
#include "support/page_script.h"
#include "support/test_environment.h"
#include "webview_test_fixture.h"

namespace lorvane {
namespace {

using json = nlohmann::json;
using namespace std::chrono_literals;
using test::eventually;
using test::eventuallyTrue;

constexpr const char* kWalked = "notifications and the dark style walked";
constexpr const char* kContentLoaded = "window.sampleResults && window.sampleResults.contentLoaded === true";
constexpr const char* kDark = "matchMedia('(prefers-color-scheme: dark)').matches";

WebKitWebView* mainView() {
  auto controller = HomePageController::registered().webViewController();
  return controller ? controller->engineController() : nullptr;
}


struct Desktop {
  test::FakeStatusNotifierWatcher tray{true};
  test::FakeNotificationServer notifications;
  test::FakeSettingsPortal portal{2};
};

Task<void> walk(Desktop& desktop) {
  GtkWindow* window = WindowHelper::mainWindow();
  const bool loaded = co_await eventuallyTrue(mainView, kContentLoaded);
  EXPECT_TRUE(loaded);

  // To the tray.
  gtk_window_close(window);
  const bool hidden = co_await eventually([&] { return !gtk_widget_get_visible(GTK_WIDGET(window)); });
  EXPECT_TRUE(hidden) << "closing with a tray hides the window";

  // The page's notification, on a service page: no question asked (a dialog
  // would hold the permission back and the page's promise with it).
  const json permission = co_await test::callAsyncScript(
      mainView(), "return await window.Lorvane.notify('Plans for the week', 'Ada shared a mind map with you');");
  EXPECT_EQ(permission, "granted");
  const bool sent = co_await eventually([&] { return desktop.notifications.shown().size() == 1; }, 10s);
  EXPECT_TRUE(sent);
  if (!sent) co_return;
  const auto first = desktop.notifications.shown()[0];
  EXPECT_EQ(first.appName, std::string(settings::kAppName));
  EXPECT_EQ(first.summary, "Plans for the week");
  EXPECT_EQ(first.body, "Ada shared a mind map with you");
  // The product: its desktop entry (whose icon the desktop shows) and its
  // logo as the notification's image, by a path that exists.
  const std::string image = first.hints.count("image-path") ? first.hints.at("image-path") : "";
  EXPECT_TRUE(g_str_has_suffix(image.c_str(), "images/logo.png'")) << image;
  EXPECT_TRUE(image.size() > 2 && g_file_test(image.substr(1, image.size() - 2).c_str(), G_FILE_TEST_EXISTS)) << image;
  EXPECT_EQ(first.hints.count("desktop-entry") ? first.hints.at("desktop-entry") : "",
            "'" + std::string(settings::kAppId) + "'");
  EXPECT_NE(std::find(first.actions.begin(), first.actions.end(), "default"), first.actions.end())
      << "a click on the notification itself must reach the client";
  EXPECT_FALSE(gtk_widget_get_visible(GTK_WIDGET(window))) << "a notification alone brings nothing forward";

  // The person clicks it: the window is back from the tray, in front, and
  // the page's own handler ran.
  desktop.notifications.click(first.id);
  const bool back = co_await eventually(
      [&] { return gtk_widget_get_visible(GTK_WIDGET(window)) && gtk_window_has_toplevel_focus(window); }, 10s);
  EXPECT_TRUE(back) << "visible " << gtk_widget_get_visible(GTK_WIDGET(window)) << ", focused "
                    << gtk_window_has_toplevel_focus(window);
  const bool handled = co_await eventuallyTrue(
      mainView, "JSON.stringify(window.sampleResults.notificationClicks) === '[\"Plans for the week\"]'", 10s);
  EXPECT_TRUE(handled);

  // One the page closes itself goes from the desktop too.
  co_await test::callAsyncScript(mainView(), "return await window.Lorvane.notify('Second', 'to be closed');");
  const bool secondSent = co_await eventually([&] { return desktop.notifications.shown().size() == 2; }, 10s);
  EXPECT_TRUE(secondSent);
  if (secondSent) {
    const std::uint32_t second = desktop.notifications.shown()[1].id;
    EXPECT_NE(second, first.id);
    // GLib's freedesktop back end forgets a notification withdrawn before
    // the service's answer to Notify (its id) has reached the client, and
    // never closes it. The answer came before the answer to a question asked
    // of the service after it on the same connection; its handling is then
    // on the loop.
    GRefPtr<GDBusConnection> bus = adoptGRef(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
    GRefPtr<GVariant> pong = adoptGRef(g_dbus_connection_call_sync(
        bus.get(), "org.freedesktop.Notifications", "/org/freedesktop/Notifications", "org.freedesktop.DBus.Peer",
        "Ping", nullptr,
        nullptr, G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, nullptr));
    EXPECT_TRUE(pong) << "the notification service did not answer";
    const bool caughtUp = co_await eventually([] { return !g_main_context_pending(nullptr); }, 10s);
    EXPECT_TRUE(caughtUp);
    co_await test::evaluateScript(mainView(), "window.Lorvane.closeNotification('Second')");
    const bool withdrawn = co_await eventually(
        [&] {
          const auto& closed = desktop.notifications.closeRequests();
          return std::find(closed.begin(), closed.end(), second) != closed.end();
        },
        10s);
    EXPECT_TRUE(withdrawn);
  }

  // The desktop switched to dark and back: the page follows, with no reload,
  // and hears of each switch.
  const json light = co_await test::evaluateScript(mainView(), std::string(kDark) + R"( === false && (() => {
    window.schemeChanges = [];
    window.schemeQuery = matchMedia('(prefers-color-scheme: dark)');
    schemeQuery.addEventListener('change', (e) => schemeChanges.push(e.matches));
    return true;
  })())");
  EXPECT_EQ(light, true);
  desktop.portal.setColorScheme(1);
  const bool dark = co_await eventuallyTrue(mainView, kDark, 10s);
  EXPECT_TRUE(dark);
  const bool heardDark = co_await eventuallyTrue(mainView, "window.schemeChanges.length === 1", 5s);
  EXPECT_TRUE(heardDark);
  desktop.portal.setColorScheme(2);
  const bool lightAgain = co_await eventuallyTrue(mainView, std::string("!") + kDark, 10s);
  EXPECT_TRUE(lightAgain);
  const bool heard = co_await eventuallyTrue(mainView, "JSON.stringify(window.schemeChanges) === '[true,false]'", 5s);
  EXPECT_TRUE(heard);

  if (test::reportChildFailures()) std::_Exit(1);
  std::fprintf(stderr, "%s\n", kWalked);
  std::fflush(stderr);
  std::_Exit(0);
}

void walkTheClient() {
  static testing::ScopedFakeTestPartResultReporter collector(
      testing::ScopedFakeTestPartResultReporter::INTERCEPT_ALL_THREADS, &test::childCheckResults());
  sample::SampleService service(sample::ServiceOptions{});
  service.start();
  static Desktop* desktop = new Desktop();
  static Task<void> walking;
  StartupOptions options;
  options.nonUnique = true;
  options.presentFatalError = [](const std::string& message) {
    std::fprintf(stderr, "start-up failed: %s\n", message.c_str());
    std::_Exit(4);
  };
  options.onStarted = [] { walking = walk(*desktop); };
  g_timeout_add_seconds(90, [](gpointer) -> gboolean {
    std::fprintf(stderr, "the walk did not end within 90 s\n");
    test::reportChildFailures();
    std::_Exit(5);
  }, nullptr);
  char name[] = "lorvane";
  char* argv[] = {name, nullptr};
  runApplication(1, argv, options);
  std::fprintf(stderr, "the application ended before the walk did\n");
  std::_Exit(6);
}

TEST(DesktopIntegrationTest, ANotificationClickedInTheTrayAndTheDarkStyle) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(walkTheClient(), testing::ExitedWithCode(0), kWalked);
}

// --- the permission ------------------------------------------------------------

using webview_test::WebViewTest;

TEST_F(WebViewTest, NotificationPermissionIsGrantedToServicePagesAndAskedForElsewhere) {
  std::vector<std::string> questions;
  setPermissionAskerForTesting([&](WebKitWebView*, const std::string& question) -> Task<bool> {
    questions.push_back(question);
    co_return false;
  });
  struct Case {
    std::string host;
    bool asked;
    std::string outcome;
  };
  for (const Case& c : {Case{webview_test::kServiceHost, false, "granted"},
                        Case{"lorvane.localhost.other.localhost", true, "denied"},
                        Case{webview_test::kOtherHost, true, "denied"}}) {
    SCOPED_TRACE(c.host);
    open(c.host, "/notify-" + c.host);
    questions.clear();
    EXPECT_EQ(callAsync("return await Notification.requestPermission();"), c.outcome);
    ASSERT_EQ(questions.size(), c.asked ? 1u : 0u);
    if (c.asked) {
      EXPECT_EQ(questions[0], c.host + " wants to show notifications.");
    }
  }
}

}  // namespace
}  // namespace lorvane

// Memory over a long session: the whole client (its real start-up, home page,
// pop-up windows and sign-in completion) against the sample service, driven
// the way a person uses it for a day.
//
// After the home page has shown its content the bench reads the PSS of the
// client's process tree (the client and its engine processes; the sample
// service, which the bench starts, is left out), then reloads the home page
// LORVANE_SOAK_RELOADS times (default 100) and reads it again, then signs in
// LORVANE_SOAK_SIGN_INS times (default 20) with the identity providers in
// turn (each sign-in opens the provider's page in a pop-up window, where
// "Sign in" is pressed; the client completes it and the home page starts
// again signed in) and reads it a third time. Each reading is taken
// LORVANE_SOAK_SETTLE seconds (default 3) after the last step. It prints the
// three readings and the growth over the first; LORVANE_SOAK_DETAILS=1 adds
// each process's share. LORVANE_SOAK_GESTURES=0 turns the main view's
// back/forward swipe gestures off after start-up, for comparison: with them on
// the engine keeps a snapshot the size of the view for each history entry a
// navigation leaves, and every sign-in adds two.
//
// Needs a display and port 47800, as the integration tests do:
//   unshare -n sh -c 'ip link set lo up; xvfb-run -a dbus-run-session
//     --config-file=scripts/headless-session-bus.conf -- build/local/bench/soak_bench'
#include <gtk/gtk.h>
#include <signal.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "app/startup.h"
#include "engine_bench_support.h"
#include "pages/home/controller.h"
#include "platform/g_ref_ptr.h"
#include "platform/gio_async.h"
#include "platform/main_loop.h"
#include "platform/task.h"
#include "process_tree.h"
#include "support/client_lookup.h"

namespace {

using namespace lorvane;
using namespace lorvane::bench;
using namespace std::chrono_literals;
using test::eventually;
using test::webViewIn;

const char* kContentLoaded = "!!(window.sampleResults && window.sampleResults.contentLoaded === true)";
constexpr std::array<const char*, 5> kProviders = {"google", "dingtalk", "qq", "apple", "facebook"};

struct Settings {
  int reloads = 100;
  int signIns = 20;
  std::chrono::milliseconds settle = 3s;
  bool details = false;
  bool gestures = true;
  int servicePid = 0;
  std::string home;  // the run's own, removed at the end
};

Settings& settings() {
  static Settings s;
  return s;
}

// The bench ends with _Exit (the application does not return from its main
// loop); the sample service is ended first.
[[noreturn]] void finish(int status) {
  if (settings().servicePid > 0) kill(settings().servicePid, SIGTERM);
  std::error_code ignored;
  if (!settings().home.empty()) std::filesystem::remove_all(settings().home, ignored);
  std::_Exit(status);
}

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "soak_bench: %s\n", what.c_str());
  finish(1);
}

WebKitWebView* mainView() { return HomePageController::registered().webViewController()->engineController(); }

// A script's value as JSON; null when it failed.
Task<nlohmann::json> evaluate(WebKitWebView* view, std::string script) {
  GRefPtr<WebKitWebView> held(view);
  // Awaitables and tasks are named, never temporaries of a co_await
  // expression: GCC 12 destroys those twice.
  auto evaluation = gioAsync([&](GAsyncReadyCallback done, gpointer data) {
    webkit_web_view_evaluate_javascript(held.get(), script.c_str(), -1, nullptr, nullptr, nullptr, done, data);
  });
  GRefPtr<GAsyncResult> result = co_await evaluation;
  GUniqueOutPtr<GError> error;
  GRefPtr<JSCValue> value =
      adoptGRef(webkit_web_view_evaluate_javascript_finish(held.get(), result.get(), error.outPtr()));
  if (!value) co_return nullptr;
  GUniquePtr<char> text(jsc_value_to_json(value.get(), 0));
  co_return text ? nlohmann::json::parse(text.get(), nullptr, false) : nlohmann::json();
}

Task<bool> eventuallyTrue(std::function<WebKitWebView*()> view, std::string script,
                          std::chrono::milliseconds timeout = 30s) {
  const auto until = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < until) {
    if (WebKitWebView* current = view()) {
      Task<nlohmann::json> evaluating = evaluate(current, script);
      const nlohmann::json value = co_await evaluating;
      if (value == true) co_return true;
    }
    co_await delay(50ms);
  }
  co_return false;
}

// The window (other than the main one) whose view shows an address starting
// with `prefix`, loaded.
GtkWindow* popupShowing(const std::string& prefix) {
  GtkWindow* found = nullptr;
  GList* toplevels = gtk_window_list_toplevels();
  for (GList* item = toplevels; item; item = item->next) {
    auto* window = GTK_WINDOW(item->data);
    WebKitWebView* view = webViewIn(GTK_WIDGET(window));
    if (!view || view == mainView()) continue;
    const char* uri = webkit_web_view_get_uri(view);
    if (uri && std::string(uri).starts_with(prefix) && !webkit_web_view_is_loading(view)) found = window;
  }
  g_list_free(toplevels);
  return found;
}

double treePss() { return treePssMegabytes(getpid(), settings().details, {settings().servicePid}); }

Task<void> reloadHome(int round) {
  Task<nlohmann::json> marking =
      evaluate(mainView(), "window.sampleResults && (window.sampleResults.contentLoaded = 'reloading'); true");
  co_await marking;
  webkit_web_view_reload(mainView());
  Task<bool> loading = eventuallyTrue(mainView, kContentLoaded);
  if (!co_await loading) fail("reload " + std::to_string(round) + " did not load");
}

// One sign-in, as a person does it: the sign-in page, a provider, "Sign in"
// on the provider's page in its pop-up window, and the home page again,
// signed in.
Task<void> signIn(int round) {
  const std::string provider = kProviders[static_cast<std::size_t>(round) % kProviders.size()];
  const std::string where = "sign-in " + std::to_string(round + 1) + " with " + provider + ": ";
  Task<nlohmann::json> leaving = evaluate(mainView(), "location.assign('/app/login'); true");
  co_await leaving;
  const std::string button = "document.querySelector('[data-provider=" + provider + "]')";
  Task<bool> signInPage = eventuallyTrue(mainView, "location.pathname === '/app/login' && !!" + button);
  if (!co_await signInPage) fail(where + "no sign-in page");
  Task<nlohmann::json> choosing = evaluate(mainView(), button + ".click(); true");
  co_await choosing;
  GtkWindow* popup = nullptr;
  const std::string prefix = "http://" + provider + ".idp.localhost:47800/";
  Task<bool> opening = eventually([&] { return (popup = popupShowing(prefix)) != nullptr; });
  if (!co_await opening) fail(where + "no pop-up");
  GWeakPtr<GtkWindow> popupWindow(popup);
  GWeakPtr<WebKitWebView> popupView(webViewIn(GTK_WIDGET(popup)));
  Task<nlohmann::json> approving = evaluate(webViewIn(GTK_WIDGET(popup)), "document.getElementById('sign-in').click(); true");
  co_await approving;
  // The client closes the pop-up and lets its window and page go.
  Task<bool> releasing = eventually([&] { return !popupWindow && !popupView; });
  if (!co_await releasing) fail(where + std::string(popupWindow ? "the pop-up window" : "the pop-up's view") + " was not released");
  Task<bool> returning = eventuallyTrue(mainView, "location.pathname === '/app/recents' && " + std::string(kContentLoaded) +
                                                      " && window.sampleResults.session.signedIn === true");
  if (!co_await returning) fail(where + "the home page did not come back signed in");
}

void report(const char* what, double pss, double first) {
  std::printf("%-36s PSS %6.1f MB (%+.1f%%)\n", what, pss, first > 0 ? (pss / first - 1) * 100 : 0.0);
  std::fflush(stdout);
}

Task<void> soak() {
  Settings& s = settings();
  Task<bool> loading = eventuallyTrue(mainView, kContentLoaded, 60s);
  if (!co_await loading) fail("the home page did not load");
  if (!s.gestures) {
    webkit_settings_set_enable_back_forward_navigation_gestures(webkit_web_view_get_settings(mainView()), FALSE);
  }
  co_await delay(s.settle);
  const double first = treePss();
  report("home page shown", first, first);

  for (int i = 0; i < s.reloads; ++i) {
    Task<void> reloading = reloadHome(i + 1);
    co_await reloading;
  }
  co_await delay(s.settle);
  report(("after " + std::to_string(s.reloads) + " reloads").c_str(), treePss(), first);

  for (int i = 0; i < s.signIns; ++i) {
    Task<void> signingIn = signIn(i);
    co_await signingIn;
  }
  co_await delay(s.settle);
  const double last = treePss();
  report(("after " + std::to_string(s.signIns) + " sign-ins in pop-ups").c_str(), last, first);
  std::printf("soak: pss_first_mb=%.1f pss_last_mb=%.1f growth_percent=%.1f\n", first, last,
              (last / first - 1) * 100);
  std::fflush(stdout);
  finish(0);
}

int intSetting(const char* name, int fallback) {
  const char* value = g_getenv(name);
  return value && *value ? std::atoi(value) : fallback;
}

}  // namespace

int main(int argc, char** argv) {
  // A home of its own, as a first start: set before anything reads it.
  GError* error = nullptr;
  char* home = g_dir_make_tmp("lorvane-soak-XXXXXX", &error);
  if (!home) fail(error->message);
  settings().home = home;
  for (const char* sub : {"/.local/share", "/.config", "/.cache", "/.local/state"}) {
    std::filesystem::create_directories(std::string(home) + sub);
  }
  g_setenv("HOME", home, TRUE);
  g_setenv("XDG_DATA_HOME", (std::string(home) + "/.local/share").c_str(), TRUE);
  g_setenv("XDG_CONFIG_HOME", (std::string(home) + "/.config").c_str(), TRUE);
  g_setenv("XDG_CACHE_HOME", (std::string(home) + "/.cache").c_str(), TRUE);
  g_setenv("XDG_STATE_HOME", (std::string(home) + "/.local/state").c_str(), TRUE);

  Settings& s = settings();
  s.reloads = intSetting("LORVANE_SOAK_RELOADS", s.reloads);
  s.signIns = intSetting("LORVANE_SOAK_SIGN_INS", s.signIns);
  s.settle = std::chrono::seconds(intSetting("LORVANE_SOAK_SETTLE", 3));
  s.details = intSetting("LORVANE_SOAK_DETAILS", 0) != 0;
  s.gestures = intSetting("LORVANE_SOAK_GESTURES", 1) != 0;

  ServiceProcess service;
  s.servicePid = service.pid();

  static Task<void> soaking;
  StartupOptions options;
  options.nonUnique = true;
  options.presentFatalError = [](const std::string& message) { fail("start-up failed: " + message); };
  options.onStarted = [] { soaking = soak(); };
  // Whatever hangs ends the bench with a message.
  const int limit = 120 + s.reloads * 10 + s.signIns * 30;
  g_timeout_add_seconds(static_cast<guint>(limit), [](gpointer) -> gboolean { fail("the soak did not end in time"); },
                        nullptr);
  char name[] = "lorvane";
  char* arguments[] = {name, nullptr};
  (void)argc;
  (void)argv;
  runApplication(1, arguments, options);
  fail("the application ended before the soak did");
}

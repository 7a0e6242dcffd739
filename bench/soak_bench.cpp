// Memory and processor time over a long session: the whole client (its real
// start-up, home page, pop-up windows and sign-in completion) against the
// sample service, driven the way a person uses it, beside the bare engine
// driven the same way.
//
// LORVANE_SOAK_ENGINE chooses what runs: "client" (default), or "bare": one
// GTK window of the working window's size holding one sandboxed web view on
// the same home page, with nothing of the client.
//
// LORVANE_SOAK_PLAN chooses what is done:
// - "soak" (default): the home page shown, then LORVANE_SOAK_ROUTES in-app
//   route changes (default 100: `history.pushState` and a repaint, as the web
//   application does when a map is opened), LORVANE_SOAK_RELOADS reloads
//   (default 100) and, client only, LORVANE_SOAK_SIGN_INS sign-ins (default
//   20: each opens a provider's page in a pop-up window, where "Sign in" is
//   pressed; the client completes it and the home page comes back signed in).
// - "day": a compressed day in ten rounds, each of 50 route changes, 5
//   reloads, a sign-in (client only), a 5 MB map opened online and opened again
//   with the CDN down (the offline answer must carry the online answer's
//   digest), so 500 route changes, 50 reloads, 10 sign-ins, 20 opens and 10
//   offline/online flips. Its last reading is taken 30 s after the last step
//   at least. It fails unless every offline open was answered and the page
//   still answers at the end.
// - "idle": processor time over LORVANE_SOAK_IDLE seconds (default 60) with
//   the window shown and idle, then again with it hidden: the client's closed
//   into the tray (a StatusNotifier watcher with a host is on the bus), the
//   bare window hidden.
//
// After each step, LORVANE_SOAK_SETTLE seconds (default 3) later, it reads
// the PSS of the UI process (the bench's own, which is the client's or the
// bare shell's) and of the tree (with the engine's processes; the sample
// service, which the bench starts, is left out). LORVANE_SOAK_DETAILS=1 adds
// each process's share and its largest mappings. LORVANE_SOAK_GESTURES=1
// turns the main view's back/forward swipe gestures on after start-up, for
// comparison: with them on the engine keeps a snapshot the size of the view
// for each history entry a navigation leaves. The last line, "result: ...",
// holds every figure as key=value for bench/compare_soak.sh.
//
// Needs a display and port 47800, as the integration tests do:
//   unshare -n sh -c 'ip link set lo up; xvfb-run -a -s "-screen 0 1920x1080x24" dbus-run-session
//     --config-file=scripts/headless-session-bus.conf -- build/local/bench/soak_bench'
#include <gtk/gtk.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "app/startup.h"
#include "engine_bench_support.h"
#include "global/config.h"
#include "helpers/window_helper.h"
#include "pages/home/controller.h"
#include "platform/g_ref_ptr.h"
#include "platform/main_loop.h"
#include "platform/task.h"
#include "process_tree.h"
#include "support/client_lookup.h"
#include "support/fake_status_notifier_watcher.h"
#include "support/http_cache_test_support.h"
#include "support/page_script.h"

namespace {

using namespace lorvane;
using namespace lorvane::bench;
using namespace std::chrono_literals;
using test::callAsyncScript;
using test::evaluateScript;
using test::eventually;
using test::eventuallyTrue;
using test::popupShowing;
using test::webViewIn;

const char* kContentLoaded = "!!(window.sampleResults && window.sampleResults.contentLoaded === true)";
constexpr std::array<const char*, 5> kProviders = {"google", "dingtalk", "qq", "apple", "facebook"};
constexpr int kDayRounds = 10;
constexpr int kDayMapBytes = 5 * 1000 * 1000;

struct Settings {
  bool bare = false;
  std::string plan = "soak";
  int routes = 100;
  int reloads = 100;
  int signIns = 20;
  std::chrono::milliseconds settle = 3s;
  std::chrono::seconds idle = 60s;
  bool details = false;
  bool gestures = false;
  int servicePid = 0;
  std::string home;  // the run's own, removed at the end
  WebKitWebView* bareView = nullptr;
  std::string figures;  // the result line's key=value pairs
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

WebKitWebView* mainView() {
  if (settings().bare) return settings().bareView;
  return HomePageController::registered().webViewController()->engineController();
}

GtkWidget* mainWindow() { return gtk_widget_get_toplevel(GTK_WIDGET(mainView())); }

Task<void> reloadHome(int round) {
  Task<nlohmann::json> marking =
      evaluateScript(mainView(), "window.sampleResults && (window.sampleResults.contentLoaded = 'reloading'); true");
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
  Task<nlohmann::json> leaving = evaluateScript(mainView(), "location.assign('/app/login'); true");
  co_await leaving;
  const std::string button = "document.querySelector('[data-provider=" + provider + "]')";
  Task<bool> signInPage = eventuallyTrue(mainView, "location.pathname === '/app/login' && !!" + button);
  if (!co_await signInPage) fail(where + "no sign-in page");
  Task<nlohmann::json> choosing = evaluateScript(mainView(), button + ".click(); true");
  co_await choosing;
  GtkWindow* popup = nullptr;
  const std::string prefix = "http://" + provider + ".idp.localhost:47800/";
  Task<bool> opening = eventually([&] { return (popup = popupShowing(prefix, GTK_WINDOW(mainWindow()))) != nullptr; });
  if (!co_await opening) fail(where + "no pop-up");
  GWeakPtr<GtkWindow> popupWindow(popup);
  GWeakPtr<WebKitWebView> popupView(webViewIn(GTK_WIDGET(popup)));
  Task<nlohmann::json> approving =
      evaluateScript(webViewIn(GTK_WIDGET(popup)), "document.getElementById('sign-in').click(); true");
  co_await approving;
  // The client closes the pop-up and lets its window and page go.
  Task<bool> releasing = eventually([&] { return !popupWindow && !popupView; });
  if (!co_await releasing) fail(where + std::string(popupWindow ? "the pop-up window" : "the pop-up's view") + " was not released");
  Task<bool> returning = eventuallyTrue(mainView, "location.pathname === '/app/recents' && " + std::string(kContentLoaded) +
                                                      " && window.sampleResults.session.signedIn === true");
  if (!co_await returning) fail(where + "the home page did not come back signed in");
}


// One in-app route change, as the web application opens a map: a history
// entry by `pushState`, new content, and the frame that shows it.
Task<void> changeRoute(int number) {
  const std::string n = std::to_string(number);
  Task<nlohmann::json> changing = evaluateScript(
      mainView(), "history.pushState({map: " + n + "}, '', '/app/recents?map=" + n + "');"
                  "document.querySelector('h1').textContent = 'Map " + n + "';"
                  "requestAnimationFrame(() => requestAnimationFrame(() => { window.soakPainted = " + n + "; })); true");
  co_await changing;
  Task<bool> painted = eventuallyTrue(mainView, "window.soakPainted === " + n);
  if (!co_await painted) fail("route change " + n + " was not painted");
}

Task<void> changeRoutes(int count, int& changed) {
  for (int i = 0; i < count; ++i) {
    Task<void> changing = changeRoute(++changed);
    co_await changing;
  }
}

Task<void> reloadHomes(int count, int& reloaded) {
  for (int i = 0; i < count; ++i) {
    Task<void> reloading = reloadHome(++reloaded);
    co_await reloading;
  }
}

// The sample web application's own way of opening a large map; its outcome
// (ok, topics, digest).
Task<nlohmann::json> openMap(int bytes) {
  Task<nlohmann::json> opening =
      callAsyncScript(mainView(), "return await window.sampleLoadLargeMap('fetch', " + std::to_string(bytes) + ");");
  co_return co_await opening;
}

// PSS counts a page shared by n processes 1/n to each, so what other
// programs map of the same libraries moves it; the anonymous part is what
// the processes allocated themselves, and is read beside it.
struct Reading {
  double uiMb = 0;
  double treeMb = 0;
  double uiAnonMb = 0;
  double treeAnonMb = 0;
};

Reading read() {
  const Settings& s = settings();
  if (s.details) std::printf("  processes:\n");
  Reading reading;
  reading.uiMb = pssKilobytes(getpid()) / 1024.0;
  reading.treeMb = treePssMegabytes(getpid(), s.details, {s.servicePid});
  reading.uiAnonMb = rollupKilobytes(getpid(), "Pss_Anon") / 1024.0;
  reading.treeAnonMb = treeAnonymousPssMegabytes(getpid(), {s.servicePid});
  return reading;
}

// Prints a reading beside the first and keeps it for the result line.
void report(const std::string& key, const std::string& what, const Reading& now, const Reading& first) {
  auto growth = [](double value, double base) { return base > 0 ? (value / base - 1) * 100 : 0.0; };
  std::printf("%-34s UI %6.1f MB (%+6.1f), anon %6.1f (%+6.1f)   tree %6.1f MB (%+5.1f%%), anon %6.1f (%+5.1f%%)\n",
              what.c_str(), now.uiMb, now.uiMb - first.uiMb, now.uiAnonMb, now.uiAnonMb - first.uiAnonMb, now.treeMb,
              growth(now.treeMb, first.treeMb), now.treeAnonMb, growth(now.treeAnonMb, first.treeAnonMb));
  std::fflush(stdout);
  char figures[320];
  std::snprintf(figures, sizeof figures, " %s_ui_mb=%.1f %s_tree_mb=%.1f %s_ui_anon_mb=%.1f %s_tree_anon_mb=%.1f",
                key.c_str(), now.uiMb, key.c_str(), now.treeMb, key.c_str(), now.uiAnonMb, key.c_str(),
                now.treeAnonMb);
  settings().figures += figures;
}

Task<Reading> settled() {
  co_await delay(settings().settle);
  co_return read();
}

Task<Reading> homeShown() {
  Task<bool> loading = eventuallyTrue(mainView, kContentLoaded, 60s);
  if (!co_await loading) fail("the home page did not load");
  if (settings().gestures) {
    webkit_settings_set_enable_back_forward_navigation_gestures(webkit_web_view_get_settings(mainView()), TRUE);
  }
  Task<Reading> reading = settled();
  const Reading first = co_await reading;
  report("home", "home page shown", first, first);
  co_return first;
}

Task<void> soakPlan() {
  const Settings& s = settings();
  Task<Reading> showing = homeShown();
  const Reading first = co_await showing;
  int routes = 0, reloads = 0;

  if (s.routes > 0) {
    Task<void> routing = changeRoutes(s.routes, routes);
    co_await routing;
    Task<Reading> afterRoutes = settled();
    report("routes", "after " + std::to_string(s.routes) + " route changes", co_await afterRoutes, first);
  }
  if (s.reloads > 0) {
    Task<void> reloading = reloadHomes(s.reloads, reloads);
    co_await reloading;
    Task<Reading> afterReloads = settled();
    report("reloads", "after " + std::to_string(s.reloads) + " reloads", co_await afterReloads, first);
  }
  if (s.bare || s.signIns == 0) co_return;
  for (int i = 0; i < s.signIns; ++i) {
    Task<void> signingIn = signIn(i);
    co_await signingIn;
  }
  Task<Reading> afterSignIns = settled();
  report("sign_ins", "after " + std::to_string(s.signIns) + " sign-ins in pop-ups", co_await afterSignIns, first);
}

// A day in ten rounds (see the head of the file).
Task<void> dayPlan() {
  const Settings& s = settings();
  Task<Reading> showing = homeShown();
  const Reading first = co_await showing;
  int routes = 0, reloads = 0, opens = 0, answeredOffline = 0;
  for (int round = 0; round < kDayRounds; ++round) {
    Task<void> routing = changeRoutes(50, routes);
    co_await routing;
    Task<void> reloading = reloadHomes(5, reloads);
    co_await reloading;
    if (!s.bare) {
      Task<void> signingIn = signIn(round);
      co_await signingIn;
    }
    const int bytes = kDayMapBytes + 1000 * round;  // a map of its own each round
    Task<nlohmann::json> openingOnline = openMap(bytes);
    const nlohmann::json online = co_await openingOnline;
    ++opens;
    if (online.value("ok", false) != true) fail("map " + std::to_string(opens) + " online: " + online.dump());
    if (s.bare) continue;  // the bare engine keeps nothing for offline use
    // The store writes on its worker, after the page has its answer: a
    // person does not go offline within the same second.
    const std::string url = "http://cdn.lorvane.localhost:47800/generated/large-map.json?bytes=" + std::to_string(bytes);
    const std::string database = HttpCacheHelper::databasePath(Config::httpCacheDir());
    Task<bool> storing = eventually([&] { return test::cacheHoldsRecordFor(database, url); }, 30s);
    if (!co_await storing) fail("map " + std::to_string(opens) + " was not stored: " + url);
    control("/cdn?mode=down");
    Task<nlohmann::json> openingOffline = openMap(bytes);
    const nlohmann::json offline = co_await openingOffline;
    ++opens;
    control("/cdn?mode=up");
    if (offline.value("ok", false) != true || offline["digest"] != online["digest"]) {
      fail("map " + std::to_string(opens) + " offline was not answered with its stored content: " + offline.dump());
    }
    ++answeredOffline;
  }
  // The end of a day is a long pause: the engine's collector and allocators
  // give back what the last maps left only some seconds after them.
  co_await delay(std::max<std::chrono::milliseconds>(s.settle, 30s) - s.settle);
  Task<Reading> atTheEnd = settled();
  const Reading last = co_await atTheEnd;
  report("day", "after the day", last, first);
  Task<nlohmann::json> asking = evaluateScript(mainView(), "6 * 7");
  const bool alive = (co_await asking) == 42;
  std::printf("day: %d route changes, %d reloads, %d sign-ins, %d map opens, %d answered offline; tree %.2fx; %s\n",
              routes, reloads, s.bare ? 0 : kDayRounds, opens, answeredOffline, last.treeMb / first.treeMb,
              alive ? "the page answers" : "THE PAGE DOES NOT ANSWER");
  if (!alive) fail("the client does not answer after the day");
}

// The UI process's own processor time to the microsecond (the tree's other
// processes are read in the clock ticks of /proc).
double ownCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Processor time over the idle period, of the UI process and of the tree.
Task<void> idleFor(std::string key, std::string what) {
  const Settings& s = settings();
  const auto before = treeCpuSeconds(getpid(), {s.servicePid});
  const double uiBefore = ownCpuSeconds();
  co_await delay(s.idle);
  const double uiAfter = ownCpuSeconds();
  const auto after = treeCpuSeconds(getpid(), {s.servicePid});
  const double minutes = static_cast<double>(s.idle.count()) / 60.0;
  const double ui = (uiAfter - uiBefore) / minutes;
  const double tree = cpuSecondsBetween(before, after) / minutes;
  std::printf("%-40s UI %.4f s/min   tree %.3f s/min\n", what.c_str(), ui, tree);
  std::fflush(stdout);
  char figures[160];
  std::snprintf(figures, sizeof figures, " %s_ui_cpu_s_per_min=%.4f %s_tree_cpu_s_per_min=%.3f", key.c_str(), ui,
                key.c_str(), tree);
  settings().figures += figures;
}

Task<void> idlePlan() {
  Task<Reading> showing = homeShown();
  co_await showing;
  Task<void> visible = idleFor("visible", "idle, window shown");
  co_await visible;
  GtkWidget* window = mainWindow();
  if (settings().bare) {
    gtk_widget_hide(window);
  } else {
    gtk_window_close(GTK_WINDOW(window));  // with a tray, into the tray
  }
  Task<bool> hiding = eventually([window] { return !gtk_widget_get_visible(window); }, 10s);
  if (!co_await hiding) fail("the window was not hidden (no tray?)");
  co_await delay(settings().settle);
  Task<void> hidden = idleFor("hidden", "idle, hidden in the tray");
  co_await hidden;
}

Task<void> run() {
  const Settings& s = settings();
  GdkMonitor* monitor = gdk_display_get_primary_monitor(gdk_display_get_default());
  std::printf("soak_bench: %s, plan %s, scale %d, swipe gestures %s\n", s.bare ? "bare engine" : "client",
              s.plan.c_str(), monitor ? gdk_monitor_get_scale_factor(monitor) : 1, s.gestures ? "on" : "as built");
  if (s.plan == "day") {
    Task<void> day = dayPlan();
    co_await day;
  } else if (s.plan == "idle") {
    Task<void> idle = idlePlan();
    co_await idle;
  } else {
    Task<void> soak = soakPlan();
    co_await soak;
  }
  std::printf("result: engine=%s plan=%s%s\n", s.bare ? "bare" : "client", s.plan.c_str(), s.figures.c_str());
  std::fflush(stdout);
  finish(0);
}

int intSetting(const char* name, int fallback) {
  const char* value = g_getenv(name);
  return value && *value ? std::atoi(value) : fallback;
}

// The bare engine: one window of the working window's size holding one
// sandboxed web view on the home page, and nothing else.
void startBareEngine() {
  WebKitWebContext* context = webkit_web_context_get_default();
  webkit_web_context_set_sandbox_enabled(context, TRUE);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), WindowHelper::kWorkingWidth, WindowHelper::kWorkingHeight);
  GtkWidget* view = webkit_web_view_new_with_context(context);
  gtk_container_add(GTK_CONTAINER(window), view);
  settings().bareView = WEBKIT_WEB_VIEW(view);
  webkit_web_view_load_uri(settings().bareView, kHome.c_str());
  gtk_widget_show_all(window);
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
  s.bare = g_strcmp0(g_getenv("LORVANE_SOAK_ENGINE"), "bare") == 0;
  if (const char* plan = g_getenv("LORVANE_SOAK_PLAN"); plan && *plan) s.plan = plan;
  s.routes = intSetting("LORVANE_SOAK_ROUTES", s.routes);
  s.reloads = intSetting("LORVANE_SOAK_RELOADS", s.reloads);
  s.signIns = intSetting("LORVANE_SOAK_SIGN_INS", s.signIns);
  s.settle = std::chrono::seconds(intSetting("LORVANE_SOAK_SETTLE", 3));
  s.idle = std::chrono::seconds(intSetting("LORVANE_SOAK_IDLE", 60));
  s.details = intSetting("LORVANE_SOAK_DETAILS", 0) != 0;
  s.gestures = intSetting("LORVANE_SOAK_GESTURES", 0) != 0;

  ServiceProcess service;
  s.servicePid = service.pid();

  // Whatever hangs ends the bench with a message.
  const int limit = s.plan == "day"    ? 1200
                    : s.plan == "idle" ? 180 + 2 * static_cast<int>(s.idle.count())
                                       : 120 + s.routes + s.reloads * 10 + s.signIns * 30;
  g_timeout_add_seconds(static_cast<guint>(limit), [](gpointer) -> gboolean { fail("the soak did not end in time"); },
                        nullptr);
  static Task<void> running;
  if (s.bare) {
    gtk_init(&argc, &argv);
    startBareEngine();
    running = run();
    gtk_main();
    fail("the main loop ended before the soak did");
  }

  // A desktop with a tray, so that closing the window hides it there.
  static std::unique_ptr<test::FakeStatusNotifierWatcher> tray;
  tray = std::make_unique<test::FakeStatusNotifierWatcher>(true);
  StartupOptions options;
  options.nonUnique = true;
  options.presentFatalError = [](const std::string& message) { fail("start-up failed: " + message); };
  options.onStarted = [] { running = run(); };
  char name[] = "lorvane";
  char* arguments[] = {name, nullptr};
  runApplication(1, arguments, options);
  fail("the application ended before the soak did");
}

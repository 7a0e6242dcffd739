#include "app/startup.h"

#include <gtk/gtk.h>
#include <malloc.h>

#include <chrono>
#include <cstdio>
#include <exception>
#include <stdexcept>

#include "app/command_line.h"
#include "app/ending_signals.h"
#include "app/error_hooks.h"
#include "app/plugin_registrant.h"
#include "generated/assets.h"
#include "generated/build_settings.h"
#include "global/config.h"
#include "helpers/aliyun_sls_helper.h"
#include "helpers/event_tracking_helper.h"
#include "helpers/http_cache_helper.h"
#include "helpers/logger_helper.h"
#include "helpers/page_copy_store.h"
#include "helpers/system_tray_helper.h"
#include "helpers/window_helper.h"
#include "i18n/i18n.h"
#include "pages/home/view.h"
#include "platform/clock.h"
#include "platform/desktop_style.h"
#include "platform/g_ref_ptr.h"
#include "platform/message_dialog.h"
#include "platform/own_temporary_files.h"
#include "services/passport.h"
#include "webview/webview_helper.h"

namespace lorvane {

// Lives as long as the process. Not in the anonymous namespace: a pointer
// nothing else reads there is dropped by the optimiser, and what it held
// would then count as lost memory.
DesktopStyle* followedDesktopStyle = nullptr;

namespace {

struct AppState {
  StartupOptions options;
  bool started = false;
  int exitStatus = 0;
  GApplication* application = nullptr;
};

AppState& appState() {
  static AppState state;
  return state;
}

void presentWithDialog(const std::string& message) {
  // The details name a file, a line and a rule for whoever fixes it; the
  // heading is the person's own language.
  const std::string heading = I18N::tr("%1 could not start", std::string(settings::kAppName));
  GtkWidget* dialog = newMessageDialog({.type = GTK_MESSAGE_ERROR,
                                        .heading = heading,
                                        .detail = message,
                                        .windowTitle = std::string(settings::kAppName),
                                        .buttons = {{I18N::tr("OK"), GTK_RESPONSE_CLOSE}}});
  // Waited for here, in a loop of its own: the process ends once it is answered.
  gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
}

Task<void> startAndReport() {
  auto& state = appState();
  try {
    co_await runStartup();
  } catch (const std::exception& e) {
    // Nothing has been written yet (config.ini never is at start-up); tell
    // the person what is wrong and leave with a failure status.
    const std::string message = e.what();
    std::fprintf(stderr, "Lorvane could not start: %s\n", message.c_str());
    if (state.options.presentFatalError) {
      state.options.presentFatalError(message);
    } else {
      presentWithDialog(message);
    }
    state.exitStatus = 1;
    g_application_quit(state.application);
    co_return;
  }
  if (state.options.onStarted) state.options.onStarted();
}

void onActivate(GApplication* application, gpointer) {
  auto& state = appState();
  if (state.started) {
    // A second launch of the client shows the running one's window.
    WindowHelper::showWindow();
    return;
  }
  state.started = true;
  state.application = application;
  // The window's class (X11) and application id (Wayland) are the desktop
  // entry's name, so docks match the window to its entry and icon. Set here,
  // before the window exists and after the command line was read, whose
  // messages keep the command's own name.
  g_set_prgname(std::string(settings::kAppId).c_str());
  // The name notifications go out under.
  g_set_application_name(std::string(settings::kAppName).c_str());
  gdk_set_program_class(std::string(settings::kAppId).c_str());
  WindowHelper::setApplication(GTK_APPLICATION(application));
  // Keep running while there is no window yet.
  g_application_hold(application);
  // Plug-ins register before anything asks the platform channel.
  try {
    registerPlugins();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "Lorvane could not start: %s\n", e.what());
    if (state.options.presentFatalError) state.options.presentFatalError(e.what());
    else presentWithDialog(e.what());
    state.exitStatus = 1;
    g_application_quit(application);
    return;
  }
  // Started without waiting: failures are handled inside.
  static Task<void> startup;
  startup = startAndReport();
}

}  // namespace

std::string ownTemporaryFilesRecord() { return Config::userDataDir() + "/unfinished-files"; }

Task<void> initComponents() {
  co_await Config::init();

  // The initialisers start in this order, each running up to its first
  // suspension, then proceed side by side; all must finish.
  const auto level = parseLogLevel(Config::getIniConfig("LogLevel"));
  Task<void> logInit = logger().init(Config::logDir(), level);
  // The local log is open once its initialiser has returned.
  for (const auto& [key, reason] : Config::unusableValues()) {
    logger().e("config.ini: the value of " + key + " is treated as absent", reason);
  }

  const std::string webviewDataDir = Config::webviewDataDir();
  const std::string userAgent = Config::webviewUserAgent();
  const std::optional<ScreenRect> screenSize = Config::screenSize();
  const std::optional<bool> inspectable = Config::webviewInspectable();
  Task<void> webviewInit = WebViewHelper::init(std::string(assets::scripts::documentStartSource), screenSize,
                                               userAgent, webviewDataDir, inspectable);

  // The installation report names the user signed in by then.
  EventTrackingHelper::setUserIdSource(PassportService::userId);
  Task<void> trackingInit = EventTrackingHelper::init(Config::userDataDir());
  Task<void> cacheInit = HttpCacheHelper::init(Config::httpCacheDir());
  // The kept copies of the pages are an extra: without them the client
  // starts as before, with the error page when there is no network.
  try {
    PageCopyStore::init(Config::httpCacheDir());
  } catch (const std::exception& e) {
    logger().e(std::string("The kept pages cannot be opened: ") + e.what());
  }
  // What a client that died left of its unfinished exports in a person's
  // folders (the record lists each hidden file it made there).
  for (const auto& removed : OwnTemporaryFiles::useRecord(ownTemporaryFilesRecord())) {
    logger().i("removed the unfinished export " + removed);
  }

  Task<void> windowInit = WindowHelper::init();
  Task<void> trayInit = SystemTrayHelper::init();
  // The desktop's light or dark style, followed for the client's whole life.
  if (!followedDesktopStyle) followedDesktopStyle = new DesktopStyle();

  co_await whenAll(std::move(logInit), std::move(webviewInit), std::move(trackingInit), std::move(cacheInit),
                   std::move(windowInit), std::move(trayInit));
}

Task<long long> runStartup() {
  const std::chrono::microseconds started = Clock::current().monotonic();
  co_await initComponents();
  setRemoteErrorSink([](const std::string& message, const std::string& tag, const std::optional<std::string>& stack,
                        RemoteDelivery delivery) {
    if (delivery == RemoteDelivery::beforeExit) {
      sls().eBeforeExit(message, tag, stack, kLastRecordLimit);
    } else {
      sls().e(message, tag, stack);
    }
  });
  installErrorHooks();
  const auto elapsed =
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::current().monotonic() - started).count();
  const std::string timingLine = "app started, cost: " + std::to_string(elapsed) + "ms";
  logger().i(timingLine);
  sls().i(timingLine);
  IndexPage::attach(WindowHelper::mainWindow());
  // The installed icon, for desktops that show a window's own icon, and for
  // every window after. Set once start-up has handed over: looking the name
  // up in the icon themes takes milliseconds (more when a theme lacks it),
  // and the windows take the icon when it is set.
  g_idle_add_full(
      G_PRIORITY_LOW,
      [](gpointer) -> gboolean {
        gtk_window_set_default_icon_name(std::string(settings::kAppId).c_str());
        return G_SOURCE_REMOVE;
      },
      nullptr, nullptr);
  co_return elapsed;
}

int runApplication(int argc, char** argv, StartupOptions options) {
  // A fixed threshold: blocks of 1 MiB and more (responses on their way to
  // and from the store, bridge messages) are mapped for themselves and go
  // back to the system when freed. The C library's default raises the
  // threshold to the size of every such block it frees, after which they
  // come from the worker threads' arenas, which keep them for good: a day of
  // large maps left tens of megabytes there.
  mallopt(M_MMAP_THRESHOLD, 1024 * 1024);
  auto& state = appState();
  state.options = std::move(options);
  const std::string applicationId(settings::kAppId);
  // One instance per user: starting the client again brings this one's
  // window back (the second process hands over and ends).
  const auto flags = state.options.nonUnique ? G_APPLICATION_NON_UNIQUE : G_APPLICATION_DEFAULT_FLAGS;
  auto application = adoptGRef(G_APPLICATION(gtk_application_new(applicationId.c_str(), flags)));
  addCommandLineOptions(application.get());
  g_signal_connect(application.get(), "activate", G_CALLBACK(onActivate), nullptr);
  // A logout or a terminal ends the client as its quit key does.
  const EndingSignals endingSignals;
  const int status = g_application_run(application.get(), argc, argv);
  return state.exitStatus != 0 ? state.exitStatus : status;
}

void quitApplication() {
  if (auto* application = appState().application) g_application_quit(application);
}

}  // namespace lorvane

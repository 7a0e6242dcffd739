// Start-up and memory of the client beside the bare engine and Chromium.
//
// The bench serves one fixed page at the local preset's home address and its
// data on the CDN host (127.0.0.1:47800, so nothing else may hold that port),
// then starts each program in turn, interleaved round by round, each time with
// a fresh home directory, and measures from the moment before it is spawned:
//   - to content: the page's beacon, sent once its 200 items are on screen;
//   - first window mapped, and first window visible (mapped and not fully
//     transparent), watched on the X server;
//   - PSS of the program's whole process tree, a few seconds after content;
//   - for the client, its own "app started, cost" from its local log.
// With --offline, one more program: the client started with every host of
// the service closing its connections unanswered (only the beacon gets
// through), after an online run in the same home has kept the page; its
// content is then the kept copy's, with the items from the offline store.
// It prints every run and then the medians, each as a ratio to the bare
// shell. Run it through scripts/bench-startup.sh, which provides the display,
// the session bus, a private network and Chromium.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <glib-unix.h>
#include <glib.h>
#include <glib/gstdio.h>
#include <libsoup/soup.h>
#include <signal.h>
#include <unistd.h>

#include <sys/wait.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "../process_tree.h"
#include "support/main_loop_wait.h"

namespace {

using namespace lorvane::bench;
using lorvane::test::runLoopUntil;
using Clock = std::chrono::steady_clock;
// The main loop turned for a while, for nothing in particular.
const std::function<bool()> never = [] { return false; };
// The same number is written out in the page's fetch address and in the home address that main
// builds, so all three change together.
constexpr int kPort = 47800;
// Sets how much list the page must build before its beacon, and with it the time to content, so
// figures taken with different values do not compare.
constexpr int kItems = 200;

// The page: it fetches its items from the CDN host, puts them on screen, and
// once they have been painted (two animation frames later) sends the beacon.
// The fetch names its method, as the web application's content requests do,
// so the client sees it (and keeps its answer for an offline start).
const char* kPage = R"(<!doctype html>
<html><head><meta charset="utf-8"><title>Recents</title>
<style>body{font:14px sans-serif;margin:24px}li{padding:4px 0;border-bottom:1px solid #eee}</style></head>
<body><h1>Recent maps</h1><ul id="items"></ul>
<script>
fetch('http://cdn.lorvane.localhost:47800/bench/items.json', {method: 'GET'})
  .then((response) => response.json())
  .then((items) => {
    const list = document.getElementById('items');
    for (const item of items) {
      const entry = document.createElement('li');
      entry.textContent = item.title + ' \u2014 ' + item.updated;
      list.appendChild(entry);
    }
    requestAnimationFrame(() => requestAnimationFrame(() => {
      navigator.sendBeacon('/__bench/content-shown', String(items.length));
      // With --reloads N the page reloads itself N times, once shown.
      const reloads = RELOADS;
      const done = Number(localStorage.getItem('bench-reloads') || 0);
      if (done < reloads) {
        localStorage.setItem('bench-reloads', String(done + 1));
        setTimeout(() => location.reload(), 100);
      }
    }));
  });
</script></body></html>)";

// The day is 1 + i % 28, so it runs from 1 to 28 and starts over: item 0 gets day 1, item 27 day
// 28, item 28 day 1 again. It is not padded to two digits.
std::string itemsJson() {
  std::string json = "[";
  for (int i = 0; i < kItems; ++i) {
    // The comma goes before each item but the first, so the array has no trailing one, which JSON
    // forbids.
    if (i) json += ",";
    json += "{\"id\":\"map-" + std::to_string(i) + "\",\"title\":\"Map number " + std::to_string(i) +
            "\",\"updated\":\"2026-12-" + std::to_string(1 + i % 28) + "\",\"owner\":\"someone\"}";
  }
  return json + "]";
}

// ---------------------------------------------------------------------------
// The page's server

struct Server {
  SoupServer* soup = nullptr;
  std::string page;
  std::optional<Clock::time_point> contentShown;
  int beacons = 0;
  std::string items = itemsJson();
  // Every request but the beacon is dropped unanswered, as by a network that is out.
  bool offline = false;
};

void serve(SoupServer*, SoupServerMessage* message, const char* path, GHashTable*, gpointer data) {
  auto* server = static_cast<Server*>(data);
  const char* host = soup_message_headers_get_one(soup_server_message_get_request_headers(message), "Host");
  const std::string hostName = host ? host : "";
  auto* headers = soup_server_message_get_response_headers(message);
  if (server->offline && std::strcmp(path, "/__bench/content-shown") != 0) {
    GIOStream* connection = soup_server_message_steal_connection(message);
    g_io_stream_close(connection, nullptr, nullptr);
    g_object_unref(connection);
    return;
  }
  if (g_str_has_prefix(hostName.c_str(), "cdn.") && std::strcmp(path, "/bench/items.json") == 0) {
    soup_message_headers_replace(headers, "Access-Control-Allow-Origin", "*");
    soup_server_message_set_response(message, "application/json", SOUP_MEMORY_COPY, server->items.data(),
                                     server->items.size());
    soup_server_message_set_status(message, SOUP_STATUS_OK, nullptr);
    return;
  }
  if (std::strcmp(path, "/__bench/content-shown") == 0) {
    if (!server->contentShown) server->contentShown = Clock::now();
    ++server->beacons;
    soup_server_message_set_status(message, SOUP_STATUS_NO_CONTENT, nullptr);
    return;
  }
  if (g_str_has_prefix(hostName.c_str(), "www.") && std::strcmp(path, "/favicon.ico") != 0) {
    soup_server_message_set_response(message, "text/html; charset=utf-8", SOUP_MEMORY_COPY, server->page.data(),
                                     server->page.size());
    soup_server_message_set_status(message, SOUP_STATUS_OK, nullptr);
    return;
  }
  soup_server_message_set_status(message, SOUP_STATUS_NOT_FOUND, nullptr);
}

// ---------------------------------------------------------------------------
// Windows on the X server: when the first top-level window of a run is mapped,
// and when one is first visible (mapped, and its opacity above zero).

struct WindowWatch {
  Display* display = nullptr;
  Atom opacityAtom = None;
  // Top-level windows mapped at this moment. An opacity change on a window outside this set does
  // not count as becoming visible.
  std::set<Window> mapped;
  std::optional<Clock::time_point> firstMapped;
  std::optional<Clock::time_point> firstVisible;

  // Forgets the previous program's windows. Events still queued from them have to be drained
  // first, or they would be taken for the next program's.
  void reset() {
    mapped.clear();
    firstMapped.reset();
    firstVisible.reset();
  }

  // GTK writes the window's opacity into this property (and removes it at
  // full opacity), whether or not a compositor is running.
  bool transparent(Window window) const {
    // A window without the property still gives Success, with a null value and a count of 0, and
    // so reads as not transparent. That is the state GTK leaves at full opacity.
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* value = nullptr;
    if (XGetWindowProperty(display, window, opacityAtom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after,
                           &value) != Success) {
      return false;
    }
    // Xlib hands out 32-bit properties as an array of unsigned long, even where a long has 64
    // bits, hence the cast. Only an exact 0 is transparent; the faintest opacity above it counts
    // as visible.
    const bool zero = value && count == 1 && *reinterpret_cast<unsigned long*>(value) == 0;
    if (value) XFree(value);
    return zero;
  }

  // Called both when a window is mapped and when its opacity changes, since either can come last.
  // A window mapped at opacity 0 is passed over the first time and noted when its property is
  // raised or removed.
  void noteVisibility(Window window) {
    if (!firstVisible && mapped.count(window) && !transparent(window)) firstVisible = Clock::now();
  }

  void drain() {
    // The queue has to be emptied completely. Xlib may already have read events off the
    // connection, also while waiting for the reply in transparent(), and those no longer wake the
    // main loop's watch on the descriptor.
    while (XPending(display)) {
      XEvent event;
      XNextEvent(display, &event);
      // Taken before the opacity is asked for, so the round trip to the X server does not add to
      // the time of mapping.
      const auto now = Clock::now();
      // Property changes are reported only to those who select them on the window itself, so this
      // is done as soon as the window exists, before it is mapped. Override-redirect windows, such
      // as menus and tooltips, are left out here and below.
      if (event.type == CreateNotify && !event.xcreatewindow.override_redirect) {
        XSelectInput(display, event.xcreatewindow.window, PropertyChangeMask);
      } else if (event.type == MapNotify && !event.xmap.override_redirect &&
                 event.xmap.event == DefaultRootWindow(display)) {
        // Only the first mapping of a run is timed; later windows just join the set.
        if (!firstMapped) firstMapped = now;
        mapped.insert(event.xmap.window);
        noteVisibility(event.xmap.window);
      } else if (event.type == UnmapNotify) {
        // A window hidden again must be mapped anew before it can count as visible. Erasing one
        // that was never added does nothing.
        mapped.erase(event.xunmap.window);
      } else if (event.type == PropertyNotify && event.xproperty.atom == opacityAtom) {
        noteVisibility(event.xproperty.window);
      }
    }
  }
};

// Xlib's default handler ends the process on an error such as BadWindow, which a window destroyed
// between its creation event and our request would cause.
int ignoreXErrors(Display*, XErrorEvent*) { return 0; }  // windows come and go under us

// ---------------------------------------------------------------------------
// Processes (see process_tree.h)

// Ends the program and every process it started, and reaps it.
void stopTree(int root) {
  // Listed before any signal is sent: once a parent has ended, its children belong to another
  // process and can no longer be found from the root.
  const auto tree = processTree(root);
  for (int pid : tree) kill(pid, SIGTERM);
  int status = 0;
  bool reaped = false;
  // Polls without blocking, so the page's server and the X watch go on working while the program
  // has up to 3 s to end by itself.
  runLoopUntil([&] { return reaped = waitpid(root, &status, WNOHANG) == root; }, std::chrono::milliseconds(3000));
  // Goes to the list taken at the start, so that helpers which outlived their parent are ended
  // too.
  for (int pid : tree) kill(pid, SIGKILL);
  // After SIGKILL a blocking wait is short. Only the root is reaped here, because it alone is the
  // bench's own child.
  if (!reaped) waitpid(root, &status, 0);
}

// ---------------------------------------------------------------------------
// The programs

struct Program {
  std::string name;
  // The command line, given the run's home and the page's address.
  std::function<std::vector<std::string>(const std::string& home, const std::string& address)> argv;
  std::function<void(const std::string& home)> prepare = [](const std::string&) {};
  std::function<std::optional<double>(const std::string& home)> startedCost = [](const std::string&) {
    return std::optional<double>();
  };
  bool offline = false;  // measured with the server dropping every request but the beacon
};

// Times are in seconds from just before the spawn, -1 for an event that never came; memory is in
// MB. A run whose program could not be spawned keeps these initial values.
struct Run {
  double toContent = 0, firstMapped = 0, firstVisible = 0, pss = 0;
  double pssAfterReloads = 0;  // with --reloads
  std::optional<double> startedCost;
  // Runs that are not ok are printed but kept out of the medians.
  bool ok = false;
};

std::string readWhole(const std::filesystem::path& path) {
  std::ifstream in(path);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

// Works because each run has a fresh home: whatever log is found there was written by this run. A
// line with "cost: 412ms" gives 412.
std::optional<double> clientStartedCost(const std::string& home) {
  const std::filesystem::path logs = home + "/.local/share/Lorvane/logs";
  std::error_code error;
  // With the error code passed in, a missing log directory makes the loop run zero times instead
  // of throwing, and the result is empty.
  for (const auto& entry : std::filesystem::directory_iterator(logs, error)) {
    std::smatch match;
    const std::string text = readWhole(entry.path());
    static const std::regex cost("app started, cost: ([0-9]+)ms");
    if (std::regex_search(text, match, cost)) return std::stod(match[1]);
  }
  return std::nullopt;
}

// This process's environment with `home` as the home folder and its XDG
// folders beneath it, as a fresh account has them (g_strfreev when done).
char** environmentWithHome(const std::string& home) {
  char** env = g_get_environ();
  env = g_environ_setenv(env, "HOME", home.c_str(), TRUE);
  env = g_environ_setenv(env, "XDG_DATA_HOME", (home + "/.local/share").c_str(), TRUE);
  env = g_environ_setenv(env, "XDG_CONFIG_HOME", (home + "/.config").c_str(), TRUE);
  env = g_environ_setenv(env, "XDG_CACHE_HOME", (home + "/.cache").c_str(), TRUE);
  return g_environ_setenv(env, "XDG_STATE_HOME", (home + "/.local/state").c_str(), TRUE);
}

double secondsSince(Clock::time_point start, std::optional<Clock::time_point> at) {
  return at ? std::chrono::duration<double>(*at - start).count() : -1;
}

Run measure(const Program& program, const std::string& address, Server& server, WindowWatch& windows,
            double settleSeconds, bool details, int reloads) {
  GError* error = nullptr;
  char* homeDir = g_dir_make_tmp("lorvane-startup-XXXXXX", &error);
  const std::string home = homeDir;
  g_free(homeDir);
  for (const char* sub : {"/.local/share", "/.config", "/.cache", "/.local/state"}) {
    std::filesystem::create_directories(home + sub);
  }
  program.prepare(home);
  server.offline = program.offline;

  std::vector<std::string> args = program.argv(home, address);
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  char** env = environmentWithHome(home);

  server.contentShown.reset();
  server.beacons = 0;
  windows.drain();
  windows.reset();
  GPid pid = 0;
  const auto start = Clock::now();
  const bool spawned = g_spawn_async(nullptr, argv.data(), env, static_cast<GSpawnFlags>(G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_STDOUT_TO_DEV_NULL |
                                                             G_SPAWN_STDERR_TO_DEV_NULL),
                                     nullptr, nullptr, &pid, &error);
  g_strfreev(env);
  Run run;
  if (!spawned) {
    std::fprintf(stderr, "%s: %s\n", program.name.c_str(), error->message);
    g_error_free(error);
    return run;
  }
  // What is measured is timed where it happens (the server's handler, the X
  // connection's source), not where this wait notices it.
  runLoopUntil([&] { return server.contentShown && windows.firstVisible; }, std::chrono::seconds(30));
  run.ok = server.contentShown.has_value() && windows.firstVisible.has_value();
  run.toContent = secondsSince(start, server.contentShown);
  run.firstMapped = secondsSince(start, windows.firstMapped);
  run.firstVisible = secondsSince(start, windows.firstVisible);
  runLoopUntil(never, std::chrono::milliseconds(static_cast<int>(settleSeconds * 1000)));
  run.pss = treePssMegabytes(pid, details);
  if (reloads > 0) {
    const bool reloaded = [&] {
      runLoopUntil([&] { return server.beacons > reloads; }, std::chrono::seconds(10 * reloads));
      return server.beacons > reloads;
    }();
    runLoopUntil(never, std::chrono::milliseconds(static_cast<int>(settleSeconds * 1000)));
    run.pssAfterReloads = treePssMegabytes(pid, details);
    if (!reloaded) run.ok = false;
  }
  run.startedCost = program.startedCost(home);
  server.offline = false;
  stopTree(pid);
  g_spawn_close_pid(pid);
  std::filesystem::remove_all(home);
  return run;
}

// Takes its own copy, which it sorts. {3, 1, 2} gives 2, {1, 2, 3, 4} gives 2.5, and no values at
// all give -1.
double median(std::vector<double> values) {
  if (values.empty()) return -1;
  std::sort(values.begin(), values.end());
  const auto n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 5;
  double settle = 3.0;
  gboolean details = FALSE;
  int reloads = 0;
  gboolean offline = FALSE;
  const char* client = nullptr;
  const char* shell = nullptr;
  const char* chromium = nullptr;
  const char* query = "apptype=saas-linux&lang=en";
  GOptionEntry entries[] = {
      {"rounds", 0, 0, G_OPTION_ARG_INT, &rounds, "Rounds (each program once per round)", "N"},
      {"settle", 0, 0, G_OPTION_ARG_DOUBLE, &settle, "Seconds after content before PSS is read", "S"},
      {"details", 0, 0, G_OPTION_ARG_NONE, &details, "Print each process's PSS", nullptr},
      {"reloads", 0, 0, G_OPTION_ARG_INT, &reloads, "Reload the page N times and read the PSS again", "N"},
      {"offline", 0, 0, G_OPTION_ARG_NONE, &offline, "Also start the client offline after an online run", nullptr},
      {"client", 0, 0, G_OPTION_ARG_FILENAME, &client, "The client's executable", "PATH"},
      {"shell", 0, 0, G_OPTION_ARG_FILENAME, &shell, "The bare shell's executable", "PATH"},
      {"chromium", 0, 0, G_OPTION_ARG_FILENAME, &chromium, "Chromium's executable (left out when not given)", "PATH"},
      {nullptr, 0, 0, G_OPTION_ARG_NONE, nullptr, nullptr, nullptr}};
  GOptionContext* options = g_option_context_new("- start-up beside the bare engine and Chromium");
  g_option_context_add_main_entries(options, entries, nullptr);
  GError* error = nullptr;
  if (!g_option_context_parse(options, &argc, &argv, &error) || !client || !shell) {
    std::fprintf(stderr, "%s\n", error ? error->message : "--client and --shell are required");
    return 2;
  }
  g_option_context_free(options);

  Server server;
  server.page = kPage;
  server.page.replace(server.page.find("RELOADS"), 7, std::to_string(std::max(0, reloads)));
  server.soup = soup_server_new(nullptr, nullptr);
  soup_server_add_handler(server.soup, nullptr, serve, &server, nullptr);
  if (!soup_server_listen_local(server.soup, kPort, SOUP_SERVER_LISTEN_IPV4_ONLY, &error)) {
    std::fprintf(stderr, "cannot listen on 127.0.0.1:%d: %s\n", kPort, error->message);
    return 1;
  }

  WindowWatch windows;
  windows.display = XOpenDisplay(nullptr);
  if (!windows.display) {
    std::fprintf(stderr, "no X display\n");
    return 1;
  }
  XSetErrorHandler(ignoreXErrors);
  windows.opacityAtom = XInternAtom(windows.display, "_NET_WM_WINDOW_OPACITY", False);
  XSelectInput(windows.display, DefaultRootWindow(windows.display), SubstructureNotifyMask);
  XFlush(windows.display);
  g_unix_fd_add(
      ConnectionNumber(windows.display), G_IO_IN,
      [](int, GIOCondition, gpointer data) -> gboolean {
        static_cast<WindowWatch*>(data)->drain();
        return G_SOURCE_CONTINUE;
      },
      &windows);

  const std::string address = std::string("http://www.lorvane.localhost:47800/app/recents?") + query;
  std::vector<Program> programs;
  programs.push_back({"bare shell", [&](const std::string&, const std::string& url) {
                        return std::vector<std::string>{shell, url};
                      }});
  // The client builds the home address itself, from its settings.
  Program clientProgram{"client", [&](const std::string&, const std::string&) {
                          return std::vector<std::string>{client};
                        }};
  // The client reads the home address from its own settings; the log level
  // only makes it write down its start-up cost.
  clientProgram.prepare = [](const std::string& home) {
    std::filesystem::create_directories(home + "/.local/share/Lorvane");
    std::ofstream(home + "/.local/share/Lorvane/config.ini") << "[Main]\nLogLevel = info\n";
  };
  clientProgram.startedCost = clientStartedCost;
  programs.push_back(clientProgram);
  if (offline) {
    Program offlineProgram = clientProgram;
    offlineProgram.name = "client offline";
    offlineProgram.offline = true;
    // An online run first, in the same home, until its content is shown and
    // the page has had a moment to be kept; not timed.
    offlineProgram.prepare = [&, prepare = clientProgram.prepare](const std::string& home) {
      prepare(home);
      Program online = clientProgram;
      online.prepare = [](const std::string&) {};
      char** env = environmentWithHome(home);
      std::vector<std::string> args = online.argv(home, address);
      std::vector<char*> argv;
      for (auto& arg : args) argv.push_back(arg.data());
      argv.push_back(nullptr);
      GPid pid = 0;
      server.contentShown.reset();
      if (g_spawn_async(nullptr, argv.data(), env,
                        static_cast<GSpawnFlags>(G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_STDOUT_TO_DEV_NULL |
                                                 G_SPAWN_STDERR_TO_DEV_NULL),
                        nullptr, nullptr, &pid, nullptr)) {
        runLoopUntil([&] { return server.contentShown.has_value(); }, std::chrono::seconds(30));
        runLoopUntil(never, std::chrono::milliseconds(1500));
        stopTree(pid);
        g_spawn_close_pid(pid);
      }
      g_strfreev(env);
      server.contentShown.reset();
      server.beacons = 0;
    };
    programs.push_back(offlineProgram);
  }
  if (chromium) {
    programs.push_back({"Chromium --app", [&](const std::string& home, const std::string& url) {
                          std::vector<std::string> args{chromium, "--user-data-dir=" + home + "/chromium",
                                                        "--no-first-run", "--no-default-browser-check",
                                                        "--password-store=basic", "--window-size=1380,850"};
                          // Chromium refuses to start as root with its sandbox on.
                          if (geteuid() == 0) args.push_back("--no-sandbox");
                          args.push_back("--app=" + url);
                          return args;
                        }});
  }

  std::vector<std::vector<Run>> runs(programs.size());
  for (int round = 0; round < rounds; ++round) {
    for (std::size_t k = 0; k < programs.size(); ++k) {
      // Rotate the order so no program always goes first after a pause.
      const std::size_t i = (k + round) % programs.size();
      const Program& program = programs[i];
      const Run run = measure(program, address, server, windows, settle, details, reloads);
      std::printf("round %d  %-15s content %.3f s  mapped %.3f s  visible %.3f s  PSS %.0f MB%s%s\n", round + 1,
                  program.name.c_str(), run.toContent, run.firstMapped, run.firstVisible, run.pss,
                  run.startedCost ? ("  started " + std::to_string(static_cast<int>(*run.startedCost)) + " ms").c_str()
                                  : "",
                  run.ok ? "" : "  (FAILED: no beacon or no visible window)");
      if (reloads > 0) {
        std::printf("         %-15s PSS after %d reloads %.0f MB (%+.1f%%)\n", program.name.c_str(), reloads,
                    run.pssAfterReloads, 100.0 * (run.pssAfterReloads / run.pss - 1));
      }
      std::fflush(stdout);
      if (run.ok) runs[i].push_back(run);
      runLoopUntil(never, std::chrono::milliseconds(1000));
    }
  }

  auto column = [&](std::size_t i, double Run::*field) {
    std::vector<double> values;
    for (const Run& run : runs[i]) values.push_back(run.*field);
    return median(values);
  };
  const double baseContent = column(0, &Run::toContent), baseMapped = column(0, &Run::firstMapped),
               baseVisible = column(0, &Run::firstVisible), basePss = column(0, &Run::pss);
  std::printf("\nMedians of %d rounds (ratio to the bare shell)\n\n", rounds);
  std::printf("| | to content | first window mapped | first window visible | PSS of the tree | app started, cost |\n");
  std::printf("|---|---|---|---|---|---|\n");
  for (std::size_t i = 0; i < programs.size(); ++i) {
    std::vector<double> costs;
    for (const Run& run : runs[i]) {
      if (run.startedCost) costs.push_back(*run.startedCost);
    }
    const double content = column(i, &Run::toContent), mapped = column(i, &Run::firstMapped),
                 visible = column(i, &Run::firstVisible), pss = column(i, &Run::pss);
    std::printf("| %s (%zu runs) | %.2f s (%.2fx) | %.2f s (%.2fx) | %.2f s (%.2fx) | %.0f MB (%.2fx) | %s |\n",
                programs[i].name.c_str(), runs[i].size(), content, content / baseContent, mapped, mapped / baseMapped,
                visible, visible / baseVisible, pss, pss / basePss,
                costs.empty() ? "" : (std::to_string(static_cast<int>(median(costs))) + " ms").c_str());
  }
  if (reloads > 0) {
    std::printf("\nPSS of the tree after %d reloads, median growth over the first content's:\n", reloads);
    for (std::size_t i = 0; i < programs.size(); ++i) {
      std::vector<double> growth;
      for (const Run& run : runs[i]) growth.push_back(100.0 * (run.pssAfterReloads / run.pss - 1));
      std::printf("  %-15s %+.1f%%\n", programs[i].name.c_str(), median(growth));
    }
  }
  return 0;
}

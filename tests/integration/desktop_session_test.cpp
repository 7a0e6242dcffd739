// The client as a desktop session meets it: the real program started as a
// separate process against the sample service, its window found on the X
// display by its class, closed as a window manager closes windows, keys
// pressed as a keyboard presses them, and started a second time.
#include <gtest/gtest.h>

#include <gio/gio.h>

#include <optional>
#include <string>

#include "generated/build_settings.h"
#include "platform/g_ref_ptr.h"
#include "sample_service/sample_service.h"
#include "support/fake_status_notifier_watcher.h"
#include "support/test_environment.h"

// Last: Xlib's macros (None, Status, True, ...) would break the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace lorvane {
namespace {

using namespace std::chrono_literals;

const std::string kClient = std::string(LORVANE_BUILD_DIR) + "/lorvane";

// A client process; its exit status once it has ended.
class ClientProcess {
 public:
  ClientProcess() {
    GUniqueOutPtr<GError> error;
    process_ = adoptGRef(g_subprocess_new(G_SUBPROCESS_FLAGS_NONE, error.outPtr(), kClient.c_str(), nullptr));
    if (!process_) throw std::runtime_error(error->message);
    pid_ = std::stoi(g_subprocess_get_identifier(process_.get()));
    g_subprocess_wait_async(
        process_.get(), nullptr,
        [](GObject*, GAsyncResult*, gpointer data) { *static_cast<bool*>(data) = true; }, ended_.get());
  }
  ~ClientProcess() {
    if (!*ended_) {
      g_subprocess_force_exit(process_.get());
      test::runLoopUntil([&] { return *ended_; });
    }
  }

  pid_t pid() const { return pid_; }
  std::optional<int> waitForExit(std::chrono::milliseconds timeout) {
    test::runLoopUntil([&] { return *ended_; }, timeout);
    if (!*ended_) return std::nullopt;
    return g_subprocess_get_if_exited(process_.get()) ? g_subprocess_get_exit_status(process_.get()) : -1;
  }

 private:
  GRefPtr<GSubprocess> process_;
  pid_t pid_ = 0;
  std::shared_ptr<bool> ended_ = std::make_shared<bool>(false);
};

// The test's own connection to the X display the client draws on.
class XDisplay {
 public:
  XDisplay() : display_(XOpenDisplay(nullptr)) {
    if (!display_) throw std::runtime_error("no X display");
  }
  ~XDisplay() { XCloseDisplay(display_); }

  // The client's main window: the largest top-level window of the process
  // whose class is the application id, titled with the application's name
  // (the tray's stand-in icon is a small one).
  std::optional<Window> mainWindowOf(pid_t pid) {
    Window root = DefaultRootWindow(display_), parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    std::optional<Window> found;
    long largest = 0;
    XQueryTree(display_, root, &root, &parent, &children, &count);
    for (unsigned i = 0; i < count; ++i) {
      XWindowAttributes attributes{};
      if (windowPid(children[i]) != pid || className(children[i]) != std::string(settings::kAppId) ||
          title(children[i]) != std::string(settings::kAppName) ||
          !XGetWindowAttributes(display_, children[i], &attributes)) {
        continue;
      }
      const long area = static_cast<long>(attributes.width) * attributes.height;
      if (area > largest) {
        largest = area;
        found = children[i];
      }
    }
    if (children) XFree(children);
    return found;
  }

  // Res name and res class, which docks match against the desktop entry.
  std::string className(Window window) {
    XClassHint hint{};
    if (!XGetClassHint(display_, window, &hint)) return "";
    const std::string both = std::string(hint.res_name) + "|" + hint.res_class;
    XFree(hint.res_name);
    XFree(hint.res_class);
    const auto bar = both.find('|');
    return both.substr(0, bar) == both.substr(bar + 1) ? both.substr(0, bar) : both;
  }

  bool viewable(Window window) {
    XWindowAttributes attributes{};
    return XGetWindowAttributes(display_, window, &attributes) && attributes.map_state == IsViewable;
  }

  // What a window manager sends when the close button is clicked.
  void close(Window window) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display_, window, False, NoEventMask, &event);
    XFlush(display_);
  }

  // Ctrl and a key, through the X server's test extension: the keyboard
  // focus decides who gets it, as with a real keyboard.
  void pressWithCtrl(Window window, KeySym key) {
    XSetInputFocus(display_, window, RevertToParent, CurrentTime);
    const KeyCode ctrl = XKeysymToKeycode(display_, XK_Control_L);
    const KeyCode code = XKeysymToKeycode(display_, key);
    XTestFakeKeyEvent(display_, ctrl, True, 0);
    XTestFakeKeyEvent(display_, code, True, 0);
    XTestFakeKeyEvent(display_, code, False, 0);
    XTestFakeKeyEvent(display_, ctrl, False, 0);
    XFlush(display_);
  }

 private:
  long windowPid(Window window) {
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    long pid = -1;
    if (XGetWindowProperty(display_, window, XInternAtom(display_, "_NET_WM_PID", False), 0, 1, False, XA_CARDINAL,
                           &type, &format, &items, &after, &data) == Success &&
        data && items == 1) {
      pid = static_cast<long>(*reinterpret_cast<unsigned long*>(data));
    }
    if (data) XFree(data);
    return pid;
  }
  std::string title(Window window) {
    char* name = nullptr;
    std::string text;
    if (XFetchName(display_, window, &name) && name) text = name;
    if (name) XFree(name);
    return text;
  }

  Display* display_;
};

class DesktopSessionTest : public testing::Test {
 protected:
  void SetUp() override { service.start(); }

  // Starts the client and waits for its working window with the home page's content.
  Window startClient(ClientProcess& client) {
    std::optional<Window> window;
    const bool started = test::runLoopUntil(
        [&] {
          if (service.requestLog().toJson("", "/content/recents.json").empty()) return false;
          window = display.mainWindowOf(client.pid());
          return window && display.viewable(*window);
        },
        60s);
    if (!started) throw std::runtime_error("the client showed no home page within 60 s");
    return *window;
  }

  sample::SampleService service{sample::ServiceOptions{}};
  XDisplay display;
};

TEST_F(DesktopSessionTest, WithoutATrayClosingTheWindowEndsTheClient) {
  ClientProcess client;
  const Window window = startClient(client);
  EXPECT_EQ(display.className(window), std::string(settings::kAppId));
  display.close(window);
  EXPECT_EQ(client.waitForExit(10s), 0) << "no process is left that nothing could reach";
}

TEST_F(DesktopSessionTest, WithATrayClosingHidesAndStartingAgainBringsTheWindowBack) {
  test::FakeStatusNotifierWatcher tray(true);
  ClientProcess client;
  const Window window = startClient(client);
  display.close(window);
  EXPECT_TRUE(test::runLoopUntil([&] { return !display.viewable(window); }));
  EXPECT_EQ(client.waitForExit(1s), std::nullopt) << "hidden, still running in the tray";

  ClientProcess second;
  EXPECT_EQ(second.waitForExit(30s), 0) << "the second start hands over and ends";
  EXPECT_TRUE(test::runLoopUntil([&] { return display.viewable(window); }, 10s)) << "the window is back";

  display.pressWithCtrl(window, XK_q);
  EXPECT_EQ(client.waitForExit(10s), 0) << "Ctrl+Q ends the client as the tray's Quit does";
}

TEST_F(DesktopSessionTest, CtrlWWithoutATrayEndsTheClient) {
  ClientProcess client;
  const Window window = startClient(client);
  display.pressWithCtrl(window, XK_w);
  EXPECT_EQ(client.waitForExit(10s), 0);
}

}  // namespace
}  // namespace lorvane

// The client as a screen reader meets it: the real program against the
// sample service, on an accessibility bus of the test's own, its tree read
// through AT-SPI as an assistive technology reads it. The launch window
// names itself and shows its progress as a progress bar that moves; the
// working window reaches into the page that the sandboxed web process
// draws; the tray's dialogs offer their buttons and can be answered through
// the bus.
//
// The web process reaches the accessibility bus only through what the web
// engine sets up for it (with the sandbox on, a filtering D-Bus proxy that
// the engine starts and binds into the sandbox). A page that a setting, the
// sandbox or anything else cuts off shows as a web view with nothing inside,
// and this test fails.
#include <gtest/gtest.h>

#include <gio/gio.h>
#include <signal.h>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/g_ref_ptr.h"
#include "sample_service/sample_service.h"
#include "support/test_environment.h"

namespace lorvane {
namespace {

using namespace std::chrono_literals;

const std::string kClient = std::string(LORVANE_BUILD_DIR) + "/lorvane";
constexpr auto kWithin = 60s;

// A process of the test's; ended (politely, so that it ends its own
// children) when the object goes.
class Child {
 public:
  Child(GSubprocessLauncher* launcher, const std::vector<std::string>& argv) {
    std::vector<const char*> args;
    for (const auto& arg : argv) args.push_back(arg.c_str());
    args.push_back(nullptr);
    GUniqueOutPtr<GError> error;
    process_ = adoptGRef(g_subprocess_launcher_spawnv(launcher, args.data(), error.outPtr()));
    if (!process_) throw std::runtime_error(argv[0] + ": " + error->message);
    g_subprocess_wait_async(
        process_.get(), nullptr,
        [](GObject*, GAsyncResult*, gpointer data) { *static_cast<bool*>(data) = true; }, ended_.get());
  }
  ~Child() {
    if (*ended_) return;
    g_subprocess_send_signal(process_.get(), SIGTERM);
    if (!test::runLoopUntil([&] { return *ended_; }, 5s)) g_subprocess_force_exit(process_.get());
    test::runLoopUntil([&] { return *ended_; });
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  GSubprocess* process() const { return process_.get(); }
  pid_t pid() const { return std::stoi(g_subprocess_get_identifier(process_.get())); }
  bool ended() const { return *ended_; }

 private:
  GRefPtr<GSubprocess> process_;
  std::shared_ptr<bool> ended_ = std::make_shared<bool>(false);
};

GRefPtr<GSubprocessLauncher> newLauncher(GSubprocessFlags flags = G_SUBPROCESS_FLAGS_NONE) {
  return adoptGRef(g_subprocess_launcher_new(flags));
}

// A session bus of the test's own, as a desktop session has one, and on it
// the accessibility bus that at-spi2-core's launcher starts, as a desktop
// with a screen reader has. Nothing else on the machine sees either: the
// other tests run without an accessibility bus, and the launcher is kept off
// the shared display, where it would announce the bus to every program.
// A client connection to the message bus at `address` (null when it fails).
GRefPtr<GDBusConnection> connectToBus(const char* address) {
  return adoptGRef(g_dbus_connection_new_for_address_sync(
      address,
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr));
}

class PrivateAccessibilityBus {
 public:
  PrivateAccessibilityBus() {
    auto launcher = newLauncher(G_SUBPROCESS_FLAGS_STDOUT_PIPE);
    sessionBus_.emplace(launcher.get(), std::vector<std::string>{"dbus-daemon", "--config-file=" LORVANE_SESSION_BUS_CONFIG,
                                                                 "--nofork", "--print-address=1"});
    GRefPtr<GDataInputStream> out =
        adoptGRef(g_data_input_stream_new(g_subprocess_get_stdout_pipe(sessionBus_->process())));
    GUniquePtr<char> address(g_data_input_stream_read_line(out.get(), nullptr, nullptr, nullptr));
    if (!address) throw std::runtime_error("the private session bus gave no address");
    // This process and the client it starts talk to this bus from now on.
    g_setenv("DBUS_SESSION_BUS_ADDRESS", address.get(), TRUE);
    connection_ = connectToBus(address.get());
    if (!connection_) throw std::runtime_error("cannot connect to the private session bus");

    auto busLauncher = newLauncher();
    g_subprocess_launcher_unsetenv(busLauncher.get(), "DISPLAY");
    g_subprocess_launcher_unsetenv(busLauncher.get(), "WAYLAND_DISPLAY");
    a11yLauncher_.emplace(busLauncher.get(),
                          std::vector<std::string>{"/usr/libexec/at-spi-bus-launcher", "--launch-immediately"});
    // The launcher takes its name on the session bus once it has started.
    std::string a11yAddress;
    test::runLoopUntil(
        [&] {
          GRefPtr<GVariant> reply = adoptGRef(g_dbus_connection_call_sync(
              connection_.get(), "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", nullptr,
              G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, nullptr));
          if (!reply) return a11yLauncher_->ended();
          const char* text = nullptr;
          g_variant_get(reply.get(), "(&s)", &text);
          a11yAddress = text ? text : "";
          return !a11yAddress.empty();
        },
        kWithin);
    if (a11yAddress.empty()) throw std::runtime_error("at-spi-bus-launcher gave no accessibility bus");
    // The reader connects to it directly; the client finds it the way a
    // desktop program does, through the session bus.
    a11y_ = connectToBus(a11yAddress.c_str());
    if (!a11y_) throw std::runtime_error("cannot connect to the accessibility bus");
  }
  ~PrivateAccessibilityBus() {
    g_dbus_connection_close_sync(a11y_.get(), nullptr, nullptr);
    g_dbus_connection_close_sync(connection_.get(), nullptr, nullptr);
  }

  GDBusConnection* connection() const { return connection_.get(); }
  GDBusConnection* accessibility() const { return a11y_.get(); }

 private:
  std::optional<Child> sessionBus_;
  std::optional<Child> a11yLauncher_;  // after the bus: ended before it
  GRefPtr<GDBusConnection> connection_;
  GRefPtr<GDBusConnection> a11y_;
};

// An object on the accessibility bus: the connection that serves it and its path.
struct Reference {
  std::string bus;
  std::string path;
};

// One object of the tree as a screen reader has it.
struct Seen {
  std::string role;
  std::string name;
  std::optional<double> value;  // for objects that carry one (a progress bar)
  int depth = 0;
  bool inPage = false;          // under the web engine's document
  std::string toplevel;         // role and name of its window, "frame: Lorvane"
  Reference object;
};

using Tree = std::vector<Seen>;

// The roles this test looks for, by their number in the AT-SPI protocol. By
// number, as screen readers ask: the web process answers GetRoleName with
// an empty text.
std::string roleName(guint32 role) {
  static const std::map<guint32, std::string> names{
      {2, "alert"},         {16, "dialog"},       {20, "filler"},       {23, "frame"},
      {39, "panel"},        {42, "progress bar"}, {43, "push button"},  {75, "application"},
      {88, "link"},         {95, "document web"},
  };
  const auto found = names.find(role);
  return found != names.end() ? found->second : "role " + std::to_string(role);
}

// A screen reader's view of the client, read with plain calls of the AT-SPI
// protocol. A blocking call here runs nothing else meanwhile: libatspi's own
// calls handle the bus's events while they wait, and a handler that calls
// again deadlocks on the connection (the client's progress bar sends such
// events all through the launch).
class ScreenReader {
 public:
  ScreenReader(GDBusConnection* bus, pid_t client) : bus_(bus), client_(client) {}

  // The client's tree as it is now: every object under its application,
  // the page's included.
  Tree read() {
    Tree tree;
    const Reference registry{"org.a11y.atspi.Registry", "/org/a11y/atspi/accessible/root"};
    for (const Reference& app : children(registry)) {
      GRefPtr<GVariant> pid = call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                   "GetConnectionUnixProcessID", g_variant_new("(s)", app.bus.c_str()), "(u)");
      guint32 number = 0;
      if (pid) g_variant_get(pid.get(), "(u)", &number);
      if (number == static_cast<guint32>(client_)) walk(app, 0, false, "", tree);
    }
    return tree;
  }

  // Reads until `wanted` holds for what is read; the last tree read either way.
  Tree readUntil(const std::function<bool(const Tree&)>& wanted, bool* found) {
    Tree tree;
    // Read every 50 ms, not after every turn: a read walks the whole tree
    // over the bus. The loop turns meanwhile, and the sample service answers.
    *found = test::runLoopUntil(
        [&] {
          tree = read();
          return wanted(tree);
        },
        kWithin, 50ms);
    return tree;
  }

  // Presses a button as a screen reader's user does: its first action.
  bool press(const Seen& button) {
    GRefPtr<GVariant> done = call(button.object.bus, button.object.path, "org.a11y.atspi.Action", "DoAction",
                                  g_variant_new("(i)", 0), "(b)");
    gboolean pressed = FALSE;
    if (done) g_variant_get(done.get(), "(b)", &pressed);
    return pressed;
  }

 private:
  // A call's reply, or null when the object is gone or does not answer.
  GRefPtr<GVariant> call(const std::string& bus, const std::string& path, const char* interface, const char* method,
                         GVariant* parameters, const char* replyType) {
    return adoptGRef(g_dbus_connection_call_sync(bus_, bus.c_str(), path.c_str(), interface, method, parameters,
                                                 G_VARIANT_TYPE(replyType), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
                                                 nullptr));
  }

  GRefPtr<GVariant> property(const Reference& object, const char* interface, const char* name) {
    GRefPtr<GVariant> reply = call(object.bus, object.path, "org.freedesktop.DBus.Properties", "Get",
                                   g_variant_new("(ss)", interface, name), "(v)");
    if (!reply) return nullptr;
    GRefPtr<GVariant> boxed = adoptGRef(g_variant_get_child_value(reply.get(), 0));
    return adoptGRef(g_variant_get_variant(boxed.get()));
  }

  // Its children, one by one as screen readers ask for them: the toolkit's
  // bridge answers a web view's "all children" with none, and its first
  // child by index with the page's root, which the web process serves.
  std::vector<Reference> children(const Reference& object) {
    std::vector<Reference> out;
    GRefPtr<GVariant> count = property(object, "org.a11y.atspi.Accessible", "ChildCount");
    if (!count || !g_variant_is_of_type(count.get(), G_VARIANT_TYPE_INT32)) return out;
    for (int i = 0; i < g_variant_get_int32(count.get()); ++i) {
      GRefPtr<GVariant> reply = call(object.bus, object.path, "org.a11y.atspi.Accessible", "GetChildAtIndex",
                                     g_variant_new("(i)", i), "((so))");
      if (!reply) continue;
      const char* bus = nullptr;
      const char* path = nullptr;
      g_variant_get(reply.get(), "((&s&o))", &bus, &path);
      out.push_back({bus, path});
    }
    return out;
  }

  void walk(const Reference& object, int depth, bool inPage, const std::string& toplevel, Tree& tree) {
    // A page is a few hundred objects; this bounds a tree that loops.
    if (depth > 80 || tree.size() > 5000) return;
    Seen seen;
    if (GRefPtr<GVariant> role = call(object.bus, object.path, "org.a11y.atspi.Accessible", "GetRole", nullptr,
                                      "(u)")) {
      guint32 number = 0;
      g_variant_get(role.get(), "(u)", &number);
      seen.role = roleName(number);
    }
    if (GRefPtr<GVariant> name = property(object, "org.a11y.atspi.Accessible", "Name")) {
      if (g_variant_is_of_type(name.get(), G_VARIANT_TYPE_STRING)) seen.name = g_variant_get_string(name.get(), nullptr);
    }
    if (seen.role == "progress bar") {
      GRefPtr<GVariant> value = property(object, "org.a11y.atspi.Value", "CurrentValue");
      if (value && g_variant_is_of_type(value.get(), G_VARIANT_TYPE_DOUBLE)) seen.value = g_variant_get_double(value.get());
    }
    seen.depth = depth;
    seen.inPage = inPage || seen.role == "document web";
    seen.toplevel = depth == 1 ? seen.role + ": " + seen.name : toplevel;
    seen.object = object;
    tree.push_back(seen);
    for (const Reference& child : children(object)) walk(child, depth + 1, seen.inPage, seen.toplevel, tree);
  }

  GDBusConnection* bus_;
  pid_t client_;
};

const Seen* find(const Tree& tree, const std::string& role, const std::string& name = "") {
  for (const Seen& seen : tree) {
    if (seen.role == role && (name.empty() || seen.name == name)) return &seen;
  }
  return nullptr;
}

std::vector<std::string> buttonsIn(const Tree& tree, const std::string& toplevel) {
  std::vector<std::string> names;
  for (const Seen& seen : tree) {
    if (seen.toplevel == toplevel && seen.role == "push button") names.push_back(seen.name);
  }
  return names;
}

// What the tree held, for a failure's message.
std::string describe(const Tree& tree) {
  std::string out;
  for (const Seen& seen : tree) {
    out += std::string(seen.depth * 2, ' ') + seen.role + " \"" + seen.name + "\"";
    if (seen.value) out += " = " + std::to_string(*seen.value);
    out += "\n";
  }
  return out;
}

// The tray menu as a tray host reaches it: the menu the client exports on
// the session bus, an item clicked by its label.
void clickTrayItem(GDBusConnection* bus, const std::string& label) {
  const auto call = [bus](const char* name, const char* path, const char* interface, const char* method,
                          GVariant* parameters, const char* replyType) {
    GUniqueOutPtr<GError> error;
    GRefPtr<GVariant> reply = adoptGRef(g_dbus_connection_call_sync(
        bus, name, path, interface, method, parameters, replyType ? G_VARIANT_TYPE(replyType) : nullptr,
        G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, error.outPtr()));
    if (!reply) throw std::runtime_error(std::string(method) + ": " + error->message);
    return reply;
  };
  GRefPtr<GVariant> owner = call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                 "GetNameOwner", g_variant_new("(s)", "com.lorvane.Desktop"), "(s)");
  const char* client = nullptr;
  g_variant_get(owner.get(), "(&s)", &client);
  const std::string name = client;
  // The item's object lies under this folder; its Menu property names the menu.
  GRefPtr<GVariant> xml = call(name.c_str(), "/org/ayatana/NotificationItem", "org.freedesktop.DBus.Introspectable",
                               "Introspect", nullptr, "(s)");
  const char* introspection = nullptr;
  g_variant_get(xml.get(), "(&s)", &introspection);
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(introspection, nullptr);
  ASSERT_TRUE(node && node->nodes && node->nodes[0]) << introspection;
  const std::string item = std::string("/org/ayatana/NotificationItem/") + node->nodes[0]->path;
  g_dbus_node_info_unref(node);
  GRefPtr<GVariant> menuProperty = call(name.c_str(), item.c_str(), "org.freedesktop.DBus.Properties", "Get",
                                        g_variant_new("(ss)", "org.kde.StatusNotifierItem", "Menu"), "(v)");
  GRefPtr<GVariant> menuPath = adoptGRef(g_variant_get_child_value(menuProperty.get(), 0));
  GRefPtr<GVariant> path = adoptGRef(g_variant_get_variant(menuPath.get()));
  const std::string menu = g_variant_get_string(path.get(), nullptr);

  GRefPtr<GVariant> layout = call(name.c_str(), menu.c_str(), "com.canonical.dbusmenu", "GetLayout",
                                  g_variant_new("(ii@as)", 0, 1, g_variant_new_strv(nullptr, 0)), "(u(ia{sv}av))");
  GRefPtr<GVariant> root = adoptGRef(g_variant_get_child_value(layout.get(), 1));
  GRefPtr<GVariant> children = adoptGRef(g_variant_get_child_value(root.get(), 2));
  std::optional<int> id;
  std::vector<std::string> labels;
  for (gsize i = 0; i < g_variant_n_children(children.get()); ++i) {
    GRefPtr<GVariant> boxed = adoptGRef(g_variant_get_child_value(children.get(), i));
    GRefPtr<GVariant> entry = adoptGRef(g_variant_get_variant(boxed.get()));
    int entryId = 0;
    GVariant* properties = nullptr;
    g_variant_get_child(entry.get(), 0, "i", &entryId);
    g_variant_get_child(entry.get(), 1, "@a{sv}", &properties);
    const char* entryLabel = nullptr;
    if (g_variant_lookup(properties, "label", "&s", &entryLabel)) {
      labels.push_back(entryLabel);
      if (label == entryLabel) id = entryId;
    }
    g_variant_unref(properties);
  }
  ASSERT_TRUE(id.has_value()) << "no tray item \"" << label << "\" among " << testing::PrintToString(labels);
  call(name.c_str(), menu.c_str(), "com.canonical.dbusmenu", "Event",
       g_variant_new("(isvu)", *id, "clicked", g_variant_new_int32(0), 0u), nullptr);
}

TEST(AccessibilityTest, LaunchWindowPageAndDialogsReachAScreenReader) {
  PrivateAccessibilityBus bus;
  sample::SampleService service{sample::ServiceOptions{}};
  service.start();
  // The home page and then its first script are held while the launch
  // window is read, so the launch phase lasts until the test lets the page
  // go (or until the client's own loading fallback, 20 s after the load
  // began, ends it: a few reads of the tree take well under that).
  const auto hold = sample::ControlState::kMaxDelay;
  service.control().setDelay("", "/app/recents", hold);
  service.control().setDelay("", "/app/site-config.js", hold);

  auto launcher = newLauncher();
  // A desktop program finds the accessibility bus through its session bus;
  // the other tests' switch that keeps the toolkit and the engine off it is
  // not the client's here.
  g_subprocess_launcher_unsetenv(launcher.get(), "NO_AT_BRIDGE");
  g_subprocess_launcher_unsetenv(launcher.get(), "AT_SPI_BUS_ADDRESS");
  Child client(launcher.get(), {kClient});
  ScreenReader reader(bus.accessibility(), client.pid());
  bool found = false;

  // The launch window: its name says what is starting, and its progress is a
  // progress bar inside it.
  const std::string starting = "frame: Lorvane is starting";
  const auto launchBar = [&](const Tree& tree) -> const Seen* {
    const Seen* bar = find(tree, "progress bar", "Loading");
    return bar && bar->toplevel == starting && bar->value ? bar : nullptr;
  };
  Tree tree = reader.readUntil([&](const Tree& t) { return launchBar(t) != nullptr; }, &found);
  ASSERT_TRUE(found) << "no launch window with a progress bar:\n" << describe(tree);
  const double first = *launchBar(tree)->value;
  EXPECT_GE(first, 0.0);
  EXPECT_LT(first, 1.0);

  // The page arrives, its script is still held: the bar moves, the window is
  // still the launch window.
  service.control().setDelay("", "/app/recents", 0ms);
  service.releaseHeldBack();
  tree = reader.readUntil(
      [&](const Tree& t) {
        const Seen* bar = launchBar(t);
        return bar && *bar->value > first;
      },
      &found);
  EXPECT_TRUE(found) << "the progress bar stayed at " << first << ":\n" << describe(tree);

  // Everything arrives: the working window, named after the product alone,
  // with the page's controls inside the web view.
  service.control().clearDelays();
  service.releaseHeldBack();
  const auto pageShown = [](const Tree& t) {
    const Seen* signIn = find(t, "link", "Sign in");
    const Seen* map = find(t, "link", "Product roadmap 2025");
    return find(t, "frame", "Lorvane") && signIn && signIn->inPage && map && map->inPage;
  };
  tree = reader.readUntil(pageShown, &found);
  ASSERT_TRUE(found) << "the page's sign-in link and map entry are not on the bus:\n" << describe(tree);
  EXPECT_EQ(find(tree, "progress bar"), nullptr) << "the launch window's bar outlived it";

  // The tray's dialogs: their buttons are there, and pressing one through
  // the bus answers the dialog.
  struct Case {
    const char* trayItem;
    const char* role;
    std::vector<std::string> buttons;
    const char* press;
  } cases[] = {
      {"About", "dialog", {"OK"}, "OK"},
      {"Clear cache", "alert", {"Cancel", "Clear"}, "Cancel"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.trayItem);
    clickTrayItem(bus.connection(), c.trayItem);
    std::string dialog;
    tree = reader.readUntil(
        [&](const Tree& t) {
          for (const Seen& seen : t) {
            if (seen.depth == 1 && seen.role == c.role && buttonsIn(t, seen.toplevel) == c.buttons) {
              dialog = seen.toplevel;
            }
          }
          return !dialog.empty();
        },
        &found);
    ASSERT_TRUE(found) << "no " << c.role << " with the buttons " << testing::PrintToString(c.buttons) << ":\n"
                       << describe(tree);
    for (const Seen& seen : tree) {
      if (seen.toplevel == dialog && seen.role == "push button" && seen.name == c.press) {
        EXPECT_TRUE(reader.press(seen)) << c.press << " could not be pressed through the bus";
      }
    }
    tree = reader.readUntil([&](const Tree& t) { return find(t, c.role) == nullptr; }, &found);
    EXPECT_TRUE(found) << "the " << c.role << " stayed after " << c.press << ":\n" << describe(tree);
  }
  EXPECT_FALSE(client.ended()) << "the client ended on its own";
}

}  // namespace
}  // namespace lorvane

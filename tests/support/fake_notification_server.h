// The desktop's notification service on the test's private session bus, as
// a desktop without GNOME Shell runs one (org.freedesktop.Notifications): it
// records every notification it is asked to show and every one it is asked
// to close, and plays the person clicking one (ActionInvoked, then
// NotificationClosed as a server does when a click dismisses it). Gone (name
// released) when destroyed.
#pragma once

#include <gio/gio.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/g_ref_ptr.h"
#include "support/main_loop_wait.h"

namespace lorvane::test {

// Records what clients ask of a notification service and lets a test play the person's answer. The
// constructor opens a connection, registers the object and turns the main loop until the
// well-known name is granted; from then on GDBus hands each call to onCall, which appends to the
// two lists the accessors expose. Calls are handled only while the main context the server was
// built under is turning, so a test must run the loop before it looks at the lists. GDBus holds
// this object's address as callback data from registration until the destructor unregisters it.
class FakeNotificationServer {
 public:
  struct Notification {
    // The id the reply carries: a fresh one, or the one the client asked to replace.
    std::uint32_t id = 0;
    std::string appName;
    std::string appIcon;
    std::string summary;
    std::string body;
    std::vector<std::string> actions;  // key, label, key, label, ...
    std::map<std::string, std::string> hints;  // each value as GVariant text
  };

  FakeNotificationServer() {
    GUniquePtr<gchar> address(g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
    // A separate connection gives the server a unique bus name of its own, and closing it leaves
    // the process's shared session connection alone. The message-bus flag makes GDBus register
    // with the bus daemon, without which no name could be owned.
    connection_ = adoptGRef(g_dbus_connection_new_for_address_sync(
        address.get(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr));
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kInterface, nullptr);
    static const GDBusInterfaceVTable vtable{&FakeNotificationServer::onCall, nullptr, nullptr, {}};
    // Registered before the name is requested, so a client that reacts to the name appearing
    // already finds the object.
    registration_ = g_dbus_connection_register_object(connection_.get(), kPath, node->interfaces[0], &vtable, this,
                                                      nullptr, nullptr);
    g_dbus_node_info_unref(node);
    bool owned = false;
    // The callback writes to a local of this constructor, which is why the wait below must stay in
    // the same scope. If another owner keeps the name, the flag stays false and the wait ends in
    // the exception.
    ownership_ = g_bus_own_name_on_connection(
        connection_.get(), "org.freedesktop.Notifications", G_BUS_NAME_OWNER_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, gpointer data) { *static_cast<bool*>(data) = true; }, nullptr, &owned,
        nullptr);
    if (!runLoopUntil([&] { return owned; }, std::chrono::seconds(5))) {
      throw std::runtime_error("the notification service's name was not granted");
    }
  }

  ~FakeNotificationServer() {
    // The name and the object go first, as both need the connection that is closed last.
    g_bus_unown_name(ownership_);
    g_dbus_connection_unregister_object(connection_.get(), registration_);
    g_dbus_connection_close_sync(connection_.get(), nullptr, nullptr);
  }

  // In order of arrival. A replacement adds another entry with the same id instead of overwriting
  // the earlier one, and a later Notify may move the elements, so don't keep a reference to one
  // while the loop turns.
  const std::vector<Notification>& shown() const { return shown_; }
  const std::vector<std::uint32_t>& closeRequests() const { return closeRequests_; }

  // The person clicking the notification's body (the "default" action).
  void click(std::uint32_t id, const std::string& action = "default") {
    // The id is not looked up, so one that was never shown is signalled too.
    emit("ActionInvoked", g_variant_new("(us)", id, action.c_str()));
    emit("NotificationClosed", g_variant_new("(uu)", id, 2u));  // 2: dismissed by the user
  }

 private:
  static constexpr const char* kPath = "/org/freedesktop/Notifications";
  // GDBus checks incoming calls against this description and refuses unknown methods and wrong
  // argument types itself. A method added here also needs its own branch in onCall, or it would be
  // taken for Notify.
  static constexpr const char* kInterface = R"(
    <node><interface name="org.freedesktop.Notifications">
      <method name="Notify">
        <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
        <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
        <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
      </method>
      <method name="CloseNotification"><arg type="u" direction="in"/></method>
      <method name="GetCapabilities"><arg type="as" direction="out"/></method>
      <method name="GetServerInformation">
        <arg type="s" direction="out"/><arg type="s" direction="out"/><arg type="s" direction="out"/>
        <arg type="s" direction="out"/>
      </method>
      <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
      <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
    </interface></node>)";

  void emit(const char* signal, GVariant* parameters) {
    // No destination is named, so the signal is broadcast to whoever subscribed.
    g_dbus_connection_emit_signal(connection_.get(), nullptr, kPath, "org.freedesktop.Notifications", signal,
                                  parameters, nullptr);
  }

  static void onCall(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                     GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<FakeNotificationServer*>(data);
    if (g_str_equal(method, "GetCapabilities")) {
      // The ^as format reads up to the closing null pointer.
      const char* capabilities[] = {"actions", "body", "icon-static", "persistence", nullptr};
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", capabilities));
    } else if (g_str_equal(method, "GetServerInformation")) {
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(ssss)", "fake", "tests", "1", "1.2"));
    } else if (g_str_equal(method, "CloseNotification")) {
      std::uint32_t id = 0;
      g_variant_get(parameters, "(u)", &id);
      self->closeRequests_.push_back(id);
      // The method returns nothing, hence the null value. The reply leaves before the signal on
      // the same connection, so the caller receives them in that order.
      g_dbus_method_invocation_return_value(invocation, nullptr);
      self->emit("NotificationClosed", g_variant_new("(uu)", id, 3u));  // 3: closed by a call
    } else {
      Notification shown;
      const char *appName = nullptr, *appIcon = nullptr, *summary = nullptr, *body = nullptr;
      GVariantIter* actions = nullptr;
      GVariantIter* hints = nullptr;
      gint32 timeout = 0;
      // The strings are borrowed from the parameters and copied below; the two iterators are owned
      // here and freed after use.
      g_variant_get(parameters, "(&su&s&s&sasa{sv}i)", &appName, &shown.id, &appIcon, &summary, &body, &actions,
                    &hints, &timeout);
      shown.appName = appName;
      shown.appIcon = appIcon;
      shown.summary = summary;
      shown.body = body;
      const char* action = nullptr;
      while (g_variant_iter_next(actions, "&s", &action)) shown.actions.push_back(action);
      const char* key = nullptr;
      GVariant* value = nullptr;
      while (g_variant_iter_next(hints, "{&sv}", &key, &value)) {
        // Printed without type annotations: a byte 1 becomes 0x01, and a string keeps its quotes,
        // as in 'abc'.
        GUniquePtr<gchar> text(g_variant_print(value, FALSE));
        shown.hints[key] = text.get();
        g_variant_unref(value);
      }
      g_variant_iter_free(actions);
      g_variant_iter_free(hints);
      // Ids start at 1, as 0 in a request means "new". After one new notification, a request
      // replacing 1 keeps id 1, and the next new one gets 2.
      if (shown.id == 0) shown.id = ++self->lastId_;  // a new one (else it replaces that one)
      self->shown_.push_back(shown);
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", shown.id));
    }
  }

  std::vector<Notification> shown_;
  std::vector<std::uint32_t> closeRequests_;
  std::uint32_t lastId_ = 0;
  GRefPtr<GDBusConnection> connection_;
  guint registration_ = 0;
  guint ownership_ = 0;
};

}  // namespace lorvane::test

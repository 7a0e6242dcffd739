// A StatusNotifierWatcher on the test's private session bus, as a desktop
// with a tray runs one: it owns the well-known name, answers the
// IsStatusNotifierHostRegistered property, accepts items and announces a
// host coming and going. Gone (name released) when destroyed.
#pragma once

#include <gio/gio.h>

#include <chrono>
#include <stdexcept>

#include "platform/g_ref_ptr.h"
#include "support/main_loop_wait.h"

namespace lorvane::test {

class FakeStatusNotifierWatcher {
 public:
  explicit FakeStatusNotifierWatcher(bool hostRegistered) : hostRegistered_(hostRegistered) {
    // A connection of its own, as the desktop's watcher is another process.
    GUniquePtr<gchar> address(g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
    // The message-bus flag makes GDBus register with the bus daemon, without which the connection
    // could not own a name.
    connection_ = adoptGRef(g_dbus_connection_new_for_address_sync(
        address.get(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr));
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kInterface, nullptr);
    // There is no setter, as the properties in kInterface are all read-only.
    static const GDBusInterfaceVTable vtable{&FakeStatusNotifierWatcher::onCall, &FakeStatusNotifierWatcher::onGet,
                                             nullptr, {}};
    // Exported before the name is claimed, so a client that reacts to the name appearing finds the
    // object in place.
    registration_ = g_dbus_connection_register_object(connection_.get(), "/StatusNotifierWatcher", node->interfaces[0],
                                                      &vtable, this, nullptr, nullptr);
    g_dbus_node_info_unref(node);
    bool owned = false;
    // The callback runs from the main loop and writes to the local flag, which the wait below
    // keeps in scope until the name is acquired.
    ownership_ = g_bus_own_name_on_connection(
        connection_.get(), "org.kde.StatusNotifierWatcher", G_BUS_NAME_OWNER_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, gpointer data) { *static_cast<bool*>(data) = true; }, nullptr, &owned,
        nullptr);
    if (!runLoopUntil([&] { return owned; }, std::chrono::seconds(5))) {
      throw std::runtime_error("the StatusNotifierWatcher name was not granted");
    }
  }

  ~FakeStatusNotifierWatcher() {
    // The name goes first, so clients see the watcher leave before its object and connection
    // disappear.
    g_bus_unown_name(ownership_);
    g_dbus_connection_unregister_object(connection_.get(), registration_);
    g_dbus_connection_close_sync(connection_.get(), nullptr, nullptr);
  }

  // How often a client read IsStatusNotifierHostRegistered.
  int hostQuestions() const { return hostQuestions_; }

  // Returns once every answer this watcher sent so far has reached the
  // test's own session bus connection and been handed to its callbacks: a
  // question of that connection's, answered after them, comes back after
  // them, as one sender's messages keep their order on the bus and the
  // connection dispatches its replies in the order they came.
  void answersDelivered() {
    GRefPtr<GDBusConnection> session = adoptGRef(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
    bool answered = false;
    g_dbus_connection_call(
        session.get(), "org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher", "org.freedesktop.DBus.Properties",
        "Get", g_variant_new("(ss)", "org.kde.StatusNotifierWatcher", "ProtocolVersion"), G_VARIANT_TYPE("(v)"),
        G_DBUS_CALL_FLAGS_NO_AUTO_START, 5000, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          GRefPtr<GVariant> reply = adoptGRef(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr));
          *static_cast<bool*>(data) = true;
        },
        &answered);
    if (!runLoopUntil([&] { return answered; }, std::chrono::seconds(10))) {
      throw std::runtime_error("the StatusNotifierWatcher did not answer");
    }
  }

  // A host registering or leaving, announced as the watcher does.
  void setHostRegistered(bool registered) {
    // Set before the signal goes out, so a client that reads the property in response gets the new
    // value.
    hostRegistered_ = registered;
    g_dbus_connection_emit_signal(connection_.get(), nullptr, "/StatusNotifierWatcher", "org.kde.StatusNotifierWatcher",
                                  registered ? "StatusNotifierHostRegistered" : "StatusNotifierHostUnregistered",
                                  nullptr, nullptr);
  }

 private:
  static constexpr const char* kInterface = R"(
    <node><interface name="org.kde.StatusNotifierWatcher">
      <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
      <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
      <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
      <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
      <property name="ProtocolVersion" type="i" access="read"/>
      <signal name="StatusNotifierHostRegistered"/>
      <signal name="StatusNotifierHostUnregistered"/>
    </interface></node>)";

  static void onCall(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
                     GDBusMethodInvocation* invocation, gpointer) {
    // Both declared methods get the same empty reply. The service argument is not recorded, so
    // registering an item does not change the property list.
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }

  static GVariant* onGet(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property,
                         GError**, gpointer data) {
    auto* self = static_cast<FakeStatusNotifierWatcher*>(data);
    if (g_str_equal(property, "IsStatusNotifierHostRegistered")) {
      ++self->hostQuestions_;
      return g_variant_new_boolean(self->hostRegistered_);
    }
    if (g_str_equal(property, "ProtocolVersion")) return g_variant_new_int32(0);
    return g_variant_new_strv(nullptr, 0);
  }

  bool hostRegistered_;
  int hostQuestions_ = 0;
  GRefPtr<GDBusConnection> connection_;
  guint registration_ = 0;
  guint ownership_ = 0;
};

}  // namespace lorvane::test

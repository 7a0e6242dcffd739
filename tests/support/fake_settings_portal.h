// The desktop's settings portal on the test's private session bus, as a
// desktop runs one: it owns org.freedesktop.portal.Desktop, answers the
// Settings interface's Read and ReadOne (ReadOne only from version 2, as
// portals before it had none) for the appearance's color-scheme, and
// announces a change with SettingChanged. Gone (name released) when destroyed.
#pragma once

#include <gio/gio.h>

#include <chrono>
#include <cstdint>
#include <stdexcept>

#include "platform/g_ref_ptr.h"
#include "support/main_loop_wait.h"

namespace lorvane::test {

// Serves one setting, the colour scheme, to clients on the session bus. The constructor connects,
// registers the object and turns the main loop until the name is granted; onCall and onGet then
// answer from the stored scheme and version, and setColorScheme changes the scheme and broadcasts
// it. The handlers run from the main context the portal was built under, so a client gets its
// answer only while that loop turns, and a blocking call made from the same thread would wait in
// vain. GDBus keeps this object's address until the destructor unregisters it.
class FakeSettingsPortal {
 public:
  // `colorScheme`: 0 no preference, 1 dark, 2 light.
  explicit FakeSettingsPortal(std::uint32_t colorScheme, std::uint32_t version = 2)
      : colorScheme_(colorScheme), version_(version) {
    GUniquePtr<gchar> address(g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
    // Not the shared session connection: the portal appears as a separate peer on the bus, and the
    // destructor can close this connection without cutting off the client under test.
    connection_ = adoptGRef(g_dbus_connection_new_for_address_sync(
        address.get(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr));
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kInterface, nullptr);
    static const GDBusInterfaceVTable vtable{&FakeSettingsPortal::onCall, &FakeSettingsPortal::onGet, nullptr, {}};
    // The object is in place before the name is requested, so a client woken by the name can read
    // the setting at once.
    registration_ = g_dbus_connection_register_object(connection_.get(), "/org/freedesktop/portal/desktop",
                                                      node->interfaces[0], &vtable, this, nullptr, nullptr);
    g_dbus_node_info_unref(node);
    bool owned = false;
    // The flag's address is handed to the callback, so the constructor has to wait here until it
    // is set. A name that stays with another owner leads to the exception after five seconds.
    ownership_ = g_bus_own_name_on_connection(
        connection_.get(), "org.freedesktop.portal.Desktop", G_BUS_NAME_OWNER_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, gpointer data) { *static_cast<bool*>(data) = true; }, nullptr, &owned,
        nullptr);
    if (!runLoopUntil([&] { return owned; }, std::chrono::seconds(5))) {
      throw std::runtime_error("the settings portal's name was not granted");
    }
  }

  ~FakeSettingsPortal() {
    // Releasing the name and the object needs an open connection, so closing comes last.
    g_bus_unown_name(ownership_);
    g_dbus_connection_unregister_object(connection_.get(), registration_);
    g_dbus_connection_close_sync(connection_.get(), nullptr, nullptr);
  }

  // The person switching the desktop's style, announced as the portal does.
  void setColorScheme(std::uint32_t colorScheme) {
    // Stored before the signal goes out, so a client that answers the signal with a Read gets the
    // new value. The signal is sent even if the value is unchanged.
    colorScheme_ = colorScheme;
    g_dbus_connection_emit_signal(connection_.get(), nullptr, "/org/freedesktop/portal/desktop",
                                  "org.freedesktop.portal.Settings", "SettingChanged",
                                  g_variant_new("(ssv)", "org.freedesktop.appearance", "color-scheme",
                                                g_variant_new_uint32(colorScheme)),
                                  nullptr);
  }

 private:
  // ReadOne is described whatever the version, so GDBus passes the call on and onCall has to
  // refuse it for version 1.
  static constexpr const char* kInterface = R"(
    <node><interface name="org.freedesktop.portal.Settings">
      <method name="ReadAll"><arg type="as" direction="in"/><arg type="a{sa{sv}}" direction="out"/></method>
      <method name="Read"><arg type="s" direction="in"/><arg type="s" direction="in"/>
        <arg type="v" direction="out"/></method>
      <method name="ReadOne"><arg type="s" direction="in"/><arg type="s" direction="in"/>
        <arg type="v" direction="out"/></method>
      <signal name="SettingChanged"><arg type="s"/><arg type="s"/><arg type="v"/></signal>
      <property name="version" type="u" access="read"/>
    </interface></node>)";

  static void onCall(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                     GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<FakeSettingsPortal*>(data);
    if (g_str_equal(method, "ReadAll")) {
      // The trailing comma makes a tuple of one, and the annotation gives the empty dictionary its
      // type, which could not be inferred. The colour scheme is therefore not listed by ReadAll.
      g_dbus_method_invocation_return_value(invocation, g_variant_new_parsed("(@a{sa{sv}} {},)"));
      return;
    }
    const bool readOne = g_str_equal(method, "ReadOne");
    if (readOne && self->version_ < 2) {
      g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod",
                                                 "No such method");
      return;
    }
    const char* space = nullptr;
    const char* key = nullptr;
    // Only Read and ReadOne get this far, and both take a namespace and a key. The strings are
    // borrowed from the parameters.
    g_variant_get(parameters, "(&s&s)", &space, &key);
    if (!g_str_equal(space, "org.freedesktop.appearance") || !g_str_equal(key, "color-scheme")) {
      g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.portal.Error.NotFound",
                                                 "Requested setting not found");
      return;
    }
    // With scheme 1, ReadOne replies (<uint32 1>) and Read replies (<<uint32 1>>): the reply's own
    // format adds one variant, and Read's extra wrapping the other.
    GVariant* value = g_variant_new_uint32(self->colorScheme_);
    // Read answers with the value in one more variant.
    if (!readOne) value = g_variant_new_variant(value);
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", value));
  }

  // The property's name is not examined, as version is the only one described.
  static GVariant* onGet(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GError**,
                         gpointer data) {
    return g_variant_new_uint32(static_cast<FakeSettingsPortal*>(data)->version_);
  }

  std::uint32_t colorScheme_;
  // Fixed at construction; it decides both the version property and whether ReadOne is answered.
  std::uint32_t version_;
  GRefPtr<GDBusConnection> connection_;
  guint registration_ = 0;
  guint ownership_ = 0;
};

}  // namespace lorvane::test

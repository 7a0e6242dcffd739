#include "platform/color_scheme_watch.h"

#include <optional>
#include <string>

#include "platform/g_ref_ptr.h"
#include "platform/gio_async.h"
#include "platform/task.h"

namespace lorvane {

struct ColorSchemeWatch::State {
  // The portal's answer wins while a portal runs; GNOME's setting stands in
  // for it otherwise. Neither: light.
  std::optional<bool> portal;
  std::optional<bool> gnome;
  bool dark = false;
  bool answered = false;
  std::function<void(bool)> listener;

  guint nameWatch = 0;
  guint subscription = 0;
  GRefPtr<GDBusConnection> connection;
  // The current portal's questions; cancelled when it goes, or the watch does.
  GRefPtr<GCancellable> cancellable;
  GRefPtr<GSettings> settings;
  gulong settingsHandler = 0;

  void update() {
    const bool value = portal ? *portal : gnome.value_or(false);
    if (value == dark) return;
    dark = value;
    if (listener) listener(value);
  }

  void forgetPortal() {
    if (cancellable) g_cancellable_cancel(cancellable.get());
    cancellable = nullptr;
    if (subscription && connection) g_dbus_connection_signal_unsubscribe(connection.get(), subscription);
    subscription = 0;
    connection = nullptr;
    portal.reset();
  }
};

namespace {

using State = ColorSchemeWatch::State;
using WeakState = std::weak_ptr<State>;

void deleteWeakState(gpointer data) { delete static_cast<WeakState*>(data); }

// The portal's color-scheme: 1 prefers dark; 0 (no preference) and 2
// (prefers light) are light. Older portals wrap the value in one more
// variant. Anything else is no answer.
std::optional<bool> portalPrefersDark(GVariant* value) {
  GRefPtr<GVariant> inner(value);
  while (inner && g_variant_is_of_type(inner.get(), G_VARIANT_TYPE_VARIANT)) {
    inner = adoptGRef(g_variant_get_variant(inner.get()));
  }
  if (!inner || !g_variant_is_of_type(inner.get(), G_VARIANT_TYPE_UINT32)) return std::nullopt;
  return g_variant_get_uint32(inner.get()) == 1;
}

Task<GRefPtr<GVariant>> callSettings(GRefPtr<GDBusConnection> connection, GRefPtr<GCancellable> cancellable,
                                     const char* method, GError** error) {
  GRefPtr<GAsyncResult> result = co_await gioAsync([&](GAsyncReadyCallback callback, gpointer data) {
    g_dbus_connection_call(connection.get(), ColorSchemeWatch::kPortalName, ColorSchemeWatch::kPortalPath,
                           ColorSchemeWatch::kSettingsInterface, method,
                           g_variant_new("(ss)", ColorSchemeWatch::kAppearance, ColorSchemeWatch::kColorScheme),
                           G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, 5000, cancellable.get(), callback,
                           data);
  });
  co_return adoptGRef(g_dbus_connection_call_finish(connection.get(), result.get(), error));
}

// ReadOne where the portal has it (version 2), else the older Read. A portal
// without the setting (NotFound) or that fails leaves the GNOME setting's word.
Task<void> readPortal(WeakState weak) {
  GRefPtr<GDBusConnection> connection;
  GRefPtr<GCancellable> cancellable;
  if (auto state = weak.lock()) {
    connection = state->connection;
    cancellable = state->cancellable;
  }
  if (!connection) co_return;
  GUniqueOutPtr<GError> error;
  GRefPtr<GVariant> reply = co_await callSettings(connection, cancellable, "ReadOne", error.outPtr());
  if (!reply && g_error_matches(error.get(), G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD)) {
    reply = co_await callSettings(connection, cancellable, "Read", error.outPtr());
  }
  auto state = weak.lock();
  if (!state || g_cancellable_is_cancelled(cancellable.get())) co_return;
  if (reply) {
    GRefPtr<GVariant> value = adoptGRef(g_variant_get_child_value(reply.get(), 0));
    // A change announced while the question was out is newer: keep it.
    if (!state->portal) state->portal = portalPrefersDark(value.get());
  } else {
    g_debug("The settings portal gave no color scheme: %s", error ? error->message : "no answer");
  }
  state->answered = true;
  state->update();
}

void onSettingChanged(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
                      gpointer data) {
  auto state = static_cast<WeakState*>(data)->lock();
  if (!state || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ssv)"))) return;
  const char* space = nullptr;
  const char* key = nullptr;
  GVariant* value = nullptr;
  g_variant_get(parameters, "(&s&sv)", &space, &key, &value);
  GRefPtr<GVariant> owned = adoptGRef(value);
  if (g_strcmp0(space, ColorSchemeWatch::kAppearance) != 0 || g_strcmp0(key, ColorSchemeWatch::kColorScheme) != 0) {
    return;
  }
  if (auto dark = portalPrefersDark(owned.get())) {
    state->portal = dark;
    state->answered = true;
    state->update();
  }
}

void onPortalAppeared(GDBusConnection* connection, const gchar*, const gchar* owner, gpointer data) {
  auto state = static_cast<WeakState*>(data)->lock();
  if (!state) return;
  state->forgetPortal();
  state->connection = GRefPtr<GDBusConnection>(connection);
  state->cancellable = adoptGRef(g_cancellable_new());
  // Subscribed before asking, so that a change made meanwhile is not lost.
  state->subscription = g_dbus_connection_signal_subscribe(
      connection, owner, ColorSchemeWatch::kSettingsInterface, "SettingChanged", ColorSchemeWatch::kPortalPath,
      ColorSchemeWatch::kAppearance, G_DBUS_SIGNAL_FLAGS_NONE, onSettingChanged, new WeakState(state),
      deleteWeakState);
  detach(readPortal(state));
}

void onPortalVanished(GDBusConnection*, const gchar*, gpointer data) {
  auto state = static_cast<WeakState*>(data)->lock();
  if (!state) return;
  state->forgetPortal();
  state->answered = true;
  state->update();
}

std::optional<bool> gnomePrefersDark(GSettings* settings) {
  GUniquePtr<gchar> value(g_settings_get_string(settings, ColorSchemeWatch::kColorScheme));
  return g_strcmp0(value.get(), "prefer-dark") == 0;
}

void onGnomeChanged(GSettings* settings, const gchar*, gpointer data) {
  auto state = static_cast<WeakState*>(data)->lock();
  if (!state) return;
  state->gnome = gnomePrefersDark(settings);
  state->update();
}

// GNOME's setting, when its schema is installed and has the key (GNOME 42
// and later); nothing to read otherwise, which is no fault.
void watchGnomeSetting(const std::shared_ptr<State>& state, GSettingsSchemaSource* schemas) {
  if (!schemas) return;
  GRefPtr<GSettingsSchema> schema =
      adoptGRef(g_settings_schema_source_lookup(schemas, ColorSchemeWatch::kGnomeSchema, TRUE));
  if (!schema || !g_settings_schema_has_key(schema.get(), ColorSchemeWatch::kColorScheme)) return;
  state->settings = adoptGRef(g_settings_new_full(schema.get(), nullptr, nullptr));
  state->settingsHandler =
      g_signal_connect_data(state->settings.get(), "changed::color-scheme", G_CALLBACK(onGnomeChanged),
                            new WeakState(state), [](gpointer data, GClosure*) { deleteWeakState(data); },
                            G_CONNECT_DEFAULT);
  state->gnome = gnomePrefersDark(state->settings.get());
}

}  // namespace

ColorSchemeWatch::ColorSchemeWatch(GSettingsSchemaSource* schemas) : state_(std::make_shared<State>()) {
  watchGnomeSetting(state_, schemas);
  state_->update();
  // Started on demand where the desktop installs a portal: it may be the
  // first to ask.
  state_->nameWatch = g_bus_watch_name(G_BUS_TYPE_SESSION, kPortalName, G_BUS_NAME_WATCHER_FLAGS_AUTO_START,
                                       onPortalAppeared, onPortalVanished, new WeakState(state_), deleteWeakState);
}

ColorSchemeWatch::~ColorSchemeWatch() {
  g_bus_unwatch_name(state_->nameWatch);
  state_->forgetPortal();
  if (state_->settingsHandler) g_signal_handler_disconnect(state_->settings.get(), state_->settingsHandler);
  state_->settings = nullptr;
  state_->listener = nullptr;
}

bool ColorSchemeWatch::dark() const { return state_->dark; }

bool ColorSchemeWatch::answered() const { return state_->answered; }

void ColorSchemeWatch::onChange(std::function<void(bool)> listener) { state_->listener = std::move(listener); }

}  // namespace lorvane

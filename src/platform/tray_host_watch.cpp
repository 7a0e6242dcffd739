#include "platform/tray_host_watch.h"

#include <gio/gio.h>

#include "platform/g_ref_ptr.h"
#include "platform/gio_async.h"
#include "platform/main_loop.h"
#include "platform/task.h"

namespace lorvane {

struct TrayHostWatch::State {
  bool present = false;
  bool answered = false;
  std::function<void(bool)> listener;
  guint nameWatch = 0;
  guint signalSubscription = 0;
  GRefPtr<GDBusConnection> connection;
  // Answers to an older question are dropped: only the latest one counts.
  unsigned question = 0;

  void set(bool value) {
    answered = true;
    if (present == value) return;
    present = value;
    if (listener) listener(value);
  }

  void unsubscribe() {
    if (signalSubscription && connection) g_dbus_connection_signal_unsubscribe(connection.get(), signalSubscription);
    signalSubscription = 0;
    connection = nullptr;
  }
};

namespace {

using State = TrayHostWatch::State;

// Reads the watcher's IsStatusNotifierHostRegistered. A watcher that cannot
// answer counts as no host: closing then quits rather than hiding a window
// that nothing could bring back.
Task<void> askWatcher(std::shared_ptr<State> state) {
  const unsigned question = ++state->question;
  GRefPtr<GDBusConnection> connection = state->connection;
  if (!connection) co_return;
  GRefPtr<GAsyncResult> result = co_await gioAsync([&](GAsyncReadyCallback callback, gpointer data) {
    g_dbus_connection_call(connection.get(), TrayHostWatch::kWatcherName, TrayHostWatch::kWatcherPath,
                           "org.freedesktop.DBus.Properties", "Get",
                           g_variant_new("(ss)", TrayHostWatch::kWatcherName, "IsStatusNotifierHostRegistered"),
                           G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, 5000, nullptr, callback, data);
  });
  GUniqueOutPtr<GError> error;
  GRefPtr<GVariant> reply = adoptGRef(g_dbus_connection_call_finish(connection.get(), result.get(), error.outPtr()));
  if (question != state->question || state->connection != connection) co_return;
  bool registered = false;
  if (reply) {
    GRefPtr<GVariant> boxed = adoptGRef(g_variant_get_child_value(reply.get(), 0));
    GRefPtr<GVariant> value = adoptGRef(g_variant_get_variant(boxed.get()));
    registered = g_variant_is_of_type(value.get(), G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(value.get());
  }
  state->set(registered);
}

// Hosts registering or leaving, and property changes where the watcher
// announces them: ask again.
void onWatcherSignal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
                     gpointer data) {
  auto state = static_cast<std::weak_ptr<State>*>(data)->lock();
  if (!state) return;
  detach(askWatcher(state));
}

void onWatcherAppeared(GDBusConnection* connection, const gchar*, const gchar* owner, gpointer data) {
  auto state = static_cast<std::weak_ptr<State>*>(data)->lock();
  if (!state) return;
  state->unsubscribe();
  state->connection = GRefPtr<GDBusConnection>(connection);
  // Any signal from the watcher's object: StatusNotifierHostRegistered,
  // StatusNotifierHostUnregistered and PropertiesChanged are the ones sent.
  state->signalSubscription = g_dbus_connection_signal_subscribe(
      connection, owner, nullptr, nullptr, TrayHostWatch::kWatcherPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
      onWatcherSignal, new std::weak_ptr<State>(state),
      [](gpointer data) { delete static_cast<std::weak_ptr<State>*>(data); });
  detach(askWatcher(state));
}

void onWatcherVanished(GDBusConnection*, const gchar*, gpointer data) {
  auto state = static_cast<std::weak_ptr<State>*>(data)->lock();
  if (!state) return;
  state->unsubscribe();
  ++state->question;
  state->set(false);
}

}  // namespace

TrayHostWatch::TrayHostWatch() : state_(std::make_shared<State>()) {
  state_->nameWatch = g_bus_watch_name(
      G_BUS_TYPE_SESSION, kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE, onWatcherAppeared, onWatcherVanished,
      new std::weak_ptr<State>(state_), [](gpointer data) { delete static_cast<std::weak_ptr<State>*>(data); });
}

TrayHostWatch::~TrayHostWatch() {
  g_bus_unwatch_name(state_->nameWatch);
  state_->unsubscribe();
  ++state_->question;
  state_->listener = nullptr;
}

bool TrayHostWatch::hostPresent() const { return state_->present; }

bool TrayHostWatch::answered() const { return state_->answered; }

Task<void> TrayHostWatch::waitForAnswer(std::chrono::milliseconds limit) {
  // Looked at every few milliseconds: the answer is a property of the state,
  // which the bus callbacks set, and the wait is short and rare (a window
  // closed in the first moments of a run).
  const std::chrono::microseconds until = Clock::current().monotonic() + limit;
  std::shared_ptr<State> state = state_;
  while (!state->answered && Clock::current().monotonic() < until) co_await delay(std::chrono::milliseconds(10));
}

void TrayHostWatch::onChange(std::function<void(bool)> listener) { state_->listener = std::move(listener); }

}  // namespace lorvane

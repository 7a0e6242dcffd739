#include "global/event.h"

#include <glib.h>

#include <memory>
#include <vector>

#include "platform/task.h"

namespace lorvane {
namespace {

std::vector<std::shared_ptr<EventBus::Listener>>& listeners() {
  static std::vector<std::shared_ptr<EventBus::Listener>> all;
  return all;
}

struct Delivery {
  EventNotification notification;
  std::vector<std::shared_ptr<EventBus::Listener>> recipients;
};

}  // namespace

std::string toString(EventType type) {
  switch (type) {
    case EventType::about: return "EventType.about";
    case EventType::clearCache: return "EventType.clearCache";
    case EventType::loggedInWithThirdParty: return "EventType.loggedInWithThirdParty";
  }
  return "EventType.unknown";
}

void EventBus::fireEvent(EventNotification notification) {
  // The recipients are fixed now: a listener that subscribes after the
  // event was fired does not receive it, and with none the event is lost.
  if (listeners().empty()) return;
  auto* delivery = new Delivery{std::move(notification), listeners()};
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        std::unique_ptr<Delivery> delivery(static_cast<Delivery*>(data));
        for (const auto& listener : delivery->recipients) {
          // A failing listener must not keep the others from their event.
          try {
            (*listener)(delivery->notification);
          } catch (...) {
            reportUncaughtAsyncError(std::current_exception());
          }
        }
        return G_SOURCE_REMOVE;
      },
      delivery, nullptr);
}

void EventBus::onEvent(Listener listener) {
  listeners().push_back(std::make_shared<Listener>(std::move(listener)));
}

void EventBus::resetForTesting() { listeners().clear(); }

}  // namespace lorvane

// The application event bus: an in-process broadcast channel. Delivery is
// asynchronous (listeners run on a later main-loop iteration, in the order
// they subscribed) and nothing is buffered for listeners that come later.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace lorvane {

enum class EventType { about, clearCache, loggedInWithThirdParty };

// "EventType." followed by the member's name.
std::string toString(EventType type);

struct EventNotification {
  EventType type;
  std::optional<nlohmann::json> data;  // an object, or absent
};

class EventBus {
 public:
  using Listener = std::function<void(const EventNotification&)>;

  // Queues the notification for every listener subscribed now; returns
  // before any of them runs.
  static void fireEvent(EventNotification notification);
  // Subscribes for the life of the process.
  static void onEvent(Listener listener);

  static void resetForTesting();
};

}  // namespace lorvane

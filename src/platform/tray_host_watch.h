// Whether the desktop shows tray icons: a StatusNotifierWatcher on the
// session bus that reports a registered StatusNotifier host. Stock GNOME has
// neither; KDE, Xfce, Cinnamon, MATE and GNOME with the AppIndicator
// extension have both. Watched for the watch's whole life, so a host that
// appears or goes away later (a panel restarted, an extension switched on)
// is noticed.
#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include "platform/task.h"

namespace lorvane {

class TrayHostWatch {
 public:
  // Starts watching the session bus; until the bus answers there is no host.
  TrayHostWatch();
  ~TrayHostWatch();
  TrayHostWatch(const TrayHostWatch&) = delete;
  TrayHostWatch& operator=(const TrayHostWatch&) = delete;

  bool hostPresent() const;
  // Whether the bus has answered at all (a watcher's answer, or that there is
  // none): before that, hostPresent() is only a guess.
  bool answered() const;
  // Called on the main loop whenever hostPresent() changes.
  void onChange(std::function<void(bool present)> listener);
  // Resumes once answered() is true, or after `limit` (a bus that does not
  // answer); at once when it already is.
  Task<void> waitForAnswer(std::chrono::milliseconds limit);

  static constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
  static constexpr const char* kWatcherPath = "/StatusNotifierWatcher";

  // Shared with the bus callbacks, which may outlive the watch.
  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace lorvane

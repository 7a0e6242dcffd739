// A session's end (logout, shutdown) asks the client to go with SIGTERM, a
// terminal with SIGINT (Ctrl+C) or SIGHUP (closed). Each ends the client as
// its quit key does: what is on its way into the offline store gets the
// same bounded time to land first, where the signal's default action would
// end the process with the store's worker still writing.
#pragma once

#include <glib.h>

#include <array>
#include <csignal>

namespace lorvane {

class EndingSignals {
 public:
  // Watches the three signals on the main loop for as long as it lives; the
  // signals' default actions are back once it is gone.
  EndingSignals();
  ~EndingSignals();
  EndingSignals(const EndingSignals&) = delete;
  EndingSignals& operator=(const EndingSignals&) = delete;

  static constexpr std::array<int, 3> kSignals{SIGTERM, SIGINT, SIGHUP};

 private:
  std::array<guint, kSignals.size()> sources_{};
};

}  // namespace lorvane

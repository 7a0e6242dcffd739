// Keeps a burst of identical error records from flooding the remote log: a
// toolkit mistake made on every frame or every event would otherwise send
// one request each time.
//
// The first record of a text is shipped at once. Repeats of that text in the
// window that follows are only counted; when the window closes, one record
// "<text> (repeated N times)" carries the count and a new window starts. So a
// text that keeps coming is shipped once per window, and a window without
// repeats forgets the text. Lives on the main loop; the windows are its timers.
#pragma once

#include <glib.h>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include <memory>

#include "platform/clock.h"

namespace lorvane {

class RepeatCoalescer {
 public:
  using Ship = std::function<void(const std::string& message, const std::optional<std::string>& stack)>;

  RepeatCoalescer(std::chrono::milliseconds window, Ship ship);
  RepeatCoalescer(const RepeatCoalescer&) = delete;
  RepeatCoalescer& operator=(const RepeatCoalescer&) = delete;

  // Ships the record now, or counts it as a repeat of one shipped within the
  // window. A summary carries the stack trace of the last repeat.
  void add(const std::string& message, const std::optional<std::string>& stack);

  static std::string repeatedText(const std::string& message, int repeats);

 private:
  struct Window {
    int repeats = 0;
    std::optional<std::string> lastStack;
    std::unique_ptr<Clock::Timer> timer;
  };
  void open(const std::string& message);
  void close(const std::string& message);

  std::chrono::milliseconds window_;
  Ship ship_;
  std::map<std::string, Window> windows_;
};

}  // namespace lorvane

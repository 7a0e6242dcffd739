// What tests switch at run time: hosts that are down or failing, and
// responses held back on chosen paths.
#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace lorvane::sample {

enum class HostMode {
  Up,     // answers as usual
  Down,   // closes each connection without an answer: a network failure to the client
  Error,  // answers 503 with a plain-text body
};

std::optional<HostMode> parseHostMode(std::string_view text);
std::string_view toString(HostMode mode);

class ControlState {
 public:
  // The longest delay a test can ask for; keeps a typo from hanging a run.
  static constexpr std::chrono::milliseconds kMaxDelay{120000};

  HostMode mode(std::string_view hostName) const;
  void setMode(const std::string& hostName, HostMode mode);

  // The delay set for this path on this host, else for this path on any
  // host (an empty host name), else none.
  std::chrono::milliseconds delayFor(std::string_view hostName, std::string_view path) const;
  // A zero delay removes the entry.
  void setDelay(const std::string& hostName, const std::string& path, std::chrono::milliseconds delay);
  void clearDelays() { delays_.clear(); }

  // Every host up, no delays.
  void reset();

  nlohmann::json toJson() const;

 private:
  std::map<std::string, HostMode, std::less<>> modes_;
  std::map<std::pair<std::string, std::string>, std::chrono::milliseconds> delays_;
};

}  // namespace lorvane::sample

/*
 * Keeps the host modes and path delays that tests set, and turns modes into words and back. Both
 * maps hold only departures from normal: a host that is up and a path without delay have no entry,
 * so the lookups supply those defaults. Names and paths are compared exactly, so callers pass them
 * in the same form when setting and when asking.
 */
#include "sample_service/control_state.h"

namespace lorvane::sample {

std::optional<HostMode> parseHostMode(std::string_view text) {
  if (text == "up") return HostMode::Up;
  if (text == "down") return HostMode::Down;
  if (text == "error") return HostMode::Error;
  return std::nullopt;
}

std::string_view toString(HostMode mode) {
  switch (mode) {
    case HostMode::Up:
      return "up";
    case HostMode::Down:
      return "down";
    case HostMode::Error:
      return "error";
  }
  return "up";
}

HostMode ControlState::mode(std::string_view hostName) const {
  const auto found = modes_.find(hostName);
  return found == modes_.end() ? HostMode::Up : found->second;
}

void ControlState::setMode(const std::string& hostName, HostMode mode) {
  // Up is the absence of an entry, which also keeps such hosts out of toJson().
  if (mode == HostMode::Up) {
    modes_.erase(hostName);
  } else {
    modes_[hostName] = mode;
  }
}

std::chrono::milliseconds ControlState::delayFor(std::string_view hostName, std::string_view path) const {
  // Whole paths are compared, not prefixes: a delay on "/a" leaves "/a/b" alone. An entry for the
  // host itself beats one for any host, even when it is shorter.
  const std::string pathText(path);
  if (const auto found = delays_.find({std::string(hostName), pathText}); found != delays_.end()) return found->second;
  if (const auto found = delays_.find({std::string(), pathText}); found != delays_.end()) return found->second;
  return std::chrono::milliseconds(0);
}

void ControlState::setDelay(const std::string& hostName, const std::string& path, std::chrono::milliseconds delay) {
  if (delay.count() <= 0) {
    delays_.erase({hostName, path});
  } else {
    delays_[{hostName, path}] = delay;
  }
}

void ControlState::reset() {
  modes_.clear();
  delays_.clear();
}

nlohmann::json ControlState::toJson() const {
  nlohmann::json hosts = nlohmann::json::object();
  // Lists only hosts that are down or in error.
  for (const auto& [name, mode] : modes_) hosts[name] = toString(mode);
  nlohmann::json delays = nlohmann::json::array();
  for (const auto& [key, delay] : delays_) {
    delays.push_back({{"host", key.first}, {"path", key.second}, {"ms", delay.count()}});
  }
  return {{"hosts", std::move(hosts)}, {"delays", std::move(delays)}};
}

}  // namespace lorvane::sample

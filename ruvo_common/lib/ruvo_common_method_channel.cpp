#include "ruvo_common_method_channel.h"

#include <stdexcept>

namespace lorvane {

// Placeholder until the channel lands.
Task<std::optional<std::string>> MethodChannelRuvoCommon::getPlatformVersion() {
  throw std::runtime_error("not implemented");
  co_return std::nullopt;
}
Task<std::optional<std::string>> MethodChannelRuvoCommon::getSystemRegion() {
  throw std::runtime_error("not implemented");
  co_return std::nullopt;
}
Task<EncodableValue> MethodChannelRuvoCommon::getScreenSize() {
  throw std::runtime_error("not implemented");
  co_return EncodableValue();
}
Task<void> MethodChannelRuvoCommon::showAbout() {
  throw std::runtime_error("not implemented");
  co_return;
}
Task<void> MethodChannelRuvoCommon::openPrivacyAndSecurity(std::optional<std::string>) {
  throw std::runtime_error("not implemented");
  co_return;
}

}  // namespace lorvane

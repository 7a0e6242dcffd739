// RuvoCommonPlatform over the platform channel "ruvo_common".
#pragma once

#include "ruvo_common_platform_interface.h"

namespace lorvane {

class MethodChannelRuvoCommon : public RuvoCommonPlatform {
 public:
  // Must equal the name under which the native plug-in registers its handler; that side has its
  // own constant, so both have to change together.
  static constexpr const char* kChannelName = "ruvo_common";

  Task<std::optional<std::string>> getPlatformVersion() override;
  Task<std::optional<std::string>> getSystemRegion() override;
  Task<EncodableValue> getScreenSize() override;
  Task<void> showAbout() override;
  Task<std::optional<bool>> openPrivacyAndSecurity(std::optional<std::string> type) override;
};

}  // namespace lorvane

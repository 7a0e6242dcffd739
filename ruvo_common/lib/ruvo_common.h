// Facade of the native plug-in: every call forwards to
// RuvoCommonPlatform::instance(). Failed calls are not caught here.
#pragma once

#include <optional>
#include <string>

#include "platform/encodable_value.h"
#include "platform/task.h"

namespace lorvane {

class RuvoCommon {
 public:
  static Task<std::optional<std::string>> getPlatformVersion();
  static Task<std::optional<std::string>> getSystemRegion();
  static Task<EncodableValue> getScreenSize();
  static Task<void> showAbout();
  static Task<std::optional<bool>> openPrivacyAndSecurity(std::optional<std::string> type);
};

}  // namespace lorvane

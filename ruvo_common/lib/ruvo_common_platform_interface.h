// The program's view of the native plug-in. `instance` defaults to the
// method-channel implementation; tests may swap in another.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/encodable_value.h"
#include "platform/task.h"

namespace lorvane {

class RuvoCommonPlatform {
 public:
  virtual ~RuvoCommonPlatform() = default;

  virtual Task<std::optional<std::string>> getPlatformVersion() = 0;
  virtual Task<std::optional<std::string>> getSystemRegion() = 0;
  virtual Task<EncodableValue> getScreenSize() = 0;
  virtual Task<void> showAbout() = 0;
  // Whether a settings application was started: true, false, or nothing
  // when the native side does not say.
  virtual Task<std::optional<bool>> openPrivacyAndSecurity(std::optional<std::string> type) = 0;

  static RuvoCommonPlatform& instance();
  static void setInstance(std::shared_ptr<RuvoCommonPlatform> platform);
};

}  // namespace lorvane

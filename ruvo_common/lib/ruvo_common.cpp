/*
 * Each call looks up instance() afresh and returns the task it gets unchanged, so a platform
 * installed with setInstance serves the calls made after it.
 */
#include "ruvo_common.h"

#include "ruvo_common_platform_interface.h"

namespace lorvane {

Task<std::optional<std::string>> RuvoCommon::getPlatformVersion() {
  return RuvoCommonPlatform::instance().getPlatformVersion();
}
Task<std::optional<std::string>> RuvoCommon::getSystemRegion() {
  return RuvoCommonPlatform::instance().getSystemRegion();
}
Task<EncodableValue> RuvoCommon::getScreenSize() { return RuvoCommonPlatform::instance().getScreenSize(); }
Task<void> RuvoCommon::showAbout() { return RuvoCommonPlatform::instance().showAbout(); }
// An absent type is passed on as absent; the method-channel implementation sends it as an empty
// text.
Task<std::optional<bool>> RuvoCommon::openPrivacyAndSecurity(std::optional<std::string> type) {
  return RuvoCommonPlatform::instance().openPrivacyAndSecurity(std::move(type));
}

}  // namespace lorvane

/*
 * Keeps the current platform object in one function-local static, created on first access and
 * shared by both accessors.
 */
#include "ruvo_common_platform_interface.h"

#include "ruvo_common_method_channel.h"

namespace lorvane {
namespace {
std::shared_ptr<RuvoCommonPlatform>& slot() {
  static std::shared_ptr<RuvoCommonPlatform> platform = std::make_shared<MethodChannelRuvoCommon>();
  return platform;
}
}  // namespace

RuvoCommonPlatform& RuvoCommonPlatform::instance() { return *slot(); }
// The platform must not be null, because instance() dereferences the slot unchecked.
void RuvoCommonPlatform::setInstance(std::shared_ptr<RuvoCommonPlatform> platform) { slot() = std::move(platform); }

}  // namespace lorvane

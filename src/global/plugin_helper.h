// Platform facts from the native plug-in, as the configuration needs them,
// and the one system action it offers the pages.
#pragma once

#include <optional>
#include <string>

#include "platform/screen_rect.h"
#include "platform/task.h"

namespace lorvane {

class PluginHelper {
 public:
  // The region code, upper-cased; "" when the plug-in has none.
  static Task<std::string> getSystemRegion();
  // The main screen's size in logical pixels, or nothing when the reply is
  // not a map.
  static Task<std::optional<ScreenRect>> getScreenSize();
  // Asks the plug-in to open the desktop's privacy settings at the anchor
  // ("" for none); false only when it says that it could start none.
  static Task<bool> openPrivacyAndSecurity(std::optional<std::string> type);
};

}  // namespace lorvane

// Platform facts from the native plug-in, as the configuration needs them.
#pragma once

#include <optional>
#include <string>

#include "platform/task.h"

namespace lorvane {

struct Size {
  double width = 0;
  double height = 0;
  friend bool operator==(const Size&, const Size&) = default;
};

class PluginHelper {
 public:
  // The region code, upper-cased; "" when the plug-in has none.
  static Task<std::string> getSystemRegion();
  // The main screen's size in logical pixels, or nothing when the reply is
  // not a map.
  static Task<std::optional<Size>> getScreenSize();
  // Opens the desktop's privacy settings at the anchor ("" for none).
  // Asks the plug-in to open the desktop's privacy settings; false only when
  // it says that it could start none.
  static Task<bool> openPrivacyAndSecurity(std::optional<std::string> type);
};

}  // namespace lorvane

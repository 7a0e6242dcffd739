// The process-wide configuration store: config.ini, the directory layout
// under the support directory, the platform facts gathered at start-up and
// the values derived from them. Valid after init() has completed.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "global/ini_file.h"
#include "global/track_info.h"
#include "platform/screen_rect.h"
#include "platform/task.h"

namespace lorvane {

struct PackageInfo {
  std::string appName;
  std::string version;
};

struct MachineInfo {
  std::string architecture;  // uname's machine name, e.g. x86_64
  int majorVersion = 0;
  int minorVersion = 0;
  int patchVersion = 0;
  std::optional<std::string> hardwareId;
};

class Config {
 public:
  // Gathers the platform facts, creates the support directory, reads and
  // parses config.ini and synchronises the interface language. Throws
  // (std::runtime_error) when a fact cannot be had, the support directory
  // cannot be created or config.ini cannot be read or is malformed; the
  // message then names the file, the line and the rule broken. Never writes
  // config.ini.
  //
  // The facts are recorded once: reading one before init has recorded it,
  // or running init a second time, throws std::logic_error.
  static Task<void> init();

  // Raw access to section "Main".
  static std::string getIniConfig(const std::string& key);
  // The keys whose values reach an address or choose one, each with the
  // reason its current value cannot be used, for the local log. Such a value
  // counts as absent wherever the client reads it (see config_values.h).
  static std::vector<std::pair<std::string, std::string>> unusableValues();
  // With write, the whole file is replaced at once (never left half
  // written); a failure to write throws.
  static void setIniConfig(const std::string& key, const std::string& value, bool write = false);
  static bool existTrackInfo();
  static std::optional<EventTrackingTrackInfo> getTrackInfo();
  // Stores the attribution record and rewrites config.ini without waiting:
  // the write runs on a later turn of the main loop, and a failure there
  // goes to the uncaught-async-error hook.
  static Task<void> setTrackInfo(std::string text);

  // Derived values, recomputed on every read.
  static bool isDev();
  static std::string appName();
  static std::string appVersion();
  static std::string appType();
  static std::string appLanguageCode();
  static std::string appHomePageUrl();
  static std::string apiBaseUrl();
  static std::string webviewUserAgent();
  static std::string systemVersion();
  static std::string deviceId();
  static std::optional<bool> webviewInspectable();
  static std::optional<ScreenRect> screenSize();
  static std::string regionCode();

  // The support directory (created by init) and config.ini inside it.
  static std::string supportDir();
  static std::string configFilePath();
  // Directories under supportDir; each read creates the directory (and
  // missing parents) when it is missing, and throws std::runtime_error when
  // it cannot.
  static std::string logDir();
  static std::string webviewDataDir();
  static std::string userDataDir();
  static std::string httpCacheDir();

  // Test seam: forget everything init() recorded.
  static void resetForTesting();
};

}  // namespace lorvane

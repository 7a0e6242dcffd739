// Installation and attribution tracking, and the device hash.
//
// At each start two background reports go out: the attribution query (until
// config.ini holds "TrackInfo") and, 8 seconds after start, the encrypted
// and signed installation report. Neither holds up start-up.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/task.h"

namespace lorvane {

class EventTrackingHelper {
 public:
  static constexpr const char* kClientInfoPath = "/api/client/info";
  static constexpr const char* kCollectionsPath = "/base/support/v2/client/collections";
  static constexpr const char* kDeviceHashFileName = ".device.bin";
  static constexpr std::chrono::seconds kInstallationDelay{8};

  // Remembers the data directory (for the device-hash file), starts the
  // attribution query and the installation report without waiting for
  // them, and completes at once.
  static Task<void> init(std::string userDataDir);

  // Never fails outwardly: an unusable answer stores nothing.
  static Task<void> attribution();
  // Sends the report after the delay. A failure of the sending step (no key
  // entry, an answer that does not decrypt) fails the task.
  static Task<void> installation();

  // 32 lowercase hexadecimal digits naming this computer: the application's
  // hardware id, else the one kept in ".device.bin", else a new one written
  // there. Throws when ".device.bin" exists but cannot be read, or a new one
  // cannot be written.
  static std::string getDeviceHash();
  // The same rules for a given hardware id and data directory.
  static std::string deviceHashFrom(const std::string& hardwareId, const std::string& directory);
  // "macos", a blank and the OS version.
  static std::string getOsVersion();

  // The client-info address with the attribution query, built now.
  static std::string attributionUrl();
  // encodeURIComponent: everything but letters, digits and -_.!~*'() is
  // written as %XX of its UTF-8 bytes.
  static std::string encodeUriComponent(std::string_view text);

  // Where the signed-in user's id comes from when the report is built (the
  // account service); 0 until it is set.
  static void setUserIdSource(std::function<std::int64_t()> source);

  // For tests (the time and the wait are the clock's).
  static void resetForTesting();
};

}  // namespace lorvane

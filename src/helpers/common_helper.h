// Small operations several parts of the client share.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <glib.h>

#include "platform/task.h"

namespace lorvane {

class CommonHelper {
 public:
  // Writes the bytes to path in one go, replacing any file there. Failures
  // are swallowed: nothing is reported and nothing retried.
  static Task<void> saveFile(const std::vector<std::uint8_t>& bytes, const std::string& path);
  // Shows an existing directory in the desktop's file browser, without
  // waiting. Does nothing for a path that is not a directory.
  static Task<void> openDirectory(const std::string& path);

  // Local time as yyyyMMdd_HHmmss.
  static std::string formatTimestamp();
  static std::string getFileNameFromDatetime();
  // The local offset from UTC as GMT+HHMM / GMT-HHMM.
  static std::string getTimezone();
  // A random version-4 UUID, lower-case, 8-4-4-4-12.
  static std::string getUUID();

  // Pure forms of the above, for a given moment.
  static std::string formatTimestamp(GDateTime* localTime);
  static std::string formatTimezone(GTimeSpan utcOffset);
  static std::string formatUUID(const std::uint8_t (&random)[16]);

  // Test seam: the folder opener. (The time is the clock's.)
  using DirectoryOpener = std::function<void(const std::string& uri)>;
  static void setDirectoryOpenerForTesting(DirectoryOpener opener);
};

}  // namespace lorvane

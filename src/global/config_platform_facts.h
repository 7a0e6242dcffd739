// The platform facts the configuration gathers once at start-up: the
// package's name and version and the machine's architecture, OS version and
// hardware id.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "global/config.h"

namespace lorvane::platform_facts {

PackageInfo readPackageInfo();
MachineInfo readMachineInfo();

struct OsVersion {
  int major = 0;
  int minor = 0;
  int patch = 0;
  friend bool operator==(const OsVersion&, const OsVersion&) = default;
};

// VERSION_ID of an os-release text, padded to three numbers ("12" is
// 12.0.0); 0.0.0 when there is none.
OsVersion osVersionFromOsRelease(std::string_view osReleaseText);

// This application's id for the machine: HMAC-SHA-256 of the machine id
// under a key of ours, the first 16 bytes as 32 lowercase hexadecimal
// digits. Other programs derive other ids from the same machine id, and the
// machine id cannot be recovered from ours. Absent for an empty machine id.
std::optional<std::string> applicationHardwareId(std::string_view machineIdText);

}  // namespace lorvane::platform_facts

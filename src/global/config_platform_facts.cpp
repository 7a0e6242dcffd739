/*
 * Supplies the facts the configuration records at start-up: name and version from the build
 * settings; architecture, system version and hardware id from the running machine. readMachineInfo
 * ties the machine part together, reading files through readTextFile and passing their text to two
 * functions that touch no file themselves. Only a failing uname makes it throw on purpose; an
 * unreadable file leaves zeros or an absent id instead.
 */
#include "global/config_platform_facts.h"

#include <glib.h>
#include <string.h>
#include <sys/utsname.h>

#include <cerrno>
#include <charconv>
#include <stdexcept>

#include "generated/build_settings.h"
#include "platform/ascii_text.h"
#include "platform/g_ref_ptr.h"

namespace lorvane::platform_facts {
namespace {

// Changing this key changes every installation's hardware id, and with it
// the device hash the service knows the computer by.
constexpr std::string_view kHardwareIdKey = "lorvane-desktop-hardware-id";

// A failure of any kind, not just a missing file, gives nullopt and drops the error, because the
// callers can do without these files.
std::optional<std::string> readTextFile(const char* path) {
  GUniqueOutPtr<GError> error;
  gchar* contents = nullptr;
  gsize length = 0;
  if (!g_file_get_contents(path, &contents, &length, error.outPtr())) return std::nullopt;
  GUniquePtr<gchar> owned(contents);
  return std::string(contents, length);
}

// The value of one os-release assignment, without its shell quoting.
std::string_view unquote(std::string_view value) {
  // The size check keeps a lone quote character from counting as both the opening and the closing
  // quote.
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
    return value.substr(1, value.size() - 2);
  return value;
}

// Parsing stops at the first non-digit, so "4-rc1" gives 4; text without a leading number, or with
// one too large for int, gives 0.
int leadingNumber(std::string_view text) {
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() ? value : 0;
}

}  // namespace

PackageInfo readPackageInfo() {
  return PackageInfo{std::string(settings::kAppName), std::string(settings::kAppVersion)};
}

OsVersion osVersionFromOsRelease(std::string_view osReleaseText) {
  std::string_view versionId;
  while (!osReleaseText.empty()) {
    const auto end = osReleaseText.find('\n');
    const std::string_view line = trimAsciiBlanks(osReleaseText.substr(0, end));
    osReleaseText = end == std::string_view::npos ? std::string_view() : osReleaseText.substr(end + 1);
    // The loop runs on after a match, so the last VERSION_ID line wins; 11 is the length of the
    // prefix.
    if (line.starts_with("VERSION_ID=")) versionId = unquote(trimAsciiBlanks(line.substr(11)));
  }
  // For VERSION_ID="22.04" the loop stores 22, then 4, and the third number keeps its 0; parts
  // after the third are ignored.
  int numbers[3] = {0, 0, 0};
  for (int& number : numbers) {
    if (versionId.empty()) break;
    const auto dot = versionId.find('.');
    number = leadingNumber(versionId.substr(0, dot));
    versionId = dot == std::string_view::npos ? std::string_view() : versionId.substr(dot + 1);
  }
  return OsVersion{numbers[0], numbers[1], numbers[2]};
}

std::optional<std::string> applicationHardwareId(std::string_view machineIdText) {
  // Trimmed before hashing, so that blanks around the id in the file do not change the digest.
  const std::string_view machineId = trimAsciiBlanks(machineIdText);
  if (machineId.empty()) return std::nullopt;
  // GLib's HMAC: OpenSSL is not needed this early in start-up.
  GUniquePtr<char> digest(g_compute_hmac_for_data(G_CHECKSUM_SHA256,
                                                  reinterpret_cast<const guchar*>(kHardwareIdKey.data()),
                                                  kHardwareIdKey.size(),
                                                  reinterpret_cast<const guchar*>(machineId.data()), machineId.size()));
  if (!digest) return std::nullopt;
  // The first 16 bytes, in lower-case hexadecimal.
  std::string id(digest.get(), 32);
  return id;
}

MachineInfo readMachineInfo() {
  MachineInfo info;
  struct utsname names {};
  if (uname(&names) != 0)
    throw std::runtime_error(std::string("cannot read the machine's architecture: ") + g_strerror(errno));
  info.architecture = names.machine;

  // os-release(5): /etc first, the vendor's copy otherwise.
  std::optional<std::string> osRelease = readTextFile("/etc/os-release");
  // Tried only when the first file cannot be read; with neither, the empty text yields version
  // 0.0.0.
  if (!osRelease) osRelease = readTextFile("/usr/lib/os-release");
  const OsVersion version = osVersionFromOsRelease(osRelease.value_or(""));
  info.majorVersion = version.major;
  info.minorVersion = version.minor;
  info.patchVersion = version.patch;

  // The raw machine id stays in this function: only the derived id leaves.
  if (std::optional<std::string> machineId = readTextFile("/etc/machine-id")) {
    info.hardwareId = applicationHardwareId(*machineId);
    explicit_bzero(machineId->data(), machineId->size());
  }
  return info;
}

}  // namespace lorvane::platform_facts

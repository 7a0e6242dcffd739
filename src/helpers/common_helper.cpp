/*
 * Writes files, opens folders, and builds time stamps, offset texts and UUIDs. The text builders
 * come in pairs: one form reads the clock or the random source and hands the value to a pure form,
 * which does the formatting. The current time comes through one clock accessor, so a replaced
 * clock changes both the stamps and the offset. The only state kept here is the replaceable folder
 * opener.
 */
#include "helpers/common_helper.h"

#include <gio/gio.h>
#include <sys/random.h>

#include <cstdio>
#include <fstream>

#include "platform/clock.h"
#include "platform/g_ref_ptr.h"

namespace lorvane {
namespace {

CommonHelper::DirectoryOpener& openerSlot() {
  static CommonHelper::DirectoryOpener opener;
  return opener;
}

GRefPtr<GDateTime> nowLocal() { return Clock::current().localNow(); }

std::string twoDigits(long value) {
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, "%02ld", value);
  return buffer;
}

}  // namespace

// Nothing in the body suspends, so once started the write blocks its thread until it is done.
Task<void> CommonHelper::saveFile(const std::vector<std::uint8_t>& bytes, const std::string& path) {
  GUniqueOutPtr<GError> error;
  // g_file_set_contents writes a temporary file and renames it over the
  // target, so an interrupted save never leaves a half-written file.
  g_file_set_contents_full(path.c_str(), reinterpret_cast<const char*>(bytes.data()),
                           static_cast<gssize>(bytes.size()), G_FILE_SET_CONTENTS_CONSISTENT, 0644,
                           error.outPtr());
  co_return;
}

Task<void> CommonHelper::openDirectory(const std::string& path) {
  if (!g_file_test(path.c_str(), G_FILE_TEST_IS_DIR)) co_return;
  auto file = adoptGRef(g_file_new_for_path(path.c_str()));
  GUniquePtr<char> uri(g_file_get_uri(file.get()));
  // Checked after the directory test, so a replacement opener is not called for a path that is no
  // directory either.
  if (auto& opener = openerSlot()) {
    opener(uri.get());
    co_return;
  }
  // The desktop's default handler for a file:// address is its file browser.
  GUniqueOutPtr<GError> error;
  g_app_info_launch_default_for_uri(uri.get(), nullptr, error.outPtr());
  co_return;
}

std::string CommonHelper::formatTimestamp(GDateTime* t) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%04d%02d%02d_%02d%02d%02d", g_date_time_get_year(t),
                g_date_time_get_month(t), g_date_time_get_day_of_month(t), g_date_time_get_hour(t),
                g_date_time_get_minute(t), g_date_time_get_second(t));
  return buffer;
}

std::string CommonHelper::formatTimestamp() { return formatTimestamp(nowLocal().get()); }

std::string CommonHelper::getFileNameFromDatetime() { return formatTimestamp(); }

std::string CommonHelper::formatTimezone(GTimeSpan utcOffset) {
  const bool negative = utcOffset < 0;
  // The sign is taken off before dividing, so that hours and minutes both come out positive. An
  // offset of minus 3 h 30 min gives 210 minutes, then 210 / 60 = 3 and 210 % 60 = 30, hence
  // GMT-0330. Seconds in an offset are dropped.
  const long minutes = static_cast<long>((negative ? -utcOffset : utcOffset) / G_TIME_SPAN_MINUTE);
  return std::string(negative ? "GMT-" : "GMT+") + twoDigits(minutes / 60) + twoDigits(minutes % 60);
}

std::string CommonHelper::getTimezone() { return formatTimezone(g_date_time_get_utc_offset(nowLocal().get())); }

std::string CommonHelper::formatUUID(const std::uint8_t (&random)[16]) {
  std::uint8_t b[16];
  std::copy(std::begin(random), std::end(random), b);
  // Only the top four bits are replaced: 0xff becomes 0x4f.
  b[6] = static_cast<std::uint8_t>((b[6] & 0x0f) | 0x40);  // version 4
  // Only the top two bits are fixed, so this byte ends up between 0x80 and 0xbf.
  b[8] = static_cast<std::uint8_t>((b[8] & 0x3f) | 0x80);  // RFC 4122 variant
  // 32 hex digits, 4 hyphens and the closing NUL.
  char out[37];
  std::snprintf(out, sizeof out,
                "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", b[0], b[1], b[2],
                b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
  return out;
}

std::string CommonHelper::getUUID() {
  std::uint8_t random[16];
  // The kernel's source, as OpenSSL's would be, without bringing OpenSSL up.
  if (getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
    // The secure source failed; GLib's generator is seeded from the system's.
    GUniquePtr<char> uuid(g_uuid_string_random());
    return uuid.get();
  }
  return formatUUID(random);
}

// An empty function brings the desktop's own handler back.
void CommonHelper::setDirectoryOpenerForTesting(DirectoryOpener opener) { openerSlot() = std::move(opener); }

}  // namespace lorvane

// Which values of config.ini the client can put into an address. The file is
// edited by hand and by older versions; a value the engine cannot load (not
// UTF-8, a NUL byte, megabytes long) must not keep the client on its
// launch window, so such a value counts as absent instead.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace lorvane {

// Longer than any attribution id, visitor id or type the service hands out,
// and short enough for every engine's address limit.
inline constexpr std::size_t kMaxAddressValueBytes = 4096;
// "TrackInfo" holds a Base64 JSON record of three such values.
inline constexpr std::size_t kMaxTrackInfoBytes = 4 * kMaxAddressValueBytes;

// Why `value` cannot be used, or nothing when it can.
std::optional<std::string> unusableValueReason(std::string_view value, std::size_t maxBytes = kMaxAddressValueBytes);

}  // namespace lorvane

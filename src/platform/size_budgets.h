// How large content is handled: where it is cut into parts, how much of it
// the main loop still handles itself, and what is refused. Each size is here
// once, with the reason for it; the users name them from here.
#pragma once

#include <cstddef>

namespace lorvane {

// --- The page bridge (webview/bridge_transfer.h, webview/webview_bridge.cpp)

// The longest text the page script sends in one message, in UTF-16 units
// (the build writes it into document_start.js as PART_CHARS, reading this
// line: keep it a product of whole numbers): the engine hands a message to
// the main loop whole, and one of this size is a short turn.
inline constexpr std::size_t kBridgeMessagePartChars = 128 * 1024;
// The most UTF-8 bytes such a part can become: three per UTF-16 unit (a
// surrogate pair, two units, becomes four).
inline constexpr std::size_t kBridgeMessagePartMaxBytes = 3 * kBridgeMessagePartChars;
// The longest part of a reply, in UTF-8 bytes: a longer reply would be
// converted by the engine in one long main-loop turn.
inline constexpr std::size_t kBridgeReplyPartBytes = 256 * 1024;
// The largest message a page may send, as UTF-8 bytes of its JSON text: room
// for a response of the cache's largest body (kMaxCachedBodyBytes) with every
// character escaped.
inline constexpr std::size_t kMaxBridgeMessageBytes = 128u * 1024 * 1024;
// The bytes a view's open transfers may hold in each direction: room for
// dozens of ordinary maps at once, and a bound on what a page can make the
// client hold.
inline constexpr std::size_t kBridgeBytesInFlight = 128u * 1024 * 1024;
// How many messages, whole or the first parts of transfers, may wait for
// room in one direction of a view's budget: each first part waits with its
// text (at most kBridgeMessagePartMaxBytes), so this bounds them to 48 MiB;
// a page opening a hundred maps at once still fits. One past it is refused.
inline constexpr std::size_t kBridgeMessagesWaitingForRoom = 128;
// The longest message text read on the main loop: a JSON text is read at tens
// of megabytes a second, so a longer one is read by the bridge's worker.
inline constexpr std::size_t kLongestBridgeTextReadOnMainLoop = 64 * 1024;
// How much of a long string a page posts itself is copied out of the engine
// per main-loop turn: copying megabytes at once held the window for tens of
// milliseconds (most of it fresh memory for the whole text, twice); a slice
// of this size takes a millisecond or two.
inline constexpr std::size_t kBridgeCopySliceChars = 256 * 1024;

// --- The offline response cache (helpers/http_cache_helper.h)

// The largest value the store reads or writes on the main loop: a larger
// record's SQLite work (and the JSON text of a parsed body that large) takes
// long enough to be seen, so it goes to the store's worker.
inline constexpr std::size_t kLargestCacheValueOnMainLoop = 256 * 1024;
// The largest body stored: a response is held several times over on its way
// from the page to the store, so this bounds memory, not time.
inline constexpr std::size_t kMaxCachedBodyBytes = 64 * 1024 * 1024;

}  // namespace lorvane

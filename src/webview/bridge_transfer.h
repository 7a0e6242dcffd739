// Long messages of the page bridge, in parts.
//
// A message of the page bridge is the JSON text of the handler's argument
// list, and its reply is a JSON value. The web engine hands each one to the
// main loop whole, copying and converting all of it there: a message of
// tens of megabytes would hold the window for seconds. So a long text
// crosses in parts, one bridge message each, and the main loop returns to
// its other work between two parts:
//
// - page to client: {"transfer": T, "index": i, "count": n, "text": part},
//   for i = 0 .. n-1 in order; each part but the last is answered with null,
//   the last as the whole message would have been;
// - client to page: a long reply is answered as the first part
//   {"transfer": T, "index": 0, "count": n, "text": part} of the reply's
//   JSON text, and the page asks for each further part with
//   {"transfer": T, "index": i}.
//
// T is the sender's number for the transfer. The page script's bridge
// (document_start.js) does its half; this file keeps the client's half for
// one view, free of the engine so that it can be tested on its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lorvane {

// The largest message a page may send, as UTF-8 bytes of its JSON text: room
// for a response of the cache's largest body (HttpCacheHelper::kMaxBodyBytes)
// with every character escaped.
inline constexpr std::size_t kMaxBridgeMessageBytes = 128u * 1024 * 1024;
// The longest text the page script sends whole, in UTF-16 units (its
// PART_CHARS); a longer one comes in parts.
inline constexpr std::size_t kBridgeMessagePartChars = 128 * 1024;
// The longest part of a reply, in UTF-8 bytes.
inline constexpr std::size_t kBridgeReplyPartBytes = 256 * 1024;
// Transfers a view may have open in each direction; a further one closes
// the oldest (a page that went away mid-transfer leaves one behind).
inline constexpr std::size_t kMaxOpenBridgeTransfers = 4;

// The parts of the page's long messages, until each is complete.
class BridgeInbound {
 public:
  struct Part {
    std::string handler;
    std::int64_t transfer = 0;
    std::int64_t index = 0;
    std::int64_t count = 0;
    std::string text;
  };
  struct Outcome {
    enum class Kind { more, complete, refused } kind = Kind::more;
    std::vector<std::string> pieces;  // the whole text, when complete
    std::string refusal;              // why, when refused
  };

  explicit BridgeInbound(std::size_t maxMessageBytes = kMaxBridgeMessageBytes) : maxMessageBytes_(maxMessageBytes) {}

  // A part that does not continue an open transfer of the same handler in
  // order (index 0 opens one), or that takes the message past the bound, is
  // refused and its transfer closed.
  Outcome accept(Part part);
  std::size_t openTransfers() const { return open_.size(); }

 private:
  struct Transfer {
    std::string handler;
    std::int64_t id = 0;
    std::int64_t count = 0;
    std::size_t bytes = 0;
    std::vector<std::string> pieces;
  };
  std::size_t maxMessageBytes_;
  std::deque<Transfer> open_;  // oldest first
};

// The client's long replies, until the page has taken every part.
class BridgeOutbound {
 public:
  struct Part {
    std::int64_t transfer = 0;
    std::int64_t index = 0;
    std::int64_t count = 0;
    std::string_view text;                // a part of *owner
    std::shared_ptr<const std::string> owner;
  };

  // Cuts `text` into parts of at most kBridgeReplyPartBytes, never inside a
  // UTF-8 character, and yields the first; the transfer stays open for the
  // others.
  Part start(std::shared_ptr<const std::string> text);
  // Part `index` of an open transfer; the transfer closes with its last
  // part. Nothing for a transfer or part that is not there.
  std::optional<Part> pull(std::int64_t transfer, std::int64_t index);
  std::size_t openTransfers() const { return open_.size(); }

 private:
  struct Transfer {
    std::int64_t id = 0;
    std::shared_ptr<const std::string> text;
    std::vector<std::size_t> ends;  // end offset of each part
  };
  Part partOf(const Transfer& transfer, std::size_t index) const;

  std::deque<Transfer> open_;
  std::int64_t nextId_ = 1;
};

// End offsets of the parts of `text`: each part at most `maxBytes` long (at
// least 4, the longest UTF-8 character), none ending inside a character.
std::vector<std::size_t> utf8PartEnds(std::string_view text, std::size_t maxBytes);

}  // namespace lorvane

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
//   the last as the whole message would have been. The first part may also
//   say how many bytes of UTF-8 the whole text is ("bytes": b), and then its
//   transfer takes no more room than that;
// - client to page: a long reply is answered as the first part
//   {"transfer": T, "index": 0, "count": n, "text": part} of the reply's
//   JSON text, and the page asks for each further part with
//   {"transfer": T, "index": i}.
//
// T is the sender's number for the transfer. The page script's bridge
// (document_start.js) does its half; this file keeps the client's half for
// one view, free of the engine so that it can be tested on its own.
//
// Many transfers may be open at once (a page opening many maps), so what
// they hold is bounded in bytes, per view and direction: a transfer takes
// its share of the budget when it opens and gives it back when it closes. A
// transfer the budget has no room for waits, first come first served, until
// others have closed; none that is moving is ever dropped to make room. One
// alone always goes, whatever its size, up to the bound of a message. Only
// what cannot finish is closed: the transfers of a document that is gone,
// and one nothing has happened to for kIdleBridgeTransfer (its page stopped
// sending or pulling), far longer than a page, however slow, takes between
// two parts.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/clock.h"
#include "platform/size_budgets.h"

namespace lorvane {

// How long an open transfer may go without a part (or a pull) before it
// counts as abandoned: a page sends or pulls the next part as soon as the
// previous one is answered, in milliseconds, and a page held up by a busy
// machine or the sanitizer build for seconds.
inline constexpr std::chrono::seconds kIdleBridgeTransfer{60};

// The bytes in flight of one direction of one view's bridge, handed out
// first come first served.
class BridgeBudget {
 public:
  explicit BridgeBudget(std::size_t limit, std::size_t maxWaiting = kBridgeMessagesWaitingForRoom)
      : limit_(limit), maxWaiting_(maxWaiting) {}

  // Takes `bytes` when nobody waits before and they fit beside what is taken,
  // or when nothing is taken at all. False when they were not taken.
  bool tryTake(std::size_t bytes);
  // Whether one more request may wait.
  bool roomToWait() const { return waiters_.size() < maxWaiting_; }
  // Queues a request that tryTake refused (while roomToWait): `granted` is
  // called once the bytes were taken for it, after the requests queued before
  // it; never from inside wait itself.
  void wait(std::size_t bytes, std::function<void()> granted);
  // Gives back what a closed transfer took, and grants what now fits.
  void give(std::size_t bytes);
  std::size_t taken() const { return taken_; }
  std::size_t waiting() const { return waiters_.size(); }

 private:
  bool fits(std::size_t bytes) const { return taken_ == 0 || (taken_ <= limit_ && bytes <= limit_ - taken_); }
  void grantWaiting();

  struct Waiter {
    std::size_t bytes;
    std::function<void()> granted;
  };
  std::size_t limit_;
  std::size_t maxWaiting_;
  std::size_t taken_ = 0;
  std::deque<Waiter> waiters_;
};

// Bytes taken from a budget, given back when this goes, or in part once
// fewer turn out to be needed.
class BudgetShare {
 public:
  BudgetShare() = default;
  BudgetShare(BridgeBudget& budget, std::size_t bytes) : budget_(&budget), bytes_(bytes) {}
  BudgetShare(BudgetShare&& other) noexcept
      : budget_(std::exchange(other.budget_, nullptr)), bytes_(other.bytes_) {}
  BudgetShare& operator=(BudgetShare&& other) noexcept {
    if (this != &other) {
      release();
      budget_ = std::exchange(other.budget_, nullptr);
      bytes_ = other.bytes_;
    }
    return *this;
  }
  ~BudgetShare() { release(); }
  void keepOnly(std::size_t bytes) {
    if (!budget_ || bytes >= bytes_) return;
    budget_->give(bytes_ - bytes);
    bytes_ = bytes;
  }
  void release() {
    if (budget_) std::exchange(budget_, nullptr)->give(bytes_);
  }
  std::size_t bytes() const { return budget_ ? bytes_ : 0; }

 private:
  BridgeBudget* budget_ = nullptr;
  std::size_t bytes_ = 0;
};

// The parts of the page's long messages, until each is complete.
class BridgeInbound {
 public:
  struct Part {
    std::string handler;
    std::int64_t transfer = 0;
    std::int64_t index = 0;
    std::int64_t count = 0;
    std::string text;
    // The page's text was longer than any part may be, and not copied.
    bool tooLong = false;
    // Kept by a transfer that a first part opens, until it closes.
    std::shared_ptr<void> keepWhileOpen;
    // The whole text's bytes, as a first part may declare them.
    std::optional<std::int64_t> bytes;
  };
  struct Outcome {
    enum class Kind { more, complete, refused } kind = Kind::more;
    std::vector<std::string> pieces;  // the whole text, when complete
    std::string refusal;              // why, when refused
    // When complete, the transfer's room, which the caller gives back once
    // it has read the text.
    std::size_t taken = 0;
  };

  explicit BridgeInbound(std::size_t maxMessageBytes = kMaxBridgeMessageBytes,
                         std::size_t bytesInFlight = kBridgeBytesInFlight)
      : maxMessageBytes_(maxMessageBytes), budget_(bytesInFlight) {}

  // What opening a transfer of `count` parts takes from the budget: the most
  // its parts can hold, within the bound of a message, or the bytes its page
  // declared when they are fewer. An honest page's text takes no more room
  // than it needs (a text of ASCII is a third of what its parts can hold),
  // so three times as many transfers move at once; one that declared fewer
  // bytes than it sends is refused at the part that passes them.
  std::size_t shareOf(std::int64_t count, std::optional<std::int64_t> declaredBytes = std::nullopt) const;
  // Whether a message can have `count` parts: the page script cuts a text
  // into parts of kBridgeMessagePartChars units, each at least as many
  // bytes, so a message within the bound has no more than this. A transfer
  // declaring more could never finish; it is refused before it takes room.
  static bool possibleCount(std::int64_t count) {
    return count >= 2 && count <= std::int64_t(kMaxBridgeMessageBytes / kBridgeMessagePartChars + 1);
  }
  BridgeBudget& budget() { return budget_; }

  // A part that does not continue an open transfer of the same handler in
  // order (index 0 opens one), that is longer than kBridgeMessagePartMaxBytes,
  // or that takes the message past the bound or past the room its transfer
  // took, is refused and its transfer closed. `taken` is what the caller took from
  // budget() for a first part; it goes back when that transfer closes,
  // however it closes, except that a complete one hands it on to the
  // caller in the outcome: the text is held until it is read.
  Outcome accept(Part part, std::size_t taken = 0);
  // Closes every open transfer: the document that sent them is gone, and
  // nothing will continue them.
  void clear();
  // Closes the transfers no part has reached for kIdleBridgeTransfer; yields
  // how many.
  std::size_t closeIdle();
  std::size_t openTransfers() const { return open_.size(); }

 private:
  struct Transfer {
    std::string handler;
    std::int64_t id = 0;
    std::int64_t count = 0;
    std::size_t bytes = 0;
    std::size_t taken = 0;  // from the budget
    std::vector<std::string> pieces;
    std::shared_ptr<void> keepWhileOpen;
    std::chrono::microseconds lastPart;  // on the clock's monotonic time
  };
  // Closes a transfer and gives its share back; yields the one after it.
  std::deque<Transfer>::iterator close(std::deque<Transfer>::iterator transfer);
  static std::chrono::microseconds now() { return Clock::current().monotonic(); }

  std::size_t maxMessageBytes_;
  BridgeBudget budget_;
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

  explicit BridgeOutbound(std::size_t bytesInFlight = kBridgeBytesInFlight) : budget_(bytesInFlight) {}

  BridgeBudget& budget() { return budget_; }

  // Cuts `text` into parts of at most kBridgeReplyPartBytes, never inside a
  // UTF-8 character, and yields the first; the transfer stays open for the
  // others. `taken` is what the caller took from budget() for the text; it
  // goes back when the transfer closes (at once for a text of one part).
  Part start(std::shared_ptr<const std::string> text, std::size_t taken = 0);
  // Part `index` of an open transfer; the transfer closes with its last
  // part. Nothing for a transfer or part that is not there.
  std::optional<Part> pull(std::int64_t transfer, std::int64_t index);
  // Closes every open transfer: the document that would pull them is gone.
  void clear();
  // Closes the transfers the page has not pulled from for
  // kIdleBridgeTransfer; yields how many.
  std::size_t closeIdle();
  std::size_t openTransfers() const { return open_.size(); }

 private:
  struct Transfer {
    std::int64_t id = 0;
    std::shared_ptr<const std::string> text;
    std::vector<std::size_t> ends;  // end offset of each part
    std::size_t taken = 0;          // from the budget
    std::chrono::microseconds lastPull;  // on the clock's monotonic time
  };
  Part partOf(const Transfer& transfer, std::size_t index) const;
  std::deque<Transfer>::iterator close(std::deque<Transfer>::iterator transfer);
  static std::chrono::microseconds now() { return Clock::current().monotonic(); }

  BridgeBudget budget_;
  std::deque<Transfer> open_;
  std::int64_t nextId_ = 1;
};

// End offsets of the parts of `text`: each part at most `maxBytes` long (at
// least 4, the longest UTF-8 character), none ending inside a character.
std::vector<std::size_t> utf8PartEnds(std::string_view text, std::size_t maxBytes);

}  // namespace lorvane

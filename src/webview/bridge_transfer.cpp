/*
 * Carries long bridge messages in parts, with each open transfer holding bytes of a BridgeBudget
 * until it closes. Inbound, accept collects parts in order and hands over the pieces, with their
 * budget bytes, once the last one arrives. Outbound, start cuts a text and returns its first part,
 * and pull serves the rest. Closing a transfer gives its bytes back, which can run the callbacks
 * of those waiting for room.
 */
#include "webview/bridge_transfer.h"

#include <algorithm>
#include <utility>

namespace lorvane {
namespace {

bool isContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

// Each entry is the offset just past a part. With maxBytes 4, "abc€" (6 bytes) would be cut at 4,
// inside the three-byte €; the cut moves back to 3, and the ends are 3 and 6.
std::vector<std::size_t> utf8PartEnds(std::string_view text, std::size_t maxBytes) {
  // A cut moves back at most three bytes, so a limit of 4 or more leaves a part at least one byte
  // and the loop ends.
  maxBytes = std::max<std::size_t>(maxBytes, 4);
  std::vector<std::size_t> ends;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = std::min(text.size(), start + maxBytes);
    // Back to the first byte of the character the cut would split (a valid
    // character has at most three continuation bytes).
    for (int back = 0; end < text.size() && back < 3 && isContinuationByte(text[end]); ++back) --end;
    ends.push_back(end);
    start = end;
  }
  if (ends.empty()) ends.push_back(0);  // an empty text is one empty part
  return ends;
}

bool BridgeBudget::tryTake(std::size_t bytes) {
  // While others wait, even a request that fits is refused, so it cannot overtake them.
  if (!waiters_.empty() || !fits(bytes)) return false;
  taken_ += bytes;
  return true;
}

// Only queues: nothing is granted before a later give, so call tryTake first.
void BridgeBudget::wait(std::size_t bytes, std::function<void()> granted) {
  waiters_.push_back(Waiter{bytes, std::move(granted)});
}

void BridgeBudget::give(std::size_t bytes) {
  // Clamped so the unsigned count stops at zero instead of wrapping.
  taken_ -= std::min(bytes, taken_);
  grantWaiting();
}

void BridgeBudget::grantWaiting() {
  while (!waiters_.empty() && fits(waiters_.front().bytes)) {
    Waiter waiter = std::move(waiters_.front());
    waiters_.pop_front();
    // Charged and off the queue before the callback runs, since that may itself use the budget.
    taken_ += waiter.bytes;
    waiter.granted();
  }
}

std::size_t BridgeInbound::shareOf(std::int64_t count, std::optional<std::int64_t> declaredBytes) const {
  if (count <= 0) return 0;
  const std::size_t parts = static_cast<std::size_t>(count);
  // Dividing avoids a product that could wrap for a huge count. With a bound of 100 bytes and
  // parts of 30, 3 parts give 90 and 4 give 100.
  const std::size_t most = parts > maxMessageBytes_ / kBridgeMessagePartMaxBytes
                               ? maxMessageBytes_
                               : std::min(maxMessageBytes_, parts * kBridgeMessagePartMaxBytes);
  // A declared size can only lower the share: in that example, 50 for 3 parts gives 50, while 200
  // leaves 90.
  if (declaredBytes && *declaredBytes >= 0 && static_cast<std::uint64_t>(*declaredBytes) < most) {
    return static_cast<std::size_t>(*declaredBytes);
  }
  return most;
}

std::deque<BridgeInbound::Transfer>::iterator BridgeInbound::close(std::deque<Transfer>::iterator transfer) {
  const std::size_t taken = transfer->taken;
  auto next = open_.erase(transfer);
  budget_.give(taken);
  return next;
}

void BridgeInbound::clear() {
  while (!open_.empty()) close(open_.begin());
}

std::size_t BridgeInbound::closeIdle() {
  const auto idleSince = now() - kIdleBridgeTransfer;
  std::size_t closed = 0;
  for (auto transfer = open_.begin(); transfer != open_.end();) {
    if (transfer->lastPart > idleSince) {
      ++transfer;
    } else {
      transfer = close(transfer);
      ++closed;
    }
  }
  return closed;
}

// For part 0, `taken` is budget the caller already holds; it is given back on refusal or kept by
// the transfer. Later parts draw on that share, and `taken` is not read for them.
BridgeInbound::Outcome BridgeInbound::accept(Part part, std::size_t taken) {
  const auto refuse = [](std::string why) {
    Outcome outcome;
    outcome.kind = Outcome::Kind::refused;
    outcome.refusal = std::move(why);
    return outcome;
  };
  auto open = std::find_if(open_.begin(), open_.end(), [&](const Transfer& t) { return t.id == part.transfer; });
  if (part.index == 0) {
    // A new transfer; one left open under the same number is given up.
    if (open != open_.end()) close(open);
    if (part.count < 2) {
      budget_.give(taken);
      return refuse("a message in parts has at least two parts");
    }
    if (!possibleCount(part.count)) {
      budget_.give(taken);
      return refuse("more parts than a message has (" + std::to_string(part.count) + ")");
    }
    open_.push_back(Transfer{part.handler, part.transfer, part.count, 0, taken, {}, std::move(part.keepWhileOpen), {}});
    open = std::prev(open_.end());
  } else if (open == open_.end()) {
    return refuse("part " + std::to_string(part.index) + " of a transfer that is not open");
  } else if (open->handler != part.handler || open->count != part.count ||
             static_cast<std::int64_t>(open->pieces.size()) != part.index) {
    // A gap or a repeat ends the whole transfer: with two pieces held only index 2 is accepted,
    // and after a refusal the page has to begin again at part 0.
    close(open);
    return refuse("part " + std::to_string(part.index) + " out of order");
  }
  open->lastPart = now();
  if (part.tooLong || part.text.size() > kBridgeMessagePartMaxBytes) {
    close(open);
    return refuse("a part of more than " + std::to_string(kBridgeMessagePartMaxBytes) + " bytes");
  }
  open->bytes += part.text.size();
  if (open->bytes > maxMessageBytes_) {
    close(open);
    return refuse("more than " + std::to_string(maxMessageBytes_) + " bytes, the bound of a message");
  }
  // The room a transfer takes is what its declared parts can hold: a page
  // that declares fewer parts than it sends gets no more.
  if (open->bytes > open->taken) {
    const std::size_t room = open->taken;
    close(open);
    return refuse("more than the " + std::to_string(room) + " bytes its transfer took");
  }
  open->pieces.push_back(std::move(part.text));
  if (static_cast<std::int64_t>(open->pieces.size()) < open->count) return Outcome{};
  Outcome outcome;
  outcome.kind = Outcome::Kind::complete;
  outcome.pieces = std::move(open->pieces);
  // Zeroed so that close gives nothing back: the bytes go with the outcome, and whoever receives
  // it has to return them.
  outcome.taken = std::exchange(open->taken, 0);
  close(open);
  return outcome;
}

BridgeOutbound::Part BridgeOutbound::start(std::shared_ptr<const std::string> text, std::size_t taken) {
  Transfer transfer{nextId_++, std::move(text), {}, taken, now()};
  transfer.ends = utf8PartEnds(*transfer.text, kBridgeReplyPartBytes);
  Part first = partOf(transfer, 0);
  if (transfer.ends.size() > 1) {
    open_.push_back(std::move(transfer));
  } else {
    // A text of one part never becomes an open transfer, so its bytes go back at once.
    budget_.give(taken);
  }
  return first;
}

std::optional<BridgeOutbound::Part> BridgeOutbound::pull(std::int64_t transfer, std::int64_t index) {
  auto open = std::find_if(open_.begin(), open_.end(), [&](const Transfer& t) { return t.id == transfer; });
  if (open == open_.end() || index < 1 || index >= static_cast<std::int64_t>(open->ends.size())) return std::nullopt;
  Part part = partOf(*open, static_cast<std::size_t>(index));
  open->lastPull = now();
  // Pulling the last part closes the transfer, even if earlier ones were skipped.
  if (index + 1 == static_cast<std::int64_t>(open->ends.size())) close(open);
  return part;
}

std::deque<BridgeOutbound::Transfer>::iterator BridgeOutbound::close(std::deque<Transfer>::iterator transfer) {
  const std::size_t taken = transfer->taken;
  auto next = open_.erase(transfer);
  budget_.give(taken);
  return next;
}

std::size_t BridgeOutbound::closeIdle() {
  const auto idleSince = now() - kIdleBridgeTransfer;
  std::size_t closed = 0;
  for (auto transfer = open_.begin(); transfer != open_.end();) {
    if (transfer->lastPull > idleSince) {
      ++transfer;
    } else {
      transfer = close(transfer);
      ++closed;
    }
  }
  return closed;
}

void BridgeOutbound::clear() {
  while (!open_.empty()) close(open_.begin());
}

BridgeOutbound::Part BridgeOutbound::partOf(const Transfer& transfer, std::size_t index) const {
  const std::size_t begin = index == 0 ? 0 : transfer.ends[index - 1];
  // The part carries the text's shared pointer, so its view stays valid after the transfer closes.
  return Part{transfer.id, static_cast<std::int64_t>(index), static_cast<std::int64_t>(transfer.ends.size()),
              std::string_view(*transfer.text).substr(begin, transfer.ends[index] - begin), transfer.text};
}

}  // namespace lorvane

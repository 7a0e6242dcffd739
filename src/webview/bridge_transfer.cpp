#include "webview/bridge_transfer.h"

#include <algorithm>
#include <utility>

namespace lorvane {
namespace {

bool isContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

std::vector<std::size_t> utf8PartEnds(std::string_view text, std::size_t maxBytes) {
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

BridgeInbound::Outcome BridgeInbound::accept(Part part) {
  const auto refuse = [](std::string why) {
    Outcome outcome;
    outcome.kind = Outcome::Kind::refused;
    outcome.refusal = std::move(why);
    return outcome;
  };
  auto open = std::find_if(open_.begin(), open_.end(), [&](const Transfer& t) { return t.id == part.transfer; });
  if (part.index == 0) {
    // A new transfer; one left open under the same number is given up.
    if (open != open_.end()) open_.erase(open);
    if (part.count < 2) return refuse("a message in parts has at least two parts");
    if (open_.size() >= kMaxOpenBridgeTransfers) open_.pop_front();
    open_.push_back(Transfer{part.handler, part.transfer, part.count, 0, {}});
    open = std::prev(open_.end());
  } else if (open == open_.end()) {
    return refuse("part " + std::to_string(part.index) + " of a transfer that is not open");
  } else if (open->handler != part.handler || open->count != part.count ||
             static_cast<std::int64_t>(open->pieces.size()) != part.index) {
    open_.erase(open);
    return refuse("part " + std::to_string(part.index) + " out of order");
  }
  open->bytes += part.text.size();
  if (open->bytes > maxMessageBytes_) {
    open_.erase(open);
    return refuse("more than " + std::to_string(maxMessageBytes_) + " bytes, the bound of a message");
  }
  open->pieces.push_back(std::move(part.text));
  if (static_cast<std::int64_t>(open->pieces.size()) < open->count) return Outcome{};
  Outcome outcome;
  outcome.kind = Outcome::Kind::complete;
  outcome.pieces = std::move(open->pieces);
  open_.erase(open);
  return outcome;
}

BridgeOutbound::Part BridgeOutbound::start(std::shared_ptr<const std::string> text) {
  Transfer transfer{nextId_++, std::move(text), {}};
  transfer.ends = utf8PartEnds(*transfer.text, kBridgeReplyPartBytes);
  Part first = partOf(transfer, 0);
  if (transfer.ends.size() > 1) {
    if (open_.size() >= kMaxOpenBridgeTransfers) open_.pop_front();
    open_.push_back(std::move(transfer));
  }
  return first;
}

std::optional<BridgeOutbound::Part> BridgeOutbound::pull(std::int64_t transfer, std::int64_t index) {
  auto open = std::find_if(open_.begin(), open_.end(), [&](const Transfer& t) { return t.id == transfer; });
  if (open == open_.end() || index < 1 || index >= static_cast<std::int64_t>(open->ends.size())) return std::nullopt;
  Part part = partOf(*open, static_cast<std::size_t>(index));
  if (index + 1 == static_cast<std::int64_t>(open->ends.size())) open_.erase(open);
  return part;
}

BridgeOutbound::Part BridgeOutbound::partOf(const Transfer& transfer, std::size_t index) const {
  const std::size_t begin = index == 0 ? 0 : transfer.ends[index - 1];
  return Part{transfer.id, static_cast<std::int64_t>(index), static_cast<std::int64_t>(transfer.ends.size()),
              std::string_view(*transfer.text).substr(begin, transfer.ends[index] - begin), transfer.text};
}

}  // namespace lorvane

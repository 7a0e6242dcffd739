// The parts of long bridge messages in any order and shape a page could
// send them: a message is only ever completed from one transfer's parts in
// order and within the bound, the open transfers stay within their budget and
// give back all of it when they close, and a reply's
// parts cover its text exactly without cutting a UTF-8 character.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include <glib.h>

#include "fuzz/fuzz_input.h"
#include "webview/bridge_transfer.h"

using namespace lorvane;
using lorvane::fuzz::FuzzInput;

namespace {

constexpr std::size_t kBound = 512;

void sendParts(FuzzInput& input) {
  BridgeInbound inbound(kBound, 4 * kBound);
  while (!input.empty()) {
    BridgeInbound::Part part;
    part.handler = (input.byte() & 1) ? "a" : "b";
    part.transfer = static_cast<std::int8_t>(input.byte()) % 6;
    part.index = static_cast<std::int8_t>(input.byte()) % 5;
    part.count = static_cast<std::int8_t>(input.byte()) % 5;
    part.text = input.text(input.byte() % 200);
    // A first part opens only with its share taken, as the controller does;
    // one that finds no room is left out here (it would wait).
    std::size_t taken = 0;
    if (part.index == 0) {
      taken = inbound.shareOf(part.count);
      if (!inbound.budget().tryTake(taken)) continue;
    }
    const auto outcome = inbound.accept(std::move(part), taken);
    if (outcome.kind == BridgeInbound::Outcome::Kind::complete) {
      std::size_t total = 0;
      for (const auto& piece : outcome.pieces) total += piece.size();
      LORVANE_FUZZ_REQUIRE(total <= kBound);
      // The caller holds the finished transfer's room while it reads the
      // text, then gives it back.
      inbound.budget().give(outcome.taken);
    }
    // What the open transfers hold is within the budget, or one alone; none
    // open means nothing taken.
    LORVANE_FUZZ_REQUIRE(inbound.openTransfers() == 1 || inbound.budget().taken() <= 4 * kBound);
    LORVANE_FUZZ_REQUIRE(inbound.openTransfers() > 0 || inbound.budget().taken() == 0);
  }
}

void cutReply(FuzzInput& input) {
  const std::size_t maxBytes = 4 + input.byte() % 60;
  const std::string text = input.rest();
  const auto ends = utf8PartEnds(text, maxBytes);
  if (text.empty()) {
    LORVANE_FUZZ_REQUIRE(ends.size() == 1 && ends[0] == 0);
    return;
  }
  // A page's text is valid UTF-8; a part of it must be too.
  const bool valid = g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr);
  std::size_t start = 0;
  for (const std::size_t end : ends) {
    LORVANE_FUZZ_REQUIRE(end > start && end - start <= maxBytes);
    if (valid) LORVANE_FUZZ_REQUIRE(g_utf8_validate(text.data() + start, static_cast<gssize>(end - start), nullptr));
    start = end;
  }
  LORVANE_FUZZ_REQUIRE(start == text.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzInput input(data, size);
  if (input.byte() & 1) {
    sendParts(input);
  } else {
    cutReply(input);
  }
  return 0;
}

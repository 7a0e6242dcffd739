// Long texts of the page bridge in parts: where replies are cut, and which
// parts of a page's message are taken.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/manual_clock.h"
#include "webview/bridge_transfer.h"

namespace lorvane {
namespace {

using Kind = BridgeInbound::Outcome::Kind;

std::vector<std::string> cut(const std::string& text, std::size_t maxBytes) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (std::size_t end : utf8PartEnds(text, maxBytes)) {
    parts.push_back(text.substr(start, end - start));
    start = end;
  }
  return parts;
}

TEST(BridgeTransferTest, RepliesAreCutIntoPartsThatNeverSplitACharacter) {
  const std::string chinese = "\xe6\x80\x9d";    // 3 bytes
  const std::string tree = "\xf0\x9f\x8c\xb3";   // 4 bytes
  const std::string accent = "\xc3\xa9";         // 2 bytes
  struct Case {
    const char* name;
    std::string text;
    std::size_t maxBytes;
  };
  const std::vector<Case> cases = {
      {"ASCII", std::string(100, 'a'), 7},
      {"a 3-byte character across every boundary", "ab" + chinese + chinese + chinese + "cd", 4},
      {"4-byte characters only", tree + tree + tree, 5},
      {"2-byte characters at odd limits", accent + "x" + accent + accent + "y", 3},
      {"mixed, limit below the longest character", "a" + tree + chinese + accent + "z", 1},
      {"shorter than one part", "short", 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto parts = cut(c.text, c.maxBytes);
    std::string joined;
    for (const std::string& part : parts) {
      ASSERT_FALSE(part.empty());
      EXPECT_LE(part.size(), std::max<std::size_t>(c.maxBytes, 4));
      EXPECT_NE(static_cast<unsigned char>(part.front()) & 0xC0, 0x80) << "a part starts inside a character";
      joined += part;
    }
    EXPECT_EQ(joined, c.text);
  }
  EXPECT_EQ(utf8PartEnds("", 10), std::vector<std::size_t>{0});
}

TEST(BridgeTransferTest, LongRepliesArePulledPartByPartAndTheTransferClosesWithItsLastPart) {
  BridgeOutbound outbound;
  auto text = std::make_shared<const std::string>(std::string(kBridgeReplyPartBytes * 2, 'x') + "end");
  const auto first = outbound.start(text);
  EXPECT_EQ(first.index, 0);
  EXPECT_EQ(first.count, 3);
  std::string joined(first.text);
  EXPECT_EQ(outbound.openTransfers(), 1u);
  EXPECT_FALSE(outbound.pull(first.transfer, 0).has_value());  // the first part came with the reply
  EXPECT_FALSE(outbound.pull(first.transfer, 3).has_value());
  EXPECT_FALSE(outbound.pull(first.transfer + 1, 1).has_value());
  for (std::int64_t index = 1; index < first.count; ++index) {
    const auto part = outbound.pull(first.transfer, index);
    ASSERT_TRUE(part.has_value());
    EXPECT_EQ(part->index, index);
    joined += part->text;
  }
  EXPECT_EQ(joined, *text);
  EXPECT_EQ(outbound.openTransfers(), 0u);
  EXPECT_FALSE(outbound.pull(first.transfer, 1).has_value());

  // A reply of one part leaves nothing open.
  const auto single = outbound.start(std::make_shared<const std::string>("short"));
  EXPECT_EQ(single.count, 1);
  EXPECT_EQ(outbound.openTransfers(), 0u);
}

// Many long replies at once: none is dropped; what they hold comes from the
// budget and goes back as each closes, or all at once when the page goes.
TEST(BridgeTransferTest, OpenRepliesAreBoundedInBytesAndNoneIsDropped) {
  BridgeOutbound outbound(10 * kBridgeReplyPartBytes);
  auto text = std::make_shared<const std::string>(std::string(kBridgeReplyPartBytes * 2, 'x'));
  std::vector<std::int64_t> transfers;
  for (int n = 0; n < 32; ++n) {
    ASSERT_TRUE(outbound.budget().tryTake(0));  // the controller takes before it starts
    transfers.push_back(outbound.start(text).transfer);
  }
  EXPECT_EQ(outbound.openTransfers(), 32u);
  for (std::int64_t transfer : transfers) EXPECT_TRUE(outbound.pull(transfer, 1).has_value()) << transfer;

  ASSERT_TRUE(outbound.budget().tryTake(text->size()));
  const auto first = outbound.start(text, text->size());
  EXPECT_EQ(outbound.budget().taken(), text->size());
  ASSERT_TRUE(outbound.pull(first.transfer, 1).has_value());  // its last part
  EXPECT_EQ(outbound.budget().taken(), 0u);

  ASSERT_TRUE(outbound.budget().tryTake(text->size()));
  outbound.start(text, text->size());
  ASSERT_TRUE(outbound.budget().tryTake(5));
  outbound.start(std::make_shared<const std::string>("short"), 5);  // one part: given back at once
  EXPECT_EQ(outbound.budget().taken(), text->size());
  outbound.clear();
  EXPECT_EQ(outbound.budget().taken(), 0u);
  EXPECT_EQ(outbound.openTransfers(), 0u);
}

TEST(BridgeTransferTest, TheBudgetGrantsWaitingRequestsInTheirOrderAsRoomIsGivenBack) {
  BridgeBudget budget(100);
  std::vector<std::string> granted;
  EXPECT_TRUE(budget.tryTake(60));
  EXPECT_FALSE(budget.tryTake(50));
  budget.wait(50, [&] { granted.push_back("50"); });
  // Room for 10 more, but a request that came later waits behind the first.
  EXPECT_FALSE(budget.tryTake(10));
  budget.wait(10, [&] { granted.push_back("10"); });
  budget.wait(500, [&] { granted.push_back("500 alone"); });
  EXPECT_TRUE(granted.empty());
  budget.give(60);
  EXPECT_EQ(granted, (std::vector<std::string>{"50", "10"}));
  EXPECT_EQ(budget.taken(), 60u);
  budget.give(50);
  budget.give(10);
  // Larger than the whole budget: taken when nothing else is.
  EXPECT_EQ(granted.back(), "500 alone");
  EXPECT_EQ(budget.taken(), 500u);
  EXPECT_FALSE(budget.tryTake(1));
  budget.give(500);
  EXPECT_TRUE(budget.tryTake(1));
  EXPECT_EQ(budget.waiting(), 0u);

  // The queue is bounded: past it a request is told there is no room to wait.
  BridgeBudget small(10, 2);
  ASSERT_TRUE(small.tryTake(10));
  for (int n = 0; n < 2; ++n) {
    ASSERT_TRUE(small.roomToWait());
    small.wait(5, [] {});
  }
  EXPECT_FALSE(small.roomToWait());
  small.give(10);
  EXPECT_TRUE(small.roomToWait());
}

// A part given with the room its transfer takes, as the bridge gives a first
// part.
BridgeInbound::Outcome give(BridgeInbound& inbound, BridgeInbound::Part part) {
  const std::size_t taken = part.index == 0 ? inbound.shareOf(part.count) : 0;
  return inbound.accept(std::move(part), taken);
}

TEST(BridgeTransferTest, APagesMessageIsTakenWhenItsPartsComeInOrder) {
  BridgeInbound inbound;
  const auto part = [](std::int64_t transfer, std::int64_t index, std::int64_t count, std::string text,
                       std::string handler = "h") {
    return BridgeInbound::Part{std::move(handler), transfer, index, count, std::move(text)};
  };
  EXPECT_EQ(give(inbound, part(7, 0, 3, "[\"a")).kind, Kind::more);
  // Another transfer may run alongside.
  EXPECT_EQ(give(inbound, part(8, 0, 2, "[1")).kind, Kind::more);
  EXPECT_EQ(give(inbound, part(7, 1, 3, "bc")).kind, Kind::more);
  auto done = give(inbound, part(7, 2, 3, "\"]"));
  ASSERT_EQ(done.kind, Kind::complete);
  EXPECT_EQ(done.pieces, (std::vector<std::string>{"[\"a", "bc", "\"]"}));
  EXPECT_EQ(give(inbound, part(8, 1, 2, "]")).pieces, (std::vector<std::string>{"[1", "]"}));
  EXPECT_EQ(inbound.openTransfers(), 0u);

  // Starting again under a number that is still open begins afresh (a page
  // that went away mid-transfer).
  give(inbound, part(9, 0, 2, "old"));
  give(inbound, part(9, 0, 2, "["));
  EXPECT_EQ(give(inbound, part(9, 1, 2, "]")).pieces, (std::vector<std::string>{"[", "]"}));

  // Parts as long as a part may be, all the room the transfer took.
  const std::string longest(kBridgeMessagePartMaxBytes, 'x');
  give(inbound, part(10, 0, 2, longest));
  EXPECT_EQ(give(inbound, part(10, 1, 2, longest)).kind, Kind::complete);
}

TEST(BridgeTransferTest, PartsThatDoNotContinueATransferInOrderAreRefusedAndCloseIt) {
  struct Case {
    const char* name;
    std::vector<BridgeInbound::Part> parts;  // the last one is refused
  };
  BridgeInbound::Part tooLong{"h", 1, 1, 3, ""};
  tooLong.tooLong = true;
  const std::vector<Case> cases = {
      {"a part of no open transfer", {{"h", 1, 1, 3, "x"}}},
      {"a first part longer than a part may be", {{"h", 1, 0, 2, std::string(kBridgeMessagePartMaxBytes + 1, 'x')}}},
      {"a later part longer than a part may be",
       {{"h", 1, 0, 3, "x"}, {"h", 1, 1, 3, std::string(kBridgeMessagePartMaxBytes + 1, 'x')}}},
      {"a part the page's text for which was too long to copy", {{"h", 1, 0, 3, "x"}, tooLong}},
      {"a part skipped", {{"h", 1, 0, 3, "x"}, {"h", 1, 2, 3, "x"}}},
      {"a part repeated", {{"h", 1, 0, 3, "x"}, {"h", 1, 1, 3, "x"}, {"h", 1, 1, 3, "x"}}},
      {"another count", {{"h", 1, 0, 3, "x"}, {"h", 1, 1, 4, "x"}}},
      {"another handler", {{"h", 1, 0, 3, "x"}, {"other", 1, 1, 3, "x"}}},
      {"a negative index", {{"h", 1, 0, 3, "x"}, {"h", 1, -1, 3, "x"}}},
      {"fewer than two parts", {{"h", 1, 0, 1, "x"}}},
      {"more parts than a message has", {{"h", 1, 0, 1000000000, "x"}}},
      {"past the bound", {{"h", 1, 0, 3, "12345"}, {"h", 1, 1, 3, "123456"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BridgeInbound inbound(c.parts.back().text.size() > 10 ? kMaxBridgeMessageBytes : 10);
    for (std::size_t i = 0; i + 1 < c.parts.size(); ++i) ASSERT_EQ(give(inbound, c.parts[i]).kind, Kind::more);
    const auto refused = give(inbound, c.parts.back());
    EXPECT_EQ(refused.kind, Kind::refused);
    EXPECT_FALSE(refused.refusal.empty());
    EXPECT_EQ(inbound.openTransfers(), 0u);
  }
  BridgeInbound inbound(10);
  give(inbound, {"h", 1, 0, 3, "12345"});
  EXPECT_EQ(give(inbound, {"h", 1, 1, 3, "123456"}).refusal, "more than 10 bytes, the bound of a message");
  // A transfer holds no more than the room it took.
  BridgeInbound roomy;
  roomy.accept({"h", 2, 0, 3, "12345"}, 8);
  EXPECT_EQ(roomy.accept({"h", 2, 1, 3, "6789"}).refusal, "more than the 8 bytes its transfer took");
}

// Messages in parts take the most their parts can hold when they open, and
// give it back however they close; a document that goes away closes all of
// its own.
TEST(BridgeTransferTest, OpenMessagesHoldTheirShareOfTheBudgetUntilTheyClose) {
  BridgeInbound inbound;
  EXPECT_EQ(inbound.shareOf(2), 2 * kBridgeMessagePartMaxBytes);
  EXPECT_EQ(inbound.shareOf(1000000000), kMaxBridgeMessageBytes);
  EXPECT_EQ(inbound.shareOf(-3), 0u);

  const std::size_t share = inbound.shareOf(2);
  for (std::int64_t transfer = 1; transfer <= 40; ++transfer) {
    ASSERT_TRUE(inbound.budget().tryTake(share)) << transfer;
    ASSERT_EQ(inbound.accept({"h", transfer, 0, 2, "["}, share).kind, Kind::more);
  }
  EXPECT_EQ(inbound.openTransfers(), 40u);
  EXPECT_EQ(inbound.budget().taken(), 40 * share);
  auto completed = inbound.accept({"h", 1, 1, 2, "]"});
  EXPECT_EQ(completed.kind, Kind::complete);
  // A complete message's room stays taken until its text has been read.
  EXPECT_EQ(completed.taken, share);
  EXPECT_EQ(inbound.budget().taken(), 40 * share);
  { BudgetShare reading(inbound.budget(), completed.taken); }
  EXPECT_EQ(inbound.accept({"h", 2, 2, 2, "]"}).kind, Kind::refused);    // refused
  EXPECT_EQ(inbound.budget().taken(), 38 * share);
  ASSERT_TRUE(inbound.budget().tryTake(share));
  EXPECT_EQ(inbound.accept({"h", 41, 0, 1, "["}, share).kind, Kind::refused);  // refused as it opens
  ASSERT_TRUE(inbound.budget().tryTake(share));
  inbound.accept({"h", 3, 0, 2, "["}, share);                                 // begun afresh
  EXPECT_EQ(inbound.budget().taken(), 38 * share);
  inbound.clear();
  EXPECT_EQ(inbound.openTransfers(), 0u);
  EXPECT_EQ(inbound.budget().taken(), 0u);
}

// A first part may declare its text's bytes: the transfer then takes that
// much room, never more than its parts could hold, and a page that sends
// more than it declared is refused at the part that passes it.
TEST(BridgeTransferTest, ATransferTakesTheRoomItsPageDeclaredAndHoldsNoMore) {
  BridgeInbound inbound;
  struct Case {
    const char* name;
    std::int64_t count;
    std::optional<std::int64_t> declared;
    std::size_t share;
  };
  const std::vector<Case> cases = {
      {"nothing declared", 3, std::nullopt, 3 * kBridgeMessagePartMaxBytes},
      {"fewer bytes than the parts can hold", 3, 300000, 300000},
      {"more bytes than the parts can hold", 3, 9 * kBridgeMessagePartMaxBytes, 3 * kBridgeMessagePartMaxBytes},
      {"a negative count of bytes", 3, -5, 3 * kBridgeMessagePartMaxBytes},
      {"none", 2, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(inbound.shareOf(c.count, c.declared), c.share);
  }

  const auto part = [](std::int64_t index, std::string text) {
    return BridgeInbound::Part{"h", 1, index, 3, std::move(text)};
  };
  const std::size_t share = inbound.shareOf(3, 7);
  ASSERT_TRUE(inbound.budget().tryTake(share));
  ASSERT_EQ(inbound.accept(part(0, "[\"a"), share).kind, Kind::more);
  ASSERT_EQ(inbound.accept(part(1, "b")).kind, Kind::more);
  EXPECT_EQ(inbound.accept(part(2, "cd\"]")).refusal, "more than the 7 bytes its transfer took");
  EXPECT_EQ(inbound.budget().taken(), 0u);
  // Exactly as many as declared is whole.
  ASSERT_TRUE(inbound.budget().tryTake(share));
  inbound.accept(part(0, "[\"a"), share);
  inbound.accept(part(1, "b"));
  EXPECT_EQ(inbound.accept(part(2, "c\"]")).kind, Kind::complete);
}

// A page that stopped sending a message, or pulling a reply, leaves its
// transfer behind: once it has been idle for the limit it can be closed,
// giving its room back; a transfer that moves is kept.
TEST(BridgeTransferTest, TransfersIdleForTheLimitAreClosedAndGiveTheirRoomBack) {
  test::ManualClock clock;
  const auto half = std::chrono::duration_cast<std::chrono::milliseconds>(kIdleBridgeTransfer) / 2;
  BridgeInbound inbound;
  const std::size_t share = inbound.shareOf(3);
  ASSERT_TRUE(inbound.budget().tryTake(share));
  inbound.accept({"h", 1, 0, 3, "["}, share);
  ASSERT_TRUE(inbound.budget().tryTake(share));
  inbound.accept({"h", 2, 0, 3, "["}, share);
  clock.advance(half);
  inbound.accept({"h", 2, 1, 3, "1"});  // transfer 2 moves, 1 does not
  clock.advance(half);
  EXPECT_EQ(inbound.closeIdle(), 1u);
  EXPECT_EQ(inbound.budget().taken(), share);
  EXPECT_EQ(inbound.accept({"h", 1, 1, 3, "x"}).kind, Kind::refused);
  EXPECT_EQ(inbound.accept({"h", 2, 2, 3, "]"}).kind, Kind::complete);

  // A slow page (a busy machine, the sanitizer build) that takes seconds
  // between two parts keeps its message, whoever waits for room meanwhile.
  ASSERT_TRUE(inbound.budget().tryTake(share));
  inbound.accept({"h", 3, 0, 3, "["}, share);
  inbound.budget().wait(kBridgeBytesInFlight, [] {});
  clock.advance(std::chrono::seconds(20));
  EXPECT_EQ(inbound.closeIdle(), 0u) << "a transfer 20 s without a part was closed";
  ASSERT_EQ(inbound.accept({"h", 3, 1, 3, "1"}).kind, Kind::more);
  clock.advance(std::chrono::seconds(20));
  EXPECT_EQ(inbound.closeIdle(), 0u) << "a transfer 20 s without a part was closed";
  EXPECT_EQ(inbound.accept({"h", 3, 2, 3, "]"}).kind, Kind::complete);

  BridgeOutbound outbound;
  auto text = std::make_shared<const std::string>(std::string(kBridgeReplyPartBytes * 3, 'x'));
  ASSERT_TRUE(outbound.budget().tryTake(text->size()));
  const auto first = outbound.start(text, text->size());
  clock.advance(half);
  ASSERT_TRUE(outbound.pull(first.transfer, 1).has_value());
  clock.advance(half);
  EXPECT_EQ(outbound.closeIdle(), 0u) << "pulled from half the limit ago";
  clock.advance(kIdleBridgeTransfer);
  EXPECT_EQ(outbound.closeIdle(), 1u);
  EXPECT_EQ(outbound.budget().taken(), 0u);
  EXPECT_FALSE(outbound.pull(first.transfer, 2).has_value());
}

}  // namespace
}  // namespace lorvane

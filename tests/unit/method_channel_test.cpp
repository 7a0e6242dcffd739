/*
 * Sends method calls from a MethodChannel through a BinaryMessenger to a handler and checks what
 * comes back to the caller: a value, a MethodCallError, a MissingImplementationError or a
 * CodecError. Handlers are usually installed as C++ functions that answer through a MethodResult.
 * Raw C callbacks and hand-made bytes stand in for them where a test needs a double answer or a
 * malformed message. Delivery waits for the main loop, so a reply is read by awaiting its task.
 * The fixture gives each test its own messenger, so no handler carries over.
 */
#include "platform/method_channel.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "platform/binary_messenger.h"
#include "platform/method_channel_handler.h"
#include "platform/standard_method_codec.h"
#include "support/expect_nothing_within.h"
#include "support/test_environment.h"

namespace lorvane {
namespace {

constexpr const char* kChannel = "test_channel";

// A messenger of its own, with the handler installed through the same C
// interface a plug-in library uses.
class MethodChannelTest : public testing::Test {
 protected:
  // Installing again on the same channel replaces the earlier handler, which tests with several
  // steps rely on; nullptr removes it.
  void handle(MethodCallHandler handler) { setMethodCallHandler(messenger_.messenger(), kChannel, std::move(handler)); }
  // Turns the main loop until the reply is there and rethrows the error a failed call ends with.
  // Tests that must act between sending and answering call invokeMethod themselves and hold the
  // task.
  EncodableValue invoke(const std::string& method, EncodableValue arguments = EncodableValue()) {
    return test::await(channel_.invokeMethod(method, std::move(arguments)));
  }

  BinaryMessenger messenger_;
  // Declared after messenger_ because it keeps its address: members are destroyed in reverse
  // order, so the channel goes first.
  MethodChannel channel_{kChannel, &messenger_};
};

TEST_F(MethodChannelTest, DeliversTheCallAfterTheCallerHasMovedOnAndYieldsTheSuccessValue) {
  std::optional<MethodCall> received;
  handle([&](const MethodCall& call, MethodResult& result) {
    // Copied, because the call is inspected after the handler has returned.
    received = call;
    result.success(EncodableValue(EncodableList{EncodableValue(call.method), call.arguments}));
  });
  const EncodableValue arguments(EncodableMap{{EncodableValue("type"), EncodableValue(2.5)}});
  // The task is held and not yet awaited, so the next check runs before the loop has turned and
  // would catch a handler called synchronously.
  Task<EncodableValue> reply = channel_.invokeMethod("echo", arguments);
  EXPECT_FALSE(received) << "delivered inside the caller's own call";
  EXPECT_EQ(test::await(std::move(reply)), EncodableValue(EncodableList{EncodableValue("echo"), arguments}));
  ASSERT_TRUE(received);
  EXPECT_EQ(received->arguments, arguments);
}

TEST_F(MethodChannelTest, AnErrorReplyBecomesAMethodCallError) {
  handle([](const MethodCall&, MethodResult& result) {
    result.error("denied", "Not allowed", EncodableValue(std::int64_t{42}));
  });
  try {
    invoke("anything");
    FAIL() << "no error";
  } catch (const MethodCallError& e) {
    EXPECT_EQ(e.code(), "denied");
    EXPECT_EQ(e.message(), "Not allowed");
    EXPECT_EQ(e.details(), EncodableValue(std::int64_t{42}));
    EXPECT_STREQ(e.what(), "denied: Not allowed");
  }

  // With neither message nor details, what() is the code alone, without the ": " that joined the
  // two parts above.
  handle([](const MethodCall&, MethodResult& result) { result.error("bare"); });
  try {
    invoke("anything");
    FAIL() << "no error";
  } catch (const MethodCallError& e) {
    EXPECT_EQ(e.message(), std::nullopt);
    EXPECT_STREQ(e.what(), "bare");
  }
}

TEST_F(MethodChannelTest, NoImplementationNamesTheMethodAndTheChannel) {
  const auto expectMissing = [&](const char* situation) {
    SCOPED_TRACE(situation);
    try {
      invoke("getSomething");
      ADD_FAILURE() << "no error";
    } catch (const MissingImplementationError& e) {
      EXPECT_STREQ(e.what(), "No implementation found for method getSomething on channel test_channel");
    }
  };
  expectMissing("no handler at all");

  auto keptByHandler = std::make_shared<int>(0);
  // The handler's copy of the pointer holds the count above 1 while it is installed, so a count of
  // 1 after the removal shows that the messenger has let go of the closure and its captures.
  handle([keptByHandler](const MethodCall&, MethodResult& result) { result.notImplemented(); });
  expectMissing("the handler does not know the method");

  handle(nullptr);
  EXPECT_EQ(keptByHandler.use_count(), 1) << "a removed handler must be released";
  EXPECT_FALSE(messenger_.hasHandler(kChannel));
  expectMissing("the handler was removed");
}

TEST_F(MethodChannelTest, AHandlerMayKeepTheResultAndAnswerLater) {
  std::optional<MethodResult> kept;
  // Moving the result out leaves the call open after the handler returns. Had it been left to be
  // destroyed unanswered, the caller would get "no_reply" instead.
  handle([&](const MethodCall&, MethodResult& result) { kept.emplace(std::move(result)); });
  Task<EncodableValue> reply = channel_.invokeMethod("answer");
  // The handler has to have run before the quiet period starts; otherwise an unanswered reply
  // would only show that the call was not delivered yet.
  ASSERT_TRUE(test::runLoopUntil([&] { return kept.has_value(); }));
  test::expectNothingWithin(std::chrono::milliseconds(20), [&] { return reply.done(); },
                            "answered before the handler gave its result");
  EXPECT_FALSE(reply.done());
  kept->success(EncodableValue("later"));
  EXPECT_EQ(test::await(std::move(reply)), EncodableValue("later"));
}

TEST_F(MethodChannelTest, HandlerFailuresStillReachTheCallerAsErrors) {
  struct Case {
    const char* name;
    MethodCallHandler handler;
    const char* code;
    const char* message;
  };
  // Each row ends the call in a different way. An exception becomes code "error" with its what()
  // as the message, but once an answer was given that answer stands and the later exception is
  // dropped. A MethodResult destroyed without an answer replies "no_reply" and names the method,
  // here "call". A success value that cannot be encoded turns into an error reply, so the caller
  // is not left waiting.
  const std::vector<Case> cases = {
      {"throws", [](const MethodCall&, MethodResult&) { throw std::runtime_error("disk on fire"); }, "error",
       "disk on fire"},
      {"throws after answering",
       [](const MethodCall&, MethodResult& result) {
         result.error("first", "kept");
         throw std::runtime_error("ignored");
       },
       "first", "kept"},
      {"drops the result unanswered",
       [](const MethodCall&, MethodResult& result) { MethodResult dropped(std::move(result)); }, "no_reply",
       "The handler of call did not reply"},
      {"answers with a text that is not UTF-8",
       [](const MethodCall&, MethodResult& result) { result.success(EncodableValue(std::string("\xFF"))); }, "error",
       "not valid UTF-8"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    handle(c.handler);
    try {
      invoke("call");
      // Unlike FAIL, this does not leave the test, so the remaining rows still run.
      ADD_FAILURE() << "no error";
    } catch (const MethodCallError& e) {
      EXPECT_EQ(e.code(), c.code);
      EXPECT_NE(e.message().value_or("").find(c.message), std::string::npos) << e.what();
    }
  }
}

TEST_F(MethodChannelTest, ArgumentsThatCannotBeEncodedFailTheCallNotTheCaller) {
  handle([](const MethodCall&, MethodResult& result) { result.success(); });
  // 0xC3 opens a two-byte UTF-8 sequence whose second byte is absent, so the argument cannot be
  // encoded. This line itself must not throw: the CodecError stays in the task until it is
  // awaited.
  Task<EncodableValue> reply = channel_.invokeMethod("m", EncodableValue(std::string("\xC3")));
  EXPECT_THROW(test::await(std::move(reply)), CodecError);
}

// The C interface directly, as a plug-in written against it would use it.
struct RawHandlerState {
  // Both replies are sent as they stand, without encoding, so a test may put a valid envelope or
  // malformed bytes here.
  ByteBuffer firstReply;
  ByteBuffer secondReply;
  // What send_response returned, in call order: 1 for an accepted reply, 0 for a refused one.
  std::vector<int> results;
  bool destroyed = false;
};

// Answers one response id twice within a single delivery. The first reply uses the id up, so the
// second is refused and its bytes never reach the caller.
void answerTwice(LorvaneBinaryMessenger* messenger, const std::uint8_t*, std::size_t, LorvaneResponseId response,
                 void* userData) {
  auto* state = static_cast<RawHandlerState*>(userData);
  state->results.push_back(
      messenger->send_response(messenger, response, state->firstReply.data(), state->firstReply.size()));
  state->results.push_back(
      messenger->send_response(messenger, response, state->secondReply.data(), state->secondReply.size()));
}

TEST_F(MethodChannelTest, EachMessageIsAnsweredExactlyOnce) {
  RawHandlerState state{StandardMethodCodec::encodeSuccessEnvelope(EncodableValue("first")),
                        StandardMethodCodec::encodeSuccessEnvelope(EncodableValue("second")),
                        {},
                        false};
  LorvaneBinaryMessenger* c = messenger_.messenger();
  // The messenger gets only a pointer to the local state, which must therefore outlive the
  // registration. The last argument is run when the handler is removed and marks the state instead
  // of freeing it.
  c->set_message_handler(c, kChannel, &answerTwice, &state,
                         [](void* data) { static_cast<RawHandlerState*>(data)->destroyed = true; });
  EXPECT_EQ(invoke("m"), EncodableValue("first"));
  EXPECT_EQ(state.results, (std::vector<int>{1, 0}));
  EXPECT_EQ(c->send_response(c, 12345, nullptr, 0), 0) << "an id never sent";

  c->set_message_handler(c, kChannel, nullptr, nullptr, nullptr);
  EXPECT_TRUE(state.destroyed);
}

TEST_F(MethodChannelTest, AMalformedReplyIsACodecError) {
  RawHandlerState state{{9, 9}, {}, {}, false};
  LorvaneBinaryMessenger* c = messenger_.messenger();
  // No destroy callback is passed: the handler stays registered until the fixture's messenger
  // goes, and by then the local state no longer exists.
  c->set_message_handler(
      c, kChannel,
      [](LorvaneBinaryMessenger* m, const std::uint8_t*, std::size_t, LorvaneResponseId id, void* data) {
        auto* s = static_cast<RawHandlerState*>(data);
        m->send_response(m, id, s->firstReply.data(), s->firstReply.size());
      },
      &state, nullptr);
  EXPECT_THROW(invoke("m"), CodecError);
}

TEST_F(MethodChannelTest, AMalformedCallIsAnsweredWithAnError) {
  handle([](const MethodCall&, MethodResult& result) { result.success(); });
  // Sent through the messenger directly, because the channel would encode a well-formed call. 0xFF
  // is read as a type byte, hence the 255 in the message, and decoding fails before the handler
  // can answer with success.
  const ByteBuffer reply = test::await(messenger_.send(kChannel, ByteBuffer{0xFF, 0x00}));
  const Envelope envelope = StandardMethodCodec::decodeEnvelope(reply);
  ASSERT_TRUE(std::holds_alternative<ErrorEnvelope>(envelope));
  EXPECT_EQ(std::get<ErrorEnvelope>(envelope).code, "bad_call");
  EXPECT_NE(std::get<ErrorEnvelope>(envelope).message->find("unknown type byte 255"), std::string::npos);
}

}  // namespace
}  // namespace lorvane

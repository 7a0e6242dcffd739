// The program's binding against a scripted handler of the channel
// "ruvo_common": what it sends, and how it takes each reply.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/binary_messenger.h"
#include "platform/method_channel.h"
#include "platform/method_channel_handler.h"
#include "ruvo_common.h"
#include "support/test_environment.h"

namespace lorvane {
namespace {

// Puts a recording handler on the channel, so that a test can choose the outcome, call the binding
// and then check what was sent or what came back. The handler reads errorCode_ and reply_ when a
// call arrives, so a test may change them between calls, and a set error code takes precedence
// over the reply. TearDown installs a null handler because the messenger is shared in the process
// and the lambda points to this fixture.
class RuvoCommonChannelTest : public testing::Test {
 protected:
  void SetUp() override {
    setMethodCallHandler(BinaryMessenger::instance().messenger(), "ruvo_common",
                         [this](const MethodCall& call, MethodResult& result) {
                           // Recorded before the outcome is chosen, so a call answered with an
                           // error is noted too.
                           calls_.push_back(call);
                           if (errorCode_)
                             result.error(*errorCode_, "scripted failure");
                           else
                             result.success(reply_);
                         });
  }
  void TearDown() override { setMethodCallHandler(BinaryMessenger::instance().messenger(), "ruvo_common", nullptr); }

  std::vector<MethodCall> calls_;
  // Null until a test sets it, so the first test gets a null reply to its calls.
  EncodableValue reply_;
  std::optional<std::string> errorCode_;
};

TEST_F(RuvoCommonChannelTest, SendsEachMethodWithItsArgument) {
  test::await(RuvoCommon::getSystemRegion());
  test::await(RuvoCommon::getScreenSize());
  test::await(RuvoCommon::showAbout());
  test::await(RuvoCommon::openPrivacyAndSecurity("Privacy_Microphone"));
  test::await(RuvoCommon::openPrivacyAndSecurity(std::nullopt));
  ASSERT_EQ(calls_.size(), 5u);
  const auto typeMap = [](const char* type) {
    return EncodableValue(EncodableMap{{EncodableValue("type"), EncodableValue(type)}});
  };
  EXPECT_EQ(calls_[0].method, "getSystemRegion");
  EXPECT_TRUE(calls_[0].arguments.isNull());
  EXPECT_EQ(calls_[1].method, "getScreenSize");
  EXPECT_TRUE(calls_[1].arguments.isNull());
  EXPECT_EQ(calls_[2].method, "showAbout");
  EXPECT_EQ(calls_[3].method, "openPrivacyAndSecurity");
  EXPECT_EQ(calls_[3].arguments, typeMap("Privacy_Microphone"));
  // A missing anchor still travels as a map with an empty text under "type", not as a null
  // argument.
  EXPECT_EQ(calls_[4].arguments, typeMap(""));
}

TEST_F(RuvoCommonChannelTest, RegionRepliesMustBeTextOrNull) {
  reply_ = EncodableValue("DE");
  EXPECT_EQ(test::await(RuvoCommon::getSystemRegion()), std::optional<std::string>("DE"));
  reply_ = EncodableValue();
  EXPECT_EQ(test::await(RuvoCommon::getSystemRegion()), std::nullopt);
  // A reply of the wrong type has to throw; taking it for "no region" would hide a broken plug-in.
  reply_ = EncodableValue(std::int64_t{49});
  try {
    test::await(RuvoCommon::getSystemRegion());
    FAIL() << "accepted a number";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "The reply to getSystemRegion on channel ruvo_common is not a text");
  }
}

TEST_F(RuvoCommonChannelTest, AnyScreenSizeReplyAndAnyPrivacyReplyIsTaken) {
  for (const EncodableValue& reply : {EncodableValue(), EncodableValue(true), EncodableValue("odd")}) {
    reply_ = reply;
    // The reply comes back unconverted, whatever its type, so judging it is left to the caller.
    EXPECT_EQ(test::await(RuvoCommon::getScreenSize()), reply);
    EXPECT_NO_THROW(test::await(RuvoCommon::openPrivacyAndSecurity("x")));
  }
}

TEST_F(RuvoCommonChannelTest, FailedCallsAreNotCaught) {
  errorCode_ = "denied";
  EXPECT_THROW(test::await(RuvoCommon::getSystemRegion()), MethodCallError);
  EXPECT_THROW(test::await(RuvoCommon::getScreenSize()), MethodCallError);
  EXPECT_THROW(test::await(RuvoCommon::openPrivacyAndSecurity(std::nullopt)), MethodCallError);
  EXPECT_THROW(test::await(RuvoCommon::showAbout()), MethodCallError);

  // errorCode_ is still set, but with no handler to read it the failure changes its type.
  setMethodCallHandler(BinaryMessenger::instance().messenger(), "ruvo_common", nullptr);
  EXPECT_THROW(test::await(RuvoCommon::getPlatformVersion()), MissingImplementationError);
}

}  // namespace
}  // namespace lorvane

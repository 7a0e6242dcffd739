/*
 * Checks how PluginHelper turns raw platform replies into a region text or a screen size. A fake
 * platform is installed as the process-wide instance, each test sets its reply or makes it fail,
 * and then awaits the helper. The fixture puts a method channel implementation back afterwards, so
 * later tests do not meet the fake.
 */
#include "global/plugin_helper.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <vector>

#include "platform/method_channel.h"
#include "ruvo_common_method_channel.h"
#include "support/test_environment.h"

namespace lorvane {
namespace {

// Replies with canned values, or fails when asked to.
class CannedPlatform : public RuvoCommonPlatform {
 public:
  std::optional<std::string> region;
  EncodableValue screenSize;
  // Looked at on each call, and only by the region and screen size calls. The others answer the
  // same either way.
  bool fail = false;

  Task<std::optional<std::string>> getPlatformVersion() override { co_return std::nullopt; }
  Task<std::optional<std::string>> getSystemRegion() override {
    // The two calls throw different types, so a test can tell that each error arrives as it was
    // thrown.
    if (fail) throw MethodCallError("broken", "region failed", EncodableValue());
    co_return region;
  }
  Task<EncodableValue> getScreenSize() override {
    if (fail) throw MissingImplementationError("getScreenSize", "ruvo_common");
    co_return screenSize;
  }
  Task<void> showAbout() override { co_return; }
  Task<std::optional<bool>> openPrivacyAndSecurity(std::optional<std::string>) override { co_return true; }
};

class PluginHelperTest : public testing::Test {
 protected:
  void SetUp() override { RuvoCommonPlatform::setInstance(platform_); }
  void TearDown() override { RuvoCommonPlatform::setInstance(std::make_shared<MethodChannelRuvoCommon>()); }
  // Shared with the installed instance, so a test can change the replies after SetUp.
  std::shared_ptr<CannedPlatform> platform_ = std::make_shared<CannedPlatform>();
};

// An absent region and an empty one both end as "", so callers cannot tell them apart. Digits pass
// through unchanged, as in 419.
TEST_F(PluginHelperTest, RegionIsUpperCasedAndAbsentBecomesEmpty) {
  const std::vector<std::pair<std::optional<std::string>, std::string>> cases = {
      {std::nullopt, ""}, {"", ""}, {"us", "US"}, {"Cn", "CN"}, {"GB", "GB"}, {"419", "419"},
  };
  for (const auto& [reply, expected] : cases) {
    SCOPED_TRACE(reply.value_or("(null)"));
    platform_->region = reply;
    EXPECT_EQ(test::await(PluginHelper::getSystemRegion()), expected);
  }
}

// Takes encoded values instead of doubles, so that tests can also put text or null in a dimension.
EncodableValue sizeMap(EncodableValue width, EncodableValue height) {
  return EncodableValue(
      EncodableMap{{EncodableValue("width"), std::move(width)}, {EncodableValue("height"), std::move(height)}});
}

// Dimensions are found by key, so order and extra keys do not matter, and whole numbers are
// converted to doubles. Zero by zero is still a size, distinct from no size.
TEST_F(PluginHelperTest, OnlyAMapReplyGivesASize) {
  struct Case {
    const char* name;
    EncodableValue reply;
    std::optional<ScreenRect> size;
  };
  const std::vector<Case> cases = {
      {"floats", sizeMap(EncodableValue(1440.0), EncodableValue(900.5)), ScreenRect{1440.0, 900.5}},
      {"whole numbers", sizeMap(EncodableValue(std::int64_t{1920}), EncodableValue(std::int64_t{1080})),
       ScreenRect{1920, 1080}},
      {"zero by zero", sizeMap(EncodableValue(0.0), EncodableValue(0.0)), ScreenRect{0, 0}},
      {"height first, extra keys",
       EncodableValue(EncodableMap{{EncodableValue("height"), EncodableValue(800.0)},
                                   {EncodableValue("scale"), EncodableValue(2.0)},
                                   {EncodableValue("width"), EncodableValue(1280.0)}}),
       ScreenRect{1280, 800}},
      {"null", EncodableValue(), std::nullopt},
      {"list", EncodableValue(EncodableList{EncodableValue(1920.0), EncodableValue(1080.0)}), std::nullopt},
      {"text", EncodableValue("1920x1080"), std::nullopt},
      {"number", EncodableValue(1920.0), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    platform_->screenSize = c.reply;
    EXPECT_EQ(test::await(PluginHelper::getScreenSize()), c.size);
  }
}

// One bad dimension discards the whole size: a missing height, a text width and a null height each
// give nothing, not a half-filled rectangle and not an error.
TEST_F(PluginHelperTest, AMapWithoutNumericDimensionsGivesNoSize) {
  for (const EncodableValue& reply :
       {EncodableValue(EncodableMap{{EncodableValue("width"), EncodableValue(1.0)}}),
        sizeMap(EncodableValue("wide"), EncodableValue(1.0)), sizeMap(EncodableValue(1.0), EncodableValue())}) {
    platform_->screenSize = reply;
    EXPECT_EQ(test::await(PluginHelper::getScreenSize()), std::nullopt);
  }
}

// A failed call must not be mistaken for an absent reply, which would give "" or no size.
TEST_F(PluginHelperTest, FailedCallsReachTheCaller) {
  platform_->fail = true;
  EXPECT_THROW(test::await(PluginHelper::getSystemRegion()), MethodCallError);
  EXPECT_THROW(test::await(PluginHelper::getScreenSize()), MissingImplementationError);
}

}  // namespace
}  // namespace lorvane

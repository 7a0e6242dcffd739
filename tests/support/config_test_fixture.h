// A configuration started for real (support directory, config.ini, platform
// facts) over a stand-in of the native plug-in whose replies arrive on a
// later turn of the main loop, as they do over the channel.
#pragma once

#include <glib/gstdio.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "global/config.h"
#include "i18n/i18n.h"
#include "platform/main_loop.h"
#include "ruvo_common_platform_interface.h"
#include "support/test_environment.h"

namespace lorvane::test {

class FakeRuvoCommonPlatform : public RuvoCommonPlatform {
 public:
  std::optional<std::string> region = "US";
  EncodableValue screenSize = EncodableMap{{"width", 1440.0}, {"height", 900.0}};
  // When set, the region and screen-size calls fail with this text.
  std::optional<std::string> failure;

  Task<std::optional<std::string>> getPlatformVersion() override { co_return "Linux"; }
  Task<std::optional<std::string>> getSystemRegion() override {
    co_await nextIteration();
    if (failure) throw std::runtime_error(*failure);
    co_return region;
  }
  Task<EncodableValue> getScreenSize() override {
    co_await nextIteration();
    if (failure) throw std::runtime_error(*failure);
    co_return screenSize;
  }
  Task<void> showAbout() override { co_return; }
  Task<std::optional<bool>> openPrivacyAndSecurity(std::optional<std::string>) override { co_return true; }
};

class ConfigFixture : public testing::Test {
 protected:
  void SetUp() override {
    platform = std::make_shared<FakeRuvoCommonPlatform>();
    RuvoCommonPlatform::setInstance(platform);
    forgetEverything("en_US");
    // Every test starts without a support directory, also when several run
    // in one process.
    ASSERT_EQ(std::system(("rm -rf '" + supportDir() + "'").c_str()), 0);
  }

  static void forgetEverything(const std::string& systemLocale) {
    Config::resetForTesting();
    I18N::resetForTesting();
    I18N::overrideSystemLocaleForTesting(systemLocale);
  }

  // Starts the configuration afresh with config.ini holding `ini` (no file
  // for nullopt), the plug-in's region reply and the system locale given.
  void initWith(const std::optional<std::string>& ini, std::optional<std::string> region = "US",
                const std::string& systemLocale = "en_US") {
    forgetEverything(systemLocale);
    platform->region = std::move(region);
    if (ini) {
      writeFile(configPath(), *ini);
    } else {
      g_remove(configPath().c_str());
    }
    await(Config::init());
  }

  static std::string configPath() { return supportDir() + "/config.ini"; }

  std::shared_ptr<FakeRuvoCommonPlatform> platform;
};

}  // namespace lorvane::test

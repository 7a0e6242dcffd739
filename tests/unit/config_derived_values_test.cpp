// The values derived from config.ini and the platform facts, read after a
// real init. Hosts are those of the local build preset.
#include <sys/utsname.h>

#include <regex>

#include "generated/build_settings.h"
#include "support/config_test_fixture.h"

namespace lorvane::test {
namespace {

// Each base ends in "?", so a case only appends its query. The host depends on two choices,
// mainland or overseas and development or production, which gives these four.
const std::string kOverseas = "http://www.lorvane.localhost:47800/app/recents?";
const std::string kMainland = "http://cn.lorvane.localhost:47800/app/recents?";
const std::string kOverseasDev = "http://devwww.lorvane.localhost:47800/app/recents?";
const std::string kMainlandDev = "http://devcn.lorvane.localhost:47800/app/recents?";

// One start-up and the address it must lead to. The name becomes part of the test's name, so it
// has to be unique and made of letters and digits. A region of std::nullopt and one of "" are
// separate inputs, although both lead to the overseas host.
struct HomePageCase {
  const char* name;
  std::string ini;
  std::optional<std::string> region;  // the plug-in's reply
  std::string systemLocale;
  std::string expected;
};
// Names the case in test listings instead of dumping its bytes.
void PrintTo(const HomePageCase& c, std::ostream* out) { *out << c.name; }


class HomePageUrlTest : public ConfigFixture, public testing::WithParamInterface<HomePageCase> {};

// The address is read only after initWith, because it combines the file's entries with the region
// and system locale that start-up obtained.
TEST_P(HomePageUrlTest, IsBuiltFromRegionDevFlagAndAttribution) {
  const HomePageCase& c = GetParam();
  initWith(c.ini, c.region, c.systemLocale);
  EXPECT_EQ(Config::appHomePageUrl(), c.expected);
}

// The query has a fixed order: apptype with "-mac" added, lang, then appgaid and appvisitor, the
// last two only when they have a value. With AppType edu, GAID "g 1&x=2" and VisitorID v-9 it
// reads "apptype=edu-mac&lang=en&appgaid=g 1&x=2&appvisitor=v-9", so the "&" inside the value goes
// through unescaped. Only CN selects the mainland host, compared after upper-casing; TW, an empty
// region and no region go overseas. A value of 4096 bytes is kept, while 4097 bytes count as
// absent.
INSTANTIATE_TEST_SUITE_P(
    Cases, HomePageUrlTest,
    testing::Values(
        HomePageCase{"ProductionOverseasWithoutAnything", "", "US", "en_US", kOverseas + "apptype=saas-mac&lang=en"},
        HomePageCase{"NoRegionIsOverseas", "", std::nullopt, "en_US", kOverseas + "apptype=saas-mac&lang=en"},
        HomePageCase{"EmptyRegionIsOverseas", "", "", "en_US", kOverseas + "apptype=saas-mac&lang=en"},
        HomePageCase{"TaiwanIsOverseas", "", "TW", "en_US", kOverseas + "apptype=saas-mac&lang=en"},
        HomePageCase{"ChinaIsMainland", "", "CN", "en_US", kMainland + "apptype=saas-mac&lang=en"},
        HomePageCase{"RegionReplyIsUpperCasedFirst", "", "cn", "en_US", kMainland + "apptype=saas-mac&lang=en"},
        HomePageCase{"DevelopmentMainland", "[Main]\nEnv = DEV\n", "CN", "en_US",
                     kMainlandDev + "apptype=saas-mac&lang=en"},
        HomePageCase{"DevelopmentOverseas", "[Main]\nEnv = DEV\n", "US", "en_US",
                     kOverseasDev + "apptype=saas-mac&lang=en"},
        HomePageCase{"LowerCaseDevIsProduction", "[Main]\nEnv = dev\n", "US", "en_US",
                     kOverseas + "apptype=saas-mac&lang=en"},
        HomePageCase{"AttributionValuesAreAppendedUnencoded",
                     "[Main]\nAppType = edu\nGAID = g 1&x=2\nVisitorID = v-9\n", "US", "en_US",
                     kOverseas + "apptype=edu-mac&lang=en&appgaid=g 1&x=2&appvisitor=v-9"},
        HomePageCase{"EmptyGaidIsLeftOut", "[Main]\nGAID =\nVisitorID = v-9\n", "US", "en_US",
                     kOverseas + "apptype=saas-mac&lang=en&appvisitor=v-9"},
        HomePageCase{"EntriesOutsideMainDoNotCount", "GAID = top\n[Other]\nGAID = other\n", "US", "en_US",
                     kOverseas + "apptype=saas-mac&lang=en"},
        HomePageCase{"LanguageFollowsTheSystem", "", "JP", "ja_JP.UTF-8", kOverseas + "apptype=saas-mac&lang=ja"},
        HomePageCase{"ConfiguredLanguageWins", "[Main]\nLanguage = German\n", "JP", "ja_JP.UTF-8",
                     kOverseas + "apptype=saas-mac&lang=de"},
        HomePageCase{"ChineseTraditionalIsTw", "[Main]\nLanguage = ChineseTraditional\n", "TW", "zh_TW",
                     kOverseas + "apptype=saas-mac&lang=tw"},
        HomePageCase{"UnknownLanguageNameFollowsTheSystem", "[Main]\nLanguage = chinesesimplified\n", "US", "ja_JP",
                     kOverseas + "apptype=saas-mac&lang=ja"},
        // Values the engine could not load count as absent; the longest
        // usable one is kept whole.
        HomePageCase{"GaidNotUtf8IsLeftOut", "[Main]\nGAID = \xff\xfe\nVisitorID = v-9\n", "US", "en_US",
                     kOverseas + "apptype=saas-mac&lang=en&appvisitor=v-9"},
        HomePageCase{"VisitorWithNulIsLeftOut", "[Main]\nVisitorID = " + std::string("v\0w", 3) + "\n", "US", "en_US",
                     kOverseas + "apptype=saas-mac&lang=en"},
        HomePageCase{"AppTypeTooLongIsTheDefault", "[Main]\nAppType = " + std::string(4097, 'e') + "\n", "US",
                     "en_US", kOverseas + "apptype=saas-mac&lang=en"},
        HomePageCase{"GaidAtTheLengthLimitIsKept", "[Main]\nGAID = " + std::string(4096, 'g') + "\n", "US", "en_US",
                     kOverseas + "apptype=saas-mac&lang=en&appgaid=" + std::string(4096, 'g')},
        HomePageCase{"EnvNotUtf8IsProduction", "[Main]\nEnv = DEV\xff\n", "US", "en_US",
                     kOverseas + "apptype=saas-mac&lang=en"}),
    [](const auto& info) { return std::string(info.param.name); });

// Both choices show in the host name: mainland puts "cn" before "api", and development puts "dev"
// before that, giving "devcnapi" when both apply. "Env = Dev" leaves the production host in place.
TEST_F(ConfigFixture, ApiBaseUrlByRegionAndDevFlag) {
  const struct {
    const char* ini;
    const char* region;
    const char* expected;
  } cases[] = {
      {"", "US", "http://api.lorvane.localhost:47800"},
      {"", "CN", "http://cnapi.lorvane.localhost:47800"},
      {"[Main]\nEnv = DEV\n", "US", "http://devapi.lorvane.localhost:47800"},
      {"[Main]\nEnv = DEV\n", "CN", "http://devcnapi.lorvane.localhost:47800"},
      {"[Main]\nEnv = Dev\n", "CN", "http://cnapi.lorvane.localhost:47800"},
  };
  for (const auto& c : cases) {
    initWith(c.ini, c.region);
    EXPECT_EQ(Config::apiBaseUrl(), c.expected) << c.ini << " in " << c.region;
  }
}

// The comparison respects letter case, and the entry has to stand in [Main]: "Env = DEV" above the
// section header does not count. Blanks around "=" and a newline at the end of the file are
// optional.
TEST_F(ConfigFixture, DevFlagIsExactlyDEV) {
  const struct {
    const char* ini;
    bool dev;
  } cases[] = {
      {"[Main]\nEnv = DEV\n", true}, {"[Main]\nEnv=DEV", true},    {"[Main]\nEnv = dev\n", false},
      {"[Main]\nEnv = Dev\n", false}, {"[Main]\nEnv =\n", false},  {"Env = DEV\n[Main]\n", false},
      {"", false},
  };
  for (const auto& c : cases) {
    // Every case goes through a fresh start-up, so a flag left over from the case before would
    // make the next one fail.
    initWith(c.ini);
    EXPECT_EQ(Config::isDev(), c.dev) << c.ini;
  }
}

// The order of two steps matters here: an empty value is replaced by "saas" first, and blanks are
// trimmed afterwards. Trimming first would turn a value of three blanks into "saas" as well,
// instead of the "" expected below.
TEST_F(ConfigFixture, AppTypeDefaultsBeforeTrimming) {
  initWith("");
  EXPECT_EQ(Config::appType(), "saas");
  initWith("[Main]\nAppType =\n");
  EXPECT_EQ(Config::appType(), "saas");
  initWith("[Main]\nAppType =   edu   \n");
  EXPECT_EQ(Config::appType(), "edu");

  // Values stored by the program are kept as they are and trimmed when read;
  // blanks alone are not empty, so they do not become "saas".
  Config::setIniConfig("AppType", "  team \t");
  EXPECT_EQ(Config::appType(), "team");
  Config::setIniConfig("AppType", "   ");
  EXPECT_EQ(Config::appType(), "");
  // The suffix is added even to an empty type, hence "apptype=-mac".
  EXPECT_EQ(Config::appHomePageUrl(), kOverseas + "apptype=-mac&lang=en");
}

// The result has three states. Development mode gives true even against an explicit "false".
// Otherwise "true" and "false" are recognised whatever their letter case, and other texts such as
// "yes", "1" or an empty value give std::nullopt, the same as a missing entry.
TEST_F(ConfigFixture, WebviewInspectable) {
  const struct {
    const char* ini;
    std::optional<bool> expected;
  } cases[] = {
      {"", std::nullopt},
      {"[Main]\nWebviewInspectable = true\n", true},
      {"[Main]\nWebviewInspectable = TRUE\n", true},
      {"[Main]\nWebviewInspectable = False\n", false},
      {"[Main]\nWebviewInspectable = yes\n", std::nullopt},
      {"[Main]\nWebviewInspectable = 1\n", std::nullopt},
      {"[Main]\nWebviewInspectable =\n", std::nullopt},
      {"[Main]\nEnv = DEV\nWebviewInspectable = false\n", true},
      {"[Main]\nEnv = DEV\n", true},
  };
  for (const auto& c : cases) {
    initWith(c.ini);
    EXPECT_EQ(Config::webviewInspectable(), c.expected) << c.ini;
  }
}

TEST_F(ConfigFixture, PlatformFactsAndUserAgent) {
  initWith(std::nullopt);
  // The machine name is asked of the running kernel, so the expected user agent fits whichever
  // architecture runs the test.
  struct utsname names {};
  ASSERT_EQ(uname(&names), 0);

  EXPECT_EQ(Config::appName(), "Lorvane");
  EXPECT_EQ(Config::appVersion(), std::string(settings::kAppVersion));
  const std::string version = Config::systemVersion();
  // regex_match has to cover the whole text, so exactly three numbers are accepted; "12" or "12.0"
  // would fail.
  EXPECT_TRUE(std::regex_match(version, std::regex(R"(\d+\.\d+\.\d+)"))) << version;
  EXPECT_EQ(Config::webviewUserAgent(), "Mozilla/5.0 (Macintosh; " + std::string(names.machine) + " Mac OS X " +
                                            version + ") Lorvane/" + std::string(settings::kAppVersion));

  // The device id is the application's own id for the machine: 32
  // lowercase hexadecimal digits, or "" without a machine id.
  const std::string deviceId = Config::deviceId();
  EXPECT_TRUE(deviceId.empty() || std::regex_match(deviceId, std::regex("[0-9a-f]{32}"))) << deviceId;
  // The id may be empty only where the system has no machine id, so the stricter checks depend on
  // that file having content.
  if (exists("/etc/machine-id") && !readFile("/etc/machine-id").empty()) {
    EXPECT_EQ(deviceId.size(), 32u);
    // Searching the file for the device id also catches an id that is merely a copy or a cut-out
    // of the machine id.
    EXPECT_EQ(readFile("/etc/machine-id").find(deviceId), std::string::npos);
  }
}

// Both values come from the plug-in's replies at start-up. The region is stored in upper case, so
// "de" is read back as "DE".
TEST_F(ConfigFixture, ScreenSizeAndRegionFromThePlugin) {
  initWith(std::nullopt, "de");
  EXPECT_EQ(Config::screenSize(), (ScreenRect{1440, 900}));
  EXPECT_EQ(Config::regionCode(), "DE");

  // A reply that is not a map leaves the size absent and start-up goes on.
  platform->screenSize = EncodableValue(std::string("1440x900"));
  // The changed reply takes effect only through another start-up. A missing region reads as "",
  // whereas a missing size reads as std::nullopt.
  initWith(std::nullopt, std::nullopt);
  EXPECT_EQ(Config::screenSize(), std::nullopt);
  EXPECT_EQ(Config::regionCode(), "");
}

// Two codes are compared: the one Config uses for the service and the locale the interface
// translates with. They can differ, as the last case shows with "tw" against "en".
TEST_F(ConfigFixture, InitSynchronisesTheInterfaceLanguage) {
  // Without "Language" the two agree and the locale is left to the shell.
  initWith("", "JP", "ja_JP.UTF-8");
  // No locale is forced here, yet Config still derives "ja" from the system's "ja_JP.UTF-8".
  EXPECT_EQ(I18N::applicationLocale(), std::nullopt);
  EXPECT_EQ(Config::appLanguageCode(), "ja");

  initWith("[Main]\nLanguage = ChineseSimplified\n", "US", "en_US");
  EXPECT_EQ(Config::appLanguageCode(), "zh");
  // The service code is a plain "zh", while the interface locale also carries the script. The
  // translated text below proves that the locale is really in use and not just recorded.
  EXPECT_EQ(I18N::getCurrentLocale(), (Locale{"zh", "Hans"}));
  EXPECT_EQ(I18N::tr("Quit"), "退出");

  // "tw" is the service's code; the interface has no such locale and
  // falls back to English.
  initWith("[Main]\nLanguage = ChineseTraditional\n", "TW", "zh_Hant_TW");
  EXPECT_EQ(Config::appLanguageCode(), "tw");
  EXPECT_EQ(I18N::getCurrentLocale(), (Locale{"en", std::nullopt}));
  EXPECT_EQ(I18N::getCurrentLanguageCode(), "en");
}

}  // namespace
}  // namespace lorvane::test

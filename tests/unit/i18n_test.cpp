/*
 * Checks how a locale name becomes one of the supported locales and how a text is then looked up
 * in it. A POSIX name from the environment is first rewritten as language, script and country, and
 * parseLocale maps that, or a code set by the application, onto the supported locales, with
 * English for what it does not know. tr looks for the key in the application locale, then in the
 * fallback locale, and returns the key itself when neither has it; %1 is replaced by the argument.
 * This state is static, so the fixture resets it around each test.
 */
#include "i18n/i18n.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lorvane {
namespace {

// The second field of a Locale holds the script here. The tables below expect Chinese from
// parseLocale with a script in every case, so there is no constant for plain zh.
const Locale kEn{"en", std::nullopt};
const Locale kZhHans{"zh", "Hans"};
const Locale kZhHant{"zh", "Hant"};

class I18NTest : public testing::Test {
 protected:
  // This reset drops what an earlier suite in the same process may have left; the one in TearDown
  // drops what the test itself set.
  void SetUp() override { I18N::resetForTesting(); }
  void TearDown() override { I18N::resetForTesting(); }

  // As the shell holds it: the locale and the fallback locale alike.
  static void useLocale(std::optional<Locale> locale) {
    // With both set alike, a text the locale lacks is not answered from another language: German
    // has no "Show", so tr gives the key and not the English "Show Lorvane".
    I18N::setApplicationLocale(locale);
    I18N::setFallbackLocale(locale);
  }
};

// The country is dropped (pt_BR gives pt) except for Chinese, where it picks the script: CN gives
// Hans and TW gives Hant. A script in the text decides before the country, so zh_Hant_HK is Hant
// while zh_HK, with a country that picks none, becomes English. Underscore and hyphen count alike,
// and anything unknown or malformed ends as English instead of an error.
TEST_F(I18NTest, ParseLocaleMapsAnyTextOntoASupportedLocale) {
  const struct {
    const char* text;
    Locale expected;
  } cases[] = {
      {"en_US", kEn},          {"en-GB", kEn},         {"en", kEn},           {"pt_BR", {"pt", std::nullopt}},
      {"ja", {"ja", std::nullopt}}, {"de_AT", {"de", std::nullopt}},
      {"zh", kZhHans},         {"zh_CN", kZhHans},     {"zh-CN", kZhHans},    {"zh_Hans_CN", kZhHans},
      {"zh_Hans", kZhHans},    {"zh_TW", kZhHant},     {"zh-TW", kZhHant},    {"zh_Hant_HK", kZhHant},
      {"zh_Hant", kZhHant},    {"zh-Hant-TW", kZhHant},
      {"zh_HK", kEn},          {"zh_SG", kEn},         {"zh_Hans_SG_x", kZhHans},
      {"tw", kEn},             {"da", kEn},            {"", kEn},             {"_", kEn},
      {"C", kEn},              {"zh_", kEn},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(I18N::parseLocale(text), expected) << "\"" << text << "\" gave " << I18N::parseLocale(text).toString();
  }
}

// The encoding after the dot is dropped. A modifier after @ is kept if it names a script (latin
// becomes Latn) and dropped otherwise (euro). Letter case is normalised, so zh_hant_tw.utf8 gives
// zh_Hant_TW. C, POSIX and the empty name stand for English. Whether a locale is supported is not
// decided here: zh_HK stays zh_HK, and parseLocale later turns it into English.
TEST_F(I18NTest, PosixLocaleNamesGiveLanguageScriptCountry) {
  const struct {
    const char* posix;
    const char* expected;
  } cases[] = {
      {"zh_TW.UTF-8", "zh_TW"},      {"zh_TW.UTF-8@Hant", "zh_Hant_TW"}, {"zh_Hant_TW", "zh_Hant_TW"},
      {"zh_hant_tw.utf8", "zh_Hant_TW"}, {"zh_HK.UTF-8", "zh_HK"},      {"en_US.UTF-8", "en_US"},
      {"ja_JP.eucJP", "ja_JP"},      {"de_DE@euro", "de_DE"},            {"sr_RS@latin", "sr_Latn_RS"},
      {"es_419.UTF-8", "es_419"},    {"pt", "pt"},                       {"C", "en"},
      {"C.UTF-8", "en"},             {"POSIX", "en"},                    {"", "en"},
  };
  for (const auto& [posix, expected] : cases) {
    EXPECT_EQ(I18N::localeTextOfPosixLocale(posix), expected) << posix;
  }
}

// Restores the locale variables when a test has changed them.
class SavedLocaleEnvironment {
 public:
  // Must be constructed before the first change to the variables, since it records the values it
  // finds at that moment.
  SavedLocaleEnvironment() {
    for (const char* name : kNames) {
      const char* value = g_getenv(name);
      // The value is copied because the pointer from g_getenv may not outlive the next g_setenv.
      // nullopt records that the variable was unset, which is different from set but empty.
      saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
    }
  }
  // As a destructor this also runs when the test is left early by an exception, so later tests do
  // not inherit the changed variables.
  ~SavedLocaleEnvironment() {
    for (const auto& [name, value] : saved_) {
      if (value) {
        g_setenv(name, value->c_str(), TRUE);
      } else {
        // A variable that did not exist is removed again; setting it to an empty text would leave
        // it visible in the environment.
        g_unsetenv(name);
      }
    }
  }

 private:
  static constexpr const char* kNames[] = {"LC_ALL", "LC_MESSAGES", "LANG"};
  // The names can be kept as bare pointers because they point to string literals, which live as
  // long as the program.
  std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

TEST_F(I18NTest, SystemLocaleComesFromLcAllThenLcMessagesThenLang) {
  // Stays in scope to the end of the test, so the variables are put back after the last check.
  SavedLocaleEnvironment saved;
  // Each variable names a different language, so the result tells which one was read. LC_ALL is
  // set last here, but it wins by its rank, not by the order of the calls.
  g_setenv("LANG", "de_DE.UTF-8", TRUE);
  g_setenv("LC_MESSAGES", "ja_JP.UTF-8", TRUE);
  g_setenv("LC_ALL", "zh_TW.UTF-8@Hant", TRUE);
  EXPECT_EQ(I18N::systemLocaleText(), "zh_Hant_TW");
  g_setenv("LC_ALL", "", TRUE);  // set but empty counts as unset
  EXPECT_EQ(I18N::systemLocaleText(), "ja_JP");
  g_unsetenv("LC_MESSAGES");
  EXPECT_EQ(I18N::systemLocaleText(), "de_DE");
  g_unsetenv("LANG");
  g_unsetenv("LC_ALL");
  // With none of the three left, the answer is the same as for the C locale.
  EXPECT_EQ(I18N::systemLocaleText(), "en");
}

TEST_F(I18NTest, CurrentLocaleFromTheSystem) {
  const struct {
    const char* system;
    Locale locale;
    const char* languageCode;
  } cases[] = {
      {"zh_Hant_TW", kZhHant, "zh"}, {"zh_TW", kZhHant, "zh"}, {"zh_HK", kEn, "en"},   {"zh_Hans_CN", kZhHans, "zh"},
      {"ja_JP", {"ja", std::nullopt}, "ja"}, {"fr_CA", {"fr", std::nullopt}, "fr"}, {"sv_SE", kEn, "en"},
  };
  for (const auto& [system, locale, languageCode] : cases) {
    // The reset in SetUp has left no application locale, and that is what lets the system's text
    // through; the next test shows that an application locale would win.
    I18N::overrideSystemLocaleForTesting(system);
    EXPECT_EQ(I18N::getCurrentLocale(), locale) << system;
    // The language code leaves out the script, so both kinds of Chinese give zh. For sv_SE it is
    // en, the language of the locale in use and not the one the system asked for.
    EXPECT_EQ(I18N::getCurrentLanguageCode(), languageCode) << system;
  }
}

TEST_F(I18NTest, ApplicationLocaleWinsOverTheSystem) {
  I18N::overrideSystemLocaleForTesting("ja_JP");
  I18N::updateLocale("zh-TW");
  EXPECT_EQ(I18N::applicationLocale(), kZhHant);
  EXPECT_EQ(I18N::getCurrentLocale(), kZhHant);
  // An unsupported code still becomes the application's locale, as English.
  I18N::updateLocale("tw");
  // An unsupported code does not hand the choice back to the system: the system says Japanese
  // here, yet the result is English.
  EXPECT_EQ(I18N::applicationLocale(), kEn);
  EXPECT_EQ(I18N::getCurrentLanguageCode(), "en");
}

TEST_F(I18NTest, LocaleChangesReachListenersOnce) {
  std::vector<std::string> heard;
  // A reference to the observable value inside the shared state, the same one updateLocale
  // changes, so the listener hears those calls.
  auto& locale = I18N::localeState().locale;
  const auto id = locale.listen([&](const std::optional<Locale>& value) {
    heard.push_back(value ? value->toString() : "none");
  });
  I18N::updateLocale("ja");
  I18N::updateLocale("ja_JP");  // the same locale: no change
  I18N::updateLocale("zh");
  // The callback holds a reference to the local vector, while the state it is registered with is
  // static, so it has to be removed before the test returns.
  locale.unlisten(id);
  I18N::updateLocale("de");
  // updateLocale parses before it compares: ja_JP becomes ja, which is already set, so nothing is
  // reported, and zh is heard as zh_Hans. The first entry is ja, so listening alone reported
  // nothing, and de came after unlisten.
  EXPECT_EQ(heard, (std::vector<std::string>{"ja", "zh_Hans"}));
}

TEST_F(I18NTest, TranslatesPerLocale) {
  // Used as a key that the Japanese table lacks and the Simplified Chinese one has, so the same
  // text shows both a miss and a hit.
  const std::string microphone = "You need to allow microphone permission to use this feature.";
  const struct {
    std::optional<Locale> locale;
    std::string key;
    std::string expected;
  } cases[] = {
      {kEn, "Show", "Show Lorvane"},
      {kEn, "Clear cache", "Clear cache"},
      {Locale{"ja", std::nullopt}, "Show", "Lorvaneを表示"},
      {Locale{"ja", std::nullopt}, "Are you sure you want to clear the cache?",
       "キャッシュをクリアしますか？"},
      {Locale{"ja", std::nullopt}, microphone, microphone},
      {Locale{"ja", std::nullopt}, "LocaleDisplayName", "日本語"},
      {kZhHans, "Show", "显示"},
      {kZhHans, microphone, "您需要允许麦克风权限才能使用此功能。"},
      {kZhHans, "The application will close, requiring a manual restart.",
       "应用程序将关闭，需要手动重新启动。"},
      {Locale{"de", std::nullopt}, "Clear cache", "Clear cache"},
      {Locale{"de", std::nullopt}, "Show", "Show"},
      {Locale{"de", std::nullopt}, "LocaleEnglishName", "German"},
      {kZhHant, "Quit", "Quit"},
      {kZhHant, "LocaleDisplayName", "繁體中文"},
      // The group "zh" stands for its last locale, zh_Hant.
      {Locale{"zh", std::nullopt}, "LocaleDisplayName", "繁體中文"},
      {Locale{"zh", "CN"}, "Show", "Show"},
      {std::nullopt, "Show", "Show"},
      {std::nullopt, "LocaleDisplayName", "LocaleDisplayName"},
  };
  for (const auto& c : cases) {
    // Sets the locale without going through parseLocale, which makes it possible to try forms such
    // as zh with CN. That one finds no group and does not fall back to zh, so tr returns the key.
    useLocale(c.locale);
    EXPECT_EQ(I18N::tr(c.key), c.expected) << (c.locale ? c.locale->toString() : "no locale") << ": " << c.key;
  }
  for (const auto& info : I18N::supportedLocales()) {
    useLocale(I18N::parseLocale(info.code));
    // A key without a translation in any supported locale, so each of them must give it back
    // unchanged.
    EXPECT_EQ(I18N::tr("Version"), "Version") << info.code;
  }
}

TEST_F(I18NTest, ThePlatformsOwnTextsAreTranslatedWholeWithTheirArgument) {
  // No locale is set yet, so the text is the key itself, and the argument is still filled in.
  EXPECT_EQ(I18N::tr("%1 wants to use your microphone.", "www.lorvane.com"),
            "www.lorvane.com wants to use your microphone.");
  useLocale(Locale{"ja", std::nullopt});
  EXPECT_EQ(I18N::tr("%1 wants to use your microphone.", "www.lorvane.com"),
            "www.lorvane.com がマイクの使用を求めています。");
  EXPECT_EQ(I18N::tr("%1 could not start", "Lorvane"), "Lorvane を起動できませんでした");
  useLocale(kZhHans);
  EXPECT_EQ(I18N::tr("This page could not be loaded"), "无法加载此页面");
  // The argument is put in as it is, never read as a further placeholder.
  EXPECT_EQ(I18N::tr("%1 wants to show notifications.", "%1"), "%1 想要显示通知。");
  // This text holds %1 twice and both places are filled. Reading the inserted text again would
  // find the %1 inside "%1x" and replace it once more.
  EXPECT_EQ(I18N::tr("%1 could not open your system's microphone settings. Open your system's settings, look for the "
                     "sound or privacy settings, and allow %1 to use the microphone.",
                     "%1x"),
            "%1x 无法打开系统的麦克风设置。请打开系统设置，在声音或隐私设置中允许 %1x 使用麦克风。");

  // A text added to this list needs both a Japanese and a Simplified Chinese translation, or the
  // loop below fails and names the locale and the key.
  for (const char* key : {"%1 wants to use your microphone.", "%1 wants to use your camera.",
                          "%1 wants to use your microphone and camera.", "%1 wants to know your location.",
                          "%1 wants to show notifications.", "%1 wants to read the clipboard.",
                          "%1 wants to use a device.", "This page", "Allow", "Deny", "This page could not be loaded",
                          "This page stopped working", "The page was reloaded once and stopped working again.",
                          "Reload", "You are offline",
                          "%1 will load this page again by itself as soon as the network is back.",
                          "The service did not answer", "%1 will try again in a moment.",
                          "%1 could not start", "Allow the microphone in your system settings",
                          "%1 could not open your system's microphone settings. Open your system's settings, look "
                          "for the sound or privacy settings, and allow %1 to use the microphone.",
                          "%1 is starting", "Loading", "The export was not saved",
                          "%1 is not in the folder you chose. Check that the folder is still there and has room, "
                          "then export again.",
                          "You are offline. This is the copy of this page saved on %1; the live page replaces it "
                          "by itself when the network is back.",
                          "Nothing new is being kept for offline use: the disk is full.",
                          "Nothing new is being kept for offline use: the disk cannot be written."}) {
    for (const auto& locale : {Locale{"ja", std::nullopt}, kZhHans}) {
      useLocale(locale);
      // Called without an argument, so %1 stays in the result and can be compared with the key.
      const std::string text = I18N::tr(key);
      EXPECT_NE(text, key) << locale.toString() << " lacks " << key;
      // Compares two yes-or-no answers: "%1 is starting" must keep its placeholder in translation,
      // and "Loading" must not gain one. How often it occurs is not compared.
      EXPECT_EQ(text.find("%1") != std::string::npos, std::string(key).find("%1") != std::string::npos)
          << locale.toString() << ": " << text;
    }
  }
}

TEST_F(I18NTest, FallbackLocaleAnswersWhatTheLocaleLacks) {
  // German has its own LocaleDisplayName, so the fallback is not asked for it, but it lacks
  // "Show", which English then answers with "Show Lorvane".
  I18N::setApplicationLocale(Locale{"de", std::nullopt});
  I18N::setFallbackLocale(kEn);
  EXPECT_EQ(I18N::tr("Show"), "Show Lorvane");
  EXPECT_EQ(I18N::tr("LocaleDisplayName"), "Deutsch");

  I18N::setApplicationLocale(Locale{"ja", std::nullopt});
  I18N::setFallbackLocale(kZhHans);
  EXPECT_EQ(I18N::tr("You need to allow microphone permission to use this feature."),
            "您需要允许麦克风权限才能使用此功能。");

  // Without a locale nothing is looked up, whatever the fallback.
  I18N::setApplicationLocale(std::nullopt);
  // The fallback is still Simplified Chinese, which does have a text for "Show", yet the key comes
  // back.
  EXPECT_EQ(I18N::tr("Show"), "Show");
}

TEST_F(I18NTest, SupportedLocalesInTableOrder) {
  std::vector<std::string> rows;
  for (const auto& info : I18N::supportedLocales()) {
    rows.push_back(info.code + " " + info.displayName + " " + info.englishName);
  }
  // Compares order as well as content, so a new locale has to be entered here at its place in the
  // table.
  EXPECT_EQ(rows, (std::vector<std::string>{
                      "de Deutsch German", "en English English", "es Español Spanish", "fr Français French",
                      "it Italiano Italian", "ja 日本語 Japanese", "ko 한국어 Korean", "pt Português Portuguese",
                      "zh_Hans 简体中文 Simplified Chinese", "zh_Hant 繁體中文 Traditional Chinese"}));
  // Every supported code parses to itself, which is how the shell lists them.
  for (const auto& info : I18N::supportedLocales()) EXPECT_EQ(I18N::parseLocale(info.code).toString(), info.code);
}

// A name must match in letter case and without stray spaces; otherwise there is no code at all,
// not an English default as in parseLocale. The map reaches beyond the supported locales: Arabic
// gives ar, which the table above does not contain.
TEST_F(I18NTest, LanguageNamesAreExact) {
  EXPECT_EQ(I18N::languageCodeForName("ChineseTraditional"), "tw");
  EXPECT_EQ(I18N::languageCodeForName("ChineseSimplified"), "zh");
  EXPECT_EQ(I18N::languageCodeForName("PortugueseBrazil"), "pt");
  EXPECT_EQ(I18N::languageCodeForName("Arabic"), "ar");
  EXPECT_EQ(I18N::languageCodeForName("english"), std::nullopt);
  EXPECT_EQ(I18N::languageCodeForName(" English"), std::nullopt);
  EXPECT_EQ(I18N::languageCodeForName(""), std::nullopt);
  // The number of entries is fixed here, so adding or removing a language name means changing it
  // too.
  EXPECT_EQ(I18N::windowsIniLanguageMap().size(), 23u);
}

TEST_F(I18NTest, TextsOfALocaleFollowTheTableOrder) {
  std::vector<std::string> keys;
  for (const auto& [code, entries] : I18N::translations()) {
    // Entries are grouped by locale code; Japanese serves as the sample, and the other groups are
    // passed over.
    if (code != "ja") continue;
    for (const auto& entry : entries) keys.push_back(entry.first);
  }
  // Fails on a missing, extra or moved key alike. The microphone permission text is not in this
  // list, which is why tr returns it untranslated for Japanese in the tests above.
  EXPECT_EQ(keys, (std::vector<std::string>{"LocaleDisplayName", "LocaleEnglishName", "Clear cache",
                                            "Are you sure you want to clear the cache?",
                                            "The application will close, requiring a manual restart.", "Clear",
                                            "Cancel", "Quit", "Show", "About", "OK",
                                            // this platform's own texts
                                            "%1 wants to use your microphone.", "%1 wants to use your camera.",
                                            "%1 wants to use your microphone and camera.",
                                            "%1 wants to know your location.", "%1 wants to show notifications.",
                                            "%1 wants to read the clipboard.", "%1 wants to use a device.",
                                            "This page", "Allow", "Deny", "This page could not be loaded",
                                            "This page stopped working",
                                            "The page was reloaded once and stopped working again.", "Reload",
                                            "You are offline",
                                            "%1 will load this page again by itself as soon as the network is back.",
                                            "The service did not answer", "%1 will try again in a moment.",
                                            "%1 could not start", "Allow the microphone in your system settings",
                                            "%1 could not open your system's microphone settings. Open your "
                                            "system's settings, look for the sound or privacy settings, and allow "
                                            "%1 to use the microphone.",
                                            "%1 is starting", "Loading",
                                            // the bar above a page outside the service
                                            "You are on %1", "Back to %1",
                                            // a streamed export that failed
                                            "The export was not saved",
                                            "%1 is not in the folder you chose. Check that the folder is still "
                                            "there and has room, then export again.",
                                            // the bar above a kept copy, and the stores that cannot write
                                            "You are offline. This is the copy of this page saved on %1; the live "
                                            "page replaces it by itself when the network is back.",
                                            "Nothing new is being kept for offline use: the disk is full.",
                                            "Nothing new is being kept for offline use: the disk cannot be written."}));
}

}  // namespace
}  // namespace lorvane

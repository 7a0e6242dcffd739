// The constant tables of the interface language: the native texts per
// locale and the language names that config.ini's "Language" accepts.
#include "i18n/i18n.h"

namespace lorvane {

const std::vector<std::pair<std::string, I18N::Entries>>& I18N::translations() {
  // Keys are the English source texts; each locale starts with its two
  // descriptive entries. Locales without translated texts fall back to the
  // key itself in tr.
  static const std::vector<std::pair<std::string, Entries>> table{
      {"de", {{"LocaleDisplayName", "Deutsch"}, {"LocaleEnglishName", "German"}}},
      {"en",
       {
           {"LocaleDisplayName", "English"},
           {"LocaleEnglishName", "English"},
           {"Clear cache", "Clear cache"},
           {"Are you sure you want to clear the cache?", "Are you sure you want to clear the cache?"},
           {"The application will close, requiring a manual restart.",
            "The application will close, requiring a manual restart."},
           {"Clear", "Clear"},
           {"Cancel", "Cancel"},
           {"Quit", "Quit"},
           {"Show", "Show Lorvane"},
           {"About", "About"},
           {"OK", "OK"},
           {"You need to allow microphone permission to use this feature.",
            "You need to allow microphone permission to use this feature."},
       }},
      {"es", {{"LocaleDisplayName", "Español"}, {"LocaleEnglishName", "Spanish"}}},
      {"fr", {{"LocaleDisplayName", "Français"}, {"LocaleEnglishName", "French"}}},
      {"it", {{"LocaleDisplayName", "Italiano"}, {"LocaleEnglishName", "Italian"}}},
      {"ja",
       {
           {"LocaleDisplayName", "日本語"},
           {"LocaleEnglishName", "Japanese"},
           {"Clear cache", "キャッシュをクリア"},
           {"Are you sure you want to clear the cache?", "キャッシュをクリアしますか？"},
           {"The application will close, requiring a manual restart.",
            "アプリケーションが終了し、手動で再起動が必要です。"},
           {"Clear", "クリア"},
           {"Cancel", "キャンセル"},
           {"Quit", "終了"},
           {"Show", "Lorvaneを表示"},
           {"About", "情報"},
           {"OK", "OK"},
       }},
      {"ko", {{"LocaleDisplayName", "한국어"}, {"LocaleEnglishName", "Korean"}}},
      {"pt", {{"LocaleDisplayName", "Português"}, {"LocaleEnglishName", "Portuguese"}}},
      {"zh_Hans",
       {
           {"LocaleDisplayName", "简体中文"},
           {"LocaleEnglishName", "Simplified Chinese"},
           {"Clear cache", "清除缓存"},
           {"Are you sure you want to clear the cache?", "您确定要清除缓存吗？"},
           {"The application will close, requiring a manual restart.", "应用程序将关闭，需要手动重新启动。"},
           {"Clear", "清除"},
           {"Cancel", "取消"},
           {"Quit", "退出"},
           {"Show", "显示"},
           {"About", "关于"},
           {"OK", "确定"},
           {"You need to allow microphone permission to use this feature.", "您需要允许麦克风权限才能使用此功能。"},
       }},
      {"zh_Hant", {{"LocaleDisplayName", "繁體中文"}, {"LocaleEnglishName", "Traditional Chinese"}}},
  };
  return table;
}

const std::vector<std::pair<std::string, std::string>>& I18N::windowsIniLanguageMap() {
  // Several codes have no locale of their own, and "ChineseTraditional" is
  // "tw": these are the codes the service expects, not interface locales.
  static const std::vector<std::pair<std::string, std::string>> table{
      {"English", "en"},    {"French", "fr"},           {"German", "de"},
      {"Italian", "it"},    {"Spanish", "es"},          {"PortugueseBrazil", "pt"},
      {"Portuguese", "pt"}, {"Japanese", "ja"},         {"Danish", "da"},
      {"ChineseSimplified", "zh"}, {"ChineseTraditional", "tw"}, {"Czech", "cs"},
      {"Finnish", "fi"},    {"Greek", "el"},            {"Hungarian", "hu"},
      {"Norwegian", "no"},  {"Polish", "pl"},           {"Swedish", "sv"},
      {"Turkish", "tr"},    {"Slovenian", "sl"},        {"Dutch", "nl"},
      {"Korean", "ko"},     {"Arabic", "ar"},
  };
  return table;
}

}  // namespace lorvane

// The constant tables of the interface language: the native texts per
// locale and the language names that config.ini's "Language" accepts.
#include "i18n/i18n.h"

namespace lorvane {

// Built on the first call and kept until the program ends, which lets lookUp return pointers to
// its texts. Row order matters: supportedLocales lists the locales in this order, and
// groupEntriesOf takes the last row of a language, so moving zh_Hans below zh_Hant would change
// what the group "zh" stands for. The codes must also have the form parseLocale produces. It cuts
// everything but Chinese to the bare language, so a row named "pt_BR" would never be chosen by it.
// Within a locale the scan stops at the first match, so a repeated key has no effect.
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
           // Texts of this platform's own: the permission question, the page shown
           // in place of one that failed, the start-up failure.
           {"%1 wants to use your microphone.", "%1 wants to use your microphone."},
           {"%1 wants to use your camera.", "%1 wants to use your camera."},
           {"%1 wants to use your microphone and camera.", "%1 wants to use your microphone and camera."},
           {"%1 wants to know your location.", "%1 wants to know your location."},
           {"%1 wants to show notifications.", "%1 wants to show notifications."},
           {"%1 wants to read the clipboard.", "%1 wants to read the clipboard."},
           {"%1 wants to use a device.", "%1 wants to use a device."},
           {"This page", "This page"},
           {"Allow", "Allow"},
           {"Deny", "Deny"},
           {"This page could not be loaded", "This page could not be loaded"},
           {"This page stopped working", "This page stopped working"},
           {"The page was reloaded once and stopped working again.", "The page was reloaded once and stopped working again."},
           {"Reload", "Reload"},
           {"%1 could not start", "%1 could not start"},
           {"Allow the microphone in your system settings",
            "Allow the microphone in your system settings"},
           {"%1 could not open your system's microphone settings. Open your system's settings, look for the sound or privacy settings, and allow %1 to use the microphone.",
            "%1 could not open your system's microphone settings. Open your system's settings, look for the sound or privacy settings, and allow %1 to use the microphone."},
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
           {"%1 wants to use your microphone.", "%1 がマイクの使用を求めています。"},
           {"%1 wants to use your camera.", "%1 がカメラの使用を求めています。"},
           {"%1 wants to use your microphone and camera.", "%1 がマイクとカメラの使用を求めています。"},
           {"%1 wants to know your location.", "%1 が位置情報へのアクセスを求めています。"},
           {"%1 wants to show notifications.", "%1 が通知の表示を求めています。"},
           {"%1 wants to read the clipboard.", "%1 がクリップボードの読み取りを求めています。"},
           {"%1 wants to use a device.", "%1 がデバイスの使用を求めています。"},
           {"This page", "このページ"},
           {"Allow", "許可"},
           {"Deny", "拒否"},
           {"This page could not be loaded", "このページを読み込めませんでした"},
           {"This page stopped working", "このページは動作を停止しました"},
           {"The page was reloaded once and stopped working again.", "ページを一度再読み込みしましたが、再び動作を停止しました。"},
           {"Reload", "再読み込み"},
           {"%1 could not start", "%1 を起動できませんでした"},
           {"Allow the microphone in your system settings",
            "システム設定でマイクを許可してください"},
           {"%1 could not open your system's microphone settings. Open your system's settings, look for the sound or privacy settings, and allow %1 to use the microphone.",
            "%1 はシステムのマイク設定を開けませんでした。システムの設定を開き、サウンドまたはプライバシーの設定で %1 のマイク使用を許可してください。"},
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
           {"%1 wants to use your microphone.", "%1 想要使用您的麦克风。"},
           {"%1 wants to use your camera.", "%1 想要使用您的摄像头。"},
           {"%1 wants to use your microphone and camera.", "%1 想要使用您的麦克风和摄像头。"},
           {"%1 wants to know your location.", "%1 想要获取您的位置。"},
           {"%1 wants to show notifications.", "%1 想要显示通知。"},
           {"%1 wants to read the clipboard.", "%1 想要读取剪贴板。"},
           {"%1 wants to use a device.", "%1 想要使用设备。"},
           {"This page", "此页面"},
           {"Allow", "允许"},
           {"Deny", "拒绝"},
           {"This page could not be loaded", "无法加载此页面"},
           {"This page stopped working", "此页面已停止响应"},
           {"The page was reloaded once and stopped working again.", "页面已重新加载一次，但再次停止响应。"},
           {"Reload", "重新加载"},
           {"%1 could not start", "%1 无法启动"},
           {"Allow the microphone in your system settings",
            "请在系统设置中允许使用麦克风"},
           {"%1 could not open your system's microphone settings. Open your system's settings, look for the sound or privacy settings, and allow %1 to use the microphone.",
            "%1 无法打开系统的麦克风设置。请打开系统设置，在声音或隐私设置中允许 %1 使用麦克风。"},
       }},
      {"zh_Hant", {{"LocaleDisplayName", "繁體中文"}, {"LocaleEnglishName", "Traditional Chinese"}}},
  };
  // A key here must equal the string given to tr character for character, since textIn compares
  // whole strings. With the locale "de", tr("Cancel") finds only the two descriptive entries, then
  // asks the fallback locale if one is set, and otherwise returns "Cancel". The key "Show" differs
  // from its English text: "de" with the fallback "en" gives "Show Lorvane", without a fallback
  // just "Show". A translation must keep the "%1" of its key, though it may move it; the text
  // about the microphone settings has it twice, and tr fills in both.
  return table;
}

// languageCodeForName scans these pairs and compares names exactly, so "German" gives "de" and
// "german" gives nothing. The way back is not unique, because "Portuguese" and "PortugueseBrazil"
// both give "pt". Passing a code on to parseLocale can change its meaning: "zh" becomes zh_Hans,
// but "tw" and "da" match no supported locale and end as English. Keep these codes apart from the
// locale codes of translations, even where the two look alike, as with "de" or "fr".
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
  // The reference stays valid for the whole run, as the table is a static built on first use.
  // Names are unique here, so the order of the pairs does not affect a lookup; if a name were
  // repeated, the first pair would win. A new language needs only a pair here to be accepted by
  // languageCodeForName, while its interface texts need a row in translations as well.
  return table;
}

}  // namespace lorvane

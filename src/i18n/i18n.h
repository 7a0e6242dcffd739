// The interface language: the supported locales and their native texts, the
// rules that map any locale text onto them, and the translation lookup.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/observable.h"

namespace lorvane {

struct Locale {
  std::string languageCode;
  std::optional<std::string> countryCode;  // carries the script for Chinese
  // language, then "_" and the country when present.
  std::string toString() const;
  friend bool operator==(const Locale&, const Locale&) = default;
};

// The shell's locale state. Views that show translated texts listen to
// `locale` and rebuild when it changes.
struct LocaleState {
  Observable<std::optional<Locale>> locale;
  // Where tr looks when the locale itself has no text for a key.
  Observable<std::optional<Locale>> fallbackLocale;
};

struct I18NLocaleInfo {
  std::string code;
  std::string displayName;
  std::string englishName;
};

class I18N {
 public:
  // Locale code -> ordered (key, text) entries, in table order.
  using Entries = std::vector<std::pair<std::string, std::string>>;
  static const std::vector<std::pair<std::string, Entries>>& translations();

  static const std::vector<I18NLocaleInfo>& supportedLocales();
  static const std::vector<std::pair<std::string, std::string>>& windowsIniLanguageMap();
  // The language code for a name of windowsIniLanguageMap, exact match.
  static std::optional<std::string> languageCodeForName(const std::string& name);

  static Locale parseLocale(std::string text);
  static Locale getCurrentLocale();
  static std::string getCurrentLanguageCode();
  static void updateLocale(const std::string& code);
  static std::string tr(const std::string& key);
  // The translated text with each "%1" replaced by `argument` (which is not
  // translated), so a sentence is translated whole.
  static std::string tr(const std::string& key, const std::string& argument);

  // The application's current locale, as the shell holds it (absent until
  // the shell starts or updateLocale runs).
  static std::optional<Locale> applicationLocale();
  static void setApplicationLocale(std::optional<Locale> locale);
  static std::optional<Locale> fallbackLocale();
  static void setFallbackLocale(std::optional<Locale> locale);
  static LocaleState& localeState();

  // The operating system's preferred locale, language_script_country: the
  // first of LC_ALL, LC_MESSAGES and LANG that is set, as the C library
  // would choose it for messages. "en" for the C and POSIX locales.
  static std::string systemLocaleText();
  // The language_script_country form of one POSIX locale name such as
  // "zh_TW.UTF-8" or "sr_RS@Latn".
  static std::string localeTextOfPosixLocale(const std::string& posixLocale);
  // Test seam: replaces the system locale text (nullopt restores it).
  static void overrideSystemLocaleForTesting(std::optional<std::string> text);
  // Test seam: no application or fallback locale, the real system locale.
  static void resetForTesting();
};

}  // namespace lorvane

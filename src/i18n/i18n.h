// The interface language: the supported locales and their native texts, the
// rules that map any locale text onto them, and the translation lookup.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace lorvane {

struct Locale {
  std::string languageCode;
  std::optional<std::string> countryCode;  // carries the script for Chinese
  // language, then "_" and the country when present.
  std::string toString() const;
  friend bool operator==(const Locale&, const Locale&) = default;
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

  // The application's current locale, as the shell holds it (absent until
  // the shell starts or updateLocale runs).
  static std::optional<Locale> applicationLocale();
  static void setApplicationLocale(std::optional<Locale> locale);
  // The operating system's preferred locale, language_script_country.
  static std::string systemLocaleText();
  // Test seam: replaces the system locale text (nullopt restores it).
  static void overrideSystemLocaleForTesting(std::optional<std::string> text);
};

}  // namespace lorvane

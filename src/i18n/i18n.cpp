/*
 * Turns free-form locale text into one of the table's locales and finds the texts for it.
 * updateLocale passes its text through parseLocale and stores the result in the shared
 * localeState. tr reads that state on each call and scans the table: the exact locale first, then
 * its language group, then the fallback locale, and at last it returns the key itself. Until an
 * application locale is set, tr returns keys, while getCurrentLocale already answers from the
 * system locale. The lookups pass pointers into the static table, so no text is copied before tr
 * returns.
 */
#include "i18n/i18n.h"

#include <algorithm>

namespace lorvane {
namespace {

const I18N::Entries* entriesOf(const std::string& code) {
  for (const auto& [name, entries] : I18N::translations()) {
    if (name == code) return &entries;
  }
  return nullptr;
}

const std::string* textIn(const I18N::Entries* entries, const std::string& key) {
  if (!entries) return nullptr;
  for (const auto& [entryKey, text] : *entries) {
    if (entryKey == key) return &text;
  }
  return nullptr;
}

// The entry of a language group: locales grouped by the part of their code
// before the first "_", a later locale replacing an earlier one. So the
// group "zh" stands for "zh_Hant", the last Chinese locale of the table.
const I18N::Entries* groupEntriesOf(const std::string& language) {
  const I18N::Entries* found = nullptr;
  for (const auto& [name, entries] : I18N::translations()) {
    if (name.substr(0, name.find('_')) == language) found = &entries;
  }
  return found;
}

// "l_c" names no entry when the locale has no country.
std::string combinedName(const Locale& locale) {
  return locale.countryCode ? locale.languageCode + "_" + *locale.countryCode : std::string();
}

const std::string* lookUp(const std::string& key) {
  const auto& locale = I18N::applicationLocale();
  // Without an application locale the fallback is not tried either, so tr gives back the key.
  if (!locale) return nullptr;
  if (const auto* text = textIn(entriesOf(combinedName(*locale)), key)) return text;
  // For "de" this step finds the text, as combinedName gave no code. For zh_Hans it tries zh_Hant,
  // the group's last locale.
  if (const auto* text = textIn(groupEntriesOf(locale->languageCode), key)) return text;
  if (const auto& fallback = I18N::fallbackLocale()) {
    if (const auto* text = textIn(entriesOf(combinedName(*fallback)), key)) return text;
    // The bare code must equal a table code here, not a group: "en" matches, "zh" does not.
    if (const auto* text = textIn(entriesOf(fallback->languageCode), key)) return text;
  }
  return nullptr;
}

}  // namespace

std::string Locale::toString() const { return countryCode ? languageCode + "_" + *countryCode : languageCode; }

const std::vector<I18NLocaleInfo>& I18N::supportedLocales() {
  static const std::vector<I18NLocaleInfo> locales = [] {
    std::vector<I18NLocaleInfo> result;
    for (const auto& [code, entries] : translations()) {
      const std::string* displayName = textIn(&entries, "LocaleDisplayName");
      const std::string* englishName = textIn(&entries, "LocaleEnglishName");
      result.push_back({code, displayName ? *displayName : "", englishName ? *englishName : ""});
    }
    return result;
  }();
  return locales;
}

std::optional<std::string> I18N::languageCodeForName(const std::string& name) {
  for (const auto& [languageName, code] : windowsIniLanguageMap()) {
    if (languageName == name) return code;
  }
  return std::nullopt;
}

Locale I18N::parseLocale(std::string text) {
  // Done first, so the tests below see one separator: "zh-TW" becomes "zh_TW", then "zh_Hant".
  std::replace(text.begin(), text.end(), '-', '_');
  if (text == "zh" || text == "zh_CN") text = "zh_Hans";
  if (text.find("Hant") != std::string::npos || text == "zh_TW") text = "zh_Hant";
  // Only Chinese keeps its second part: "pt_BR" becomes "pt", while "zh_Hans_CN" is split below
  // into "zh" and "Hans".
  if (!text.starts_with("zh")) text = text.substr(0, text.find('_'));

  Locale locale;
  const auto separator = text.find('_');
  if (separator == std::string::npos) {
    locale.languageCode = text;
  } else {
    locale.languageCode = text.substr(0, separator);
    // Parts after the second are dropped.
    const auto next = text.find('_', separator + 1);
    locale.countryCode = text.substr(separator + 1, next == std::string::npos ? next : next - separator - 1);
  }

  const std::string form = locale.toString();
  for (const auto& info : supportedLocales()) {
    if (info.code == form) return locale;
  }
  return Locale{"en", std::nullopt};
}

Locale I18N::getCurrentLocale() {
  // setApplicationLocale stores its locale unchecked, so it is parsed here; an unsupported one
  // reads as English.
  if (const auto& locale = applicationLocale()) return parseLocale(locale->toString());
  return parseLocale(systemLocaleText());
}

std::string I18N::getCurrentLanguageCode() { return getCurrentLocale().languageCode; }

void I18N::updateLocale(const std::string& code) { setApplicationLocale(parseLocale(code)); }

std::string I18N::tr(const std::string& key) {
  const std::string* text = lookUp(key);
  // An empty text counts as untranslated.
  if (!text || text->empty()) return key;
  return *text;
}

std::string I18N::tr(const std::string& key, const std::string& argument) {
  std::string text = tr(key);
  // Left to right, past each insertion: the argument is never read again.
  for (auto at = text.find("%1"); at != std::string::npos; at = text.find("%1", at + argument.size())) {
    // With the argument "A%1", "%1 could not start" becomes "A%1 could not start" and the search
    // resumes at index 3.
    text.replace(at, 2, argument);
  }
  return text;
}

LocaleState& I18N::localeState() {
  static LocaleState state;
  return state;
}

// Returns a copy, so changing the result leaves the shared state as it was.
std::optional<Locale> I18N::applicationLocale() { return localeState().locale.get(); }
void I18N::setApplicationLocale(std::optional<Locale> locale) { localeState().locale.set(std::move(locale)); }
std::optional<Locale> I18N::fallbackLocale() { return localeState().fallbackLocale.get(); }
void I18N::setFallbackLocale(std::optional<Locale> locale) { localeState().fallbackLocale.set(std::move(locale)); }

void I18N::resetForTesting() {
  setApplicationLocale(std::nullopt);
  setFallbackLocale(std::nullopt);
  overrideSystemLocaleForTesting(std::nullopt);
}

}  // namespace lorvane

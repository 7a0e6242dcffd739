// The operating system's preferred locale, read the way the C library picks
// the locale of messages: LC_ALL, then LC_MESSAGES, then LANG.
#include <glib.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "i18n/i18n.h"
#include "platform/ascii_text.h"

namespace lorvane {
namespace {

std::optional<std::string>& systemLocaleOverride() {
  static std::optional<std::string> text;
  return text;
}

bool isAlpha(const std::string& text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isalpha(c) != 0; });
}

bool isDigits(const std::string& text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c) != 0; });
}

std::string upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// ISO 15924 spelling: "hant" -> "Hant".
std::string titleCase(std::string text) {
  text = asciiLower(std::move(text));
  if (!text.empty()) text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
  return text;
}

bool isScriptCode(const std::string& part) { return part.size() == 4 && isAlpha(part); }
bool isCountryCode(const std::string& part) {
  return (part.size() == 2 && isAlpha(part)) || (part.size() == 3 && isDigits(part));
}

// A modifier names a script when it is spelt as an ISO 15924 code ("@Hant")
// or is one of the C library's script names ("@latin"). Other modifiers
// ("@euro") say nothing about the language.
std::string scriptOfModifier(const std::string& modifier) {
  if (isScriptCode(modifier) && titleCase(modifier) == modifier) return modifier;
  if (modifier == "latin") return "Latn";
  if (modifier == "cyrillic") return "Cyrl";
  if (modifier == "devanagari") return "Deva";
  return {};
}

}  // namespace

std::string I18N::localeTextOfPosixLocale(const std::string& posixLocale) {
  // language[_territory][.codeset][@modifier]; some systems also spell the
  // script inside the name (zh_Hant_TW).
  std::string name = posixLocale;
  std::string modifier;
  if (const auto at = name.find('@'); at != std::string::npos) {
    modifier = name.substr(at + 1);
    name.resize(at);
  }
  if (const auto dot = name.find('.'); dot != std::string::npos) name.resize(dot);

  std::vector<std::string> parts;
  std::string part;
  for (char c : name) {
    if (c == '_' || c == '-') {
      parts.push_back(part);
      part.clear();
    } else {
      part += c;
    }
  }
  parts.push_back(part);

  const std::string language = asciiLower(parts.front());
  if (language.empty() || language == "c" || language == "posix") return "en";

  std::string script;
  std::string country;
  for (std::size_t i = 1; i < parts.size(); ++i) {
    if (script.empty() && country.empty() && isScriptCode(parts[i])) {
      script = titleCase(parts[i]);
    } else if (country.empty() && isCountryCode(parts[i])) {
      country = upper(parts[i]);
    }
  }
  if (script.empty()) script = scriptOfModifier(modifier);

  std::string text = language;
  if (!script.empty()) text += "_" + script;
  if (!country.empty()) text += "_" + country;
  return text;
}

std::string I18N::systemLocaleText() {
  if (systemLocaleOverride()) return *systemLocaleOverride();
  for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = g_getenv(variable);
    if (value && *value) return localeTextOfPosixLocale(value);
  }
  return "en";
}

void I18N::overrideSystemLocaleForTesting(std::optional<std::string> text) { systemLocaleOverride() = std::move(text); }

}  // namespace lorvane

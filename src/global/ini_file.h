// config.ini's INI form: an ordered list of sections, each an ordered map of
// key to value. The unnamed default section comes first and holds the
// entries before the first header.
#pragma once

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace lorvane {

// A rule of the INI form broken at a line (1-based, of the original text).
class IniParseError : public std::runtime_error {
 public:
  IniParseError(int line, const std::string& rule);
  int line() const { return line_; }
  const std::string& rule() const { return rule_; }

 private:
  int line_;
  std::string rule_;
};

struct IniSection {
  std::string name;
  std::vector<std::pair<std::string, std::string>> entries;

  const std::string* find(const std::string& key) const;
  // Replaces the value in place, or appends a new entry.
  void set(const std::string& key, const std::string& value);
};

class IniFile {
 public:
  static IniFile parse(const std::string& text);  // throws IniParseError
  std::string write() const;

  IniSection& defaultSection() { return sections_.front(); }
  const IniSection* section(const std::string& name) const;
  IniSection* section(const std::string& name);
  // Appends the section when it is missing.
  IniSection& ensureSection(const std::string& name);

 private:
  // sections_[0] is the default section.
  std::vector<IniSection> sections_{IniSection{}};
};

}  // namespace lorvane

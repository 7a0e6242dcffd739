#include "global/ini_file.h"

#include <algorithm>
#include <optional>
#include <string_view>

#include "platform/ascii_text.h"

namespace lorvane {
namespace {

constexpr std::string_view kBlanks = " \t\n\v\f\r";
constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";

bool isBlank(char c) { return kBlanks.find(c) != std::string_view::npos; }

bool hasLineBreak(std::string_view text) { return text.find_first_of("\r\n") != std::string_view::npos; }

// One line of the file after blank and comment lines are gone and
// continuations are merged, with the number of the line it started on.
struct LogicalLine {
  int number;
  std::string text;
};

// Splits at "\n", "\r\n" and a lone "\r".
std::vector<std::string> splitLines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\n' && text[i] != '\r') continue;
    lines.emplace_back(text.substr(start, i - start));
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  if (start < text.size()) lines.emplace_back(text.substr(start));
  return lines;
}

std::vector<LogicalLine> logicalLines(std::string_view text) {
  std::vector<LogicalLine> result;
  const std::vector<std::string> lines = splitLines(text);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    const auto firstVisible = line.find_first_not_of(kBlanks);
    if (firstVisible == std::string::npos) continue;                    // blank
    if (line[firstVisible] == ';' || line[firstVisible] == '#') continue;  // comment
    if (isBlank(line.front()) && !result.empty()) {
      // A continuation: appended to the previous line without its
      // indentation, and reported under the line where that one started.
      result.back().text += line.substr(firstVisible);
      continue;
    }
    result.push_back({static_cast<int>(i) + 1, line});
  }
  return result;
}

// The trimmed name of a "[name]" line with at least one visible character
// in the name, or nothing.
std::optional<std::string> sectionHeaderName(const std::string& line) {
  const std::string trimmed(trimAsciiBlanks(line));
  if (trimmed.size() < 2 || trimmed.front() != '[' || trimmed.back() != ']') return std::nullopt;
  std::string name(trimAsciiBlanks(std::string_view(trimmed).substr(1, trimmed.size() - 2)));
  if (name.empty()) return std::nullopt;
  return name;
}

void appendEntries(std::string& out, const IniSection& section) {
  for (std::size_t i = 0; i < section.entries.size(); ++i) {
    if (i > 0) out += '\n';
    out += section.entries[i].first;
    out += " = ";
    out += section.entries[i].second;
  }
}

// The written form has no quoting or escapes: a text that would read back
// as something else cannot be written at all.
void checkWritable(const IniSection& section, bool isDefault) {
  if (!isDefault && (hasLineBreak(section.name) || trimAsciiBlanks(section.name) != section.name))
    throw std::runtime_error("the section name \"" + section.name + "\" cannot be written in the INI form");
  for (const auto& [key, value] : section.entries) {
    if (key.empty() || hasLineBreak(key) || key.find('=') != std::string::npos || trimAsciiBlanks(key) != key ||
        key.front() == ';' || key.front() == '#')
      throw std::runtime_error("the key \"" + key + "\" cannot be written in the INI form");
    if (hasLineBreak(value))
      throw std::runtime_error("the value of \"" + key + "\" contains a line break, which the INI form cannot hold");
  }
  // The first default entry starts the file, where a reader drops a
  // byte-order mark: a key that begins with one would lose it.
  if (isDefault && !section.entries.empty() && section.entries.front().first.starts_with(kUtf8ByteOrderMark))
    throw std::runtime_error("the key \"" + section.entries.front().first + "\" cannot be written in the INI form");
}

}  // namespace

IniParseError::IniParseError(int line, const std::string& rule)
    : std::runtime_error("line " + std::to_string(line) + ": " + rule), line_(line), rule_(rule) {}

const std::string* IniSection::find(const std::string& key) const {
  for (const auto& entry : entries) {
    if (entry.first == key) return &entry.second;
  }
  return nullptr;
}

void IniSection::set(const std::string& key, const std::string& value) {
  for (auto& entry : entries) {
    if (entry.first == key) {
      entry.second = value;
      return;
    }
  }
  entries.emplace_back(key, value);
}

IniFile IniFile::parse(const std::string& text) {
  std::string_view body = text;
  // Editors on some systems start UTF-8 files with a byte-order mark; it is
  // not part of the first line.
  if (body.starts_with(kUtf8ByteOrderMark)) body.remove_prefix(kUtf8ByteOrderMark.size());

  IniFile file;
  IniSection* current = &file.sections_.front();
  for (const LogicalLine& line : logicalLines(body)) {
    if (auto name = sectionHeaderName(line.text)) {
      if (asciiLower(*name) == "default")
        throw IniParseError(line.number, "a section named \"default\" (in any letter case) is reserved, found \"" +
                                             *name + "\"");
      if (file.section(*name)) throw IniParseError(line.number, "section \"" + *name + "\" appears twice");
      file.sections_.push_back(IniSection{*name, {}});
      current = &file.sections_.back();
      continue;
    }
    const auto equals = line.text.find('=');
    if (equals == std::string::npos)
      throw IniParseError(line.number, "line is not a section header or key = value");
    std::string key(trimAsciiBlanks(std::string_view(line.text).substr(0, equals)));
    if (key.empty()) throw IniParseError(line.number, "empty key");
    // A repeated key keeps its first place and takes the later value.
    current->set(key, std::string(trimAsciiBlanks(std::string_view(line.text).substr(equals + 1))));
  }
  return file;
}

std::string IniFile::write() const {
  std::string out;
  checkWritable(sections_.front(), true);
  appendEntries(out, sections_.front());
  out += '\n';
  for (std::size_t i = 1; i < sections_.size(); ++i) {
    checkWritable(sections_[i], false);
    out += '[';
    out += sections_[i].name;
    out += "]\n";
    appendEntries(out, sections_[i]);
    out += '\n';
  }
  return out;
}

const IniSection* IniFile::section(const std::string& name) const {
  for (std::size_t i = 1; i < sections_.size(); ++i) {
    if (sections_[i].name == name) return &sections_[i];
  }
  return nullptr;
}

IniSection* IniFile::section(const std::string& name) {
  return const_cast<IniSection*>(std::as_const(*this).section(name));
}

IniSection& IniFile::ensureSection(const std::string& name) {
  if (IniSection* existing = section(name)) return *existing;
  sections_.push_back(IniSection{name, {}});
  return sections_.back();
}

}  // namespace lorvane

#include "platform/json_reader.h"

#include <glib.h>
#include <locale.h>

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace lorvane {
namespace {

using nlohmann::json;

// The bytes a string copies as they are: printable ASCII but the quote and
// the backslash. Every other byte ends a run (the end of the string, an
// escape, a control character, which is refused, or a character of more
// than one byte, which is checked).
constexpr std::array<bool, 256> kPlainBytes = [] {
  std::array<bool, 256> plain{};
  for (int c = 0x20; c < 0x80; ++c) plain[c] = c != '"' && c != '\\';
  return plain;
}();

// Whether any of the eight bytes of `word` may not be plain: a byte of 0x80
// or more, below 0x20, a quote or a backslash. Never false when one is;
// rarely true when none is (the byte-wise check then decides).
bool mayHoldSpecial(std::uint64_t word) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ull, kHighs = 0x8080808080808080ull;
  const auto hasZeroByte = [](std::uint64_t v) { return (v - kOnes) & ~v & kHighs; };
  return ((word & kHighs) | ((word - kOnes * 0x20) & ~word & kHighs) | hasZeroByte(word ^ (kOnes * '"')) |
          hasZeroByte(word ^ (kOnes * '\\'))) != 0;
}

// The C locale, for numbers with a decimal point whatever the process's
// locale says.
locale_t cLocale() {
  static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return locale;
}

class Reader {
 public:
  Reader(std::string_view text, int maxDepth)
      : p_(reinterpret_cast<const unsigned char*>(text.data())), end_(p_ + text.size()), maxDepth_(maxDepth) {}

  std::optional<json> read() {
    // A byte order mark, only before everything else.
    if (p_ != end_ && *p_ == 0xEF) {
      if (end_ - p_ < 3 || p_[1] != 0xBB || p_[2] != 0xBF) return std::nullopt;
      p_ += 3;
    }
    json value;
    skipWhitespace();
    if (!readValue(value, 0)) return std::nullopt;
    skipWhitespace();
    // The library's reader takes a zero byte for the end of its input, and
    // so does this one: what follows it is not read.
    if (p_ != end_ && *p_ != '\0') return std::nullopt;
    return value;
  }

 private:
  void skipWhitespace() {
    while (p_ != end_ && (*p_ == ' ' || *p_ == '\t' || *p_ == '\n' || *p_ == '\r')) ++p_;
  }

  bool literal(std::string_view word) {
    if (static_cast<std::size_t>(end_ - p_) < word.size() || std::memcmp(p_, word.data(), word.size()) != 0) {
      return false;
    }
    p_ += word.size();
    return true;
  }

  // `depth` counts the arrays and objects around the value.
  bool readValue(json& out, int depth) {
    if (p_ == end_) return false;
    switch (*p_) {
      case '{':
        return readObject(out, depth + 1);
      case '[':
        return readArray(out, depth + 1);
      case '"': {
        std::string text;
        if (!readString(text)) return false;
        out = std::move(text);
        return true;
      }
      case 't':
        out = true;
        return literal("true");
      case 'f':
        out = false;
        return literal("false");
      case 'n':
        out = nullptr;
        return literal("null");
      default:
        return readNumber(out);
    }
  }

  bool readArray(json& out, int depth) {
    if (depth > maxDepth_) return false;
    ++p_;
    out = json::array();
    auto& items = out.get_ref<json::array_t&>();
    skipWhitespace();
    if (p_ != end_ && *p_ == ']') {
      ++p_;
      return true;
    }
    for (;;) {
      skipWhitespace();
      items.emplace_back();
      if (!readValue(items.back(), depth)) return false;
      skipWhitespace();
      if (p_ == end_) return false;
      if (*p_ == ']') {
        ++p_;
        return true;
      }
      if (*p_ != ',') return false;
      ++p_;
    }
  }

  bool readObject(json& out, int depth) {
    if (depth > maxDepth_) return false;
    ++p_;
    out = json::object();
    auto& members = out.get_ref<json::object_t&>();
    skipWhitespace();
    if (p_ != end_ && *p_ == '}') {
      ++p_;
      return true;
    }
    for (;;) {
      skipWhitespace();
      if (p_ == end_ || *p_ != '"') return false;
      std::string key;
      if (!readString(key)) return false;
      skipWhitespace();
      if (p_ == end_ || *p_ != ':') return false;
      ++p_;
      skipWhitespace();
      // The last of two equal keys is kept, whole.
      json& member = members[std::move(key)];
      member = nullptr;
      if (!readValue(member, depth)) return false;
      skipWhitespace();
      if (p_ == end_) return false;
      if (*p_ == '}') {
        ++p_;
        return true;
      }
      if (*p_ != ',') return false;
      ++p_;
    }
  }

  // The length of the well-formed UTF-8 character at p_ (one of more than
  // one byte), 0 when it is not one: no overlong forms, no surrogates,
  // nothing past U+10FFFF.
  std::size_t characterLength() const {
    const auto in = [](unsigned char c, unsigned char low, unsigned char high) { return c >= low && c <= high; };
    const std::size_t left = static_cast<std::size_t>(end_ - p_);
    const unsigned char c = p_[0];
    if (in(c, 0xC2, 0xDF)) return left >= 2 && in(p_[1], 0x80, 0xBF) ? 2 : 0;
    if (in(c, 0xE0, 0xEF)) {
      const unsigned char low = c == 0xE0 ? 0xA0 : 0x80, high = c == 0xED ? 0x9F : 0xBF;
      return left >= 3 && in(p_[1], low, high) && in(p_[2], 0x80, 0xBF) ? 3 : 0;
    }
    if (in(c, 0xF0, 0xF4)) {
      const unsigned char low = c == 0xF0 ? 0x90 : 0x80, high = c == 0xF4 ? 0x8F : 0xBF;
      return left >= 4 && in(p_[1], low, high) && in(p_[2], 0x80, 0xBF) && in(p_[3], 0x80, 0xBF) ? 4 : 0;
    }
    return 0;
  }

  // Four hex digits after "\u", as a number; -1 when they are not.
  int hexQuad() {
    if (end_ - p_ < 4) return -1;
    int value = 0;
    for (int i = 0; i < 4; ++i) {
      const unsigned char c = *p_++;
      int digit;
      if (c >= '0' && c <= '9') digit = c - '0';
      else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
      else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
      else return -1;
      value = value * 16 + digit;
    }
    return value;
  }

  // After the backslash: the escape's character, appended as UTF-8.
  bool readEscape(std::string& out) {
    if (p_ == end_) return false;
    const unsigned char c = *p_++;
    switch (c) {
      case '"': out += '"'; return true;
      case '\\': out += '\\'; return true;
      case '/': out += '/'; return true;
      case 'b': out += '\b'; return true;
      case 'f': out += '\f'; return true;
      case 'n': out += '\n'; return true;
      case 'r': out += '\r'; return true;
      case 't': out += '\t'; return true;
      case 'u': break;
      default: return false;
    }
    int code = hexQuad();
    if (code < 0) return false;
    if (code >= 0xDC00 && code <= 0xDFFF) return false;  // a low surrogate alone
    if (code >= 0xD800 && code <= 0xDBFF) {
      // A high surrogate is one half of a pair, written as two escapes.
      if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') return false;
      p_ += 2;
      const int low = hexQuad();
      if (low < 0xDC00 || low > 0xDFFF) return false;
      code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
    }
    char utf8[6];
    out.append(utf8, static_cast<std::size_t>(g_unichar_to_utf8(static_cast<gunichar>(code), utf8)));
    return true;
  }

  // From the opening quote; runs that need no work are appended whole (a
  // string without escapes in one go).
  bool readString(std::string& out) {
    ++p_;
    const unsigned char* run = p_;
    for (;;) {
      while (end_ - p_ >= 8) {
        std::uint64_t word;
        std::memcpy(&word, p_, sizeof word);
        if (mayHoldSpecial(word)) break;
        p_ += 8;
      }
      while (p_ != end_ && kPlainBytes[*p_]) ++p_;
      if (p_ == end_) return false;
      const unsigned char c = *p_;
      if (c == '"') {
        out.append(reinterpret_cast<const char*>(run), static_cast<std::size_t>(p_ - run));
        ++p_;
        return true;
      }
      if (c >= 0x80) {
        const std::size_t length = characterLength();
        if (length == 0) return false;
        p_ += length;
        continue;
      }
      if (c != '\\') return false;  // a control character
      out.append(reinterpret_cast<const char*>(run), static_cast<std::size_t>(p_ - run));
      ++p_;
      if (!readEscape(out)) return false;
      run = p_;
    }
  }

  // -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?: a whole number as one
  // while it fits (unsigned unless negative), else a finite double.
  bool readNumber(json& out) {
    const auto digit = [this] { return p_ != end_ && *p_ >= '0' && *p_ <= '9'; };
    const unsigned char* start = p_;
    const bool negative = *p_ == '-';
    if (negative) ++p_;
    if (p_ == end_) return false;
    if (*p_ == '0') {
      ++p_;
    } else if (digit()) {
      while (digit()) ++p_;
    } else {
      return false;
    }
    bool whole = true;
    if (p_ != end_ && *p_ == '.') {
      ++p_;
      if (!digit()) return false;
      while (digit()) ++p_;
      whole = false;
    }
    if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
      ++p_;
      if (p_ != end_ && (*p_ == '+' || *p_ == '-')) ++p_;
      if (!digit()) return false;
      while (digit()) ++p_;
      whole = false;
    }
    const char* first = reinterpret_cast<const char*>(start);
    const char* last = reinterpret_cast<const char*>(p_);
    // A whole number as the type it fits, or nothing.
    const auto readWhole = [&](auto value) {
      const auto [end, error] = std::from_chars(first, last, value);
      if (error != std::errc() || end != last) return false;
      out = value;
      return true;
    };
    if (whole && (negative ? readWhole(std::int64_t{0}) : readWhole(std::uint64_t{0}))) return true;
    // Past the range of whole numbers, or not whole: read as a double, as
    // strtod rounds it; one too large for a double is refused.
    const std::string token(first, last);
    const double value = strtod_l(token.c_str(), nullptr, cLocale());
    if (!std::isfinite(value)) return false;
    out = value;
    return true;
  }

  const unsigned char* p_;
  const unsigned char* end_;
  int maxDepth_;
};

}  // namespace

std::optional<json> readJson(std::string_view text, int maxDepth) { return Reader(text, maxDepth).read(); }

}  // namespace lorvane

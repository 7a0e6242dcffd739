// Reads a JSON text into a value, as nlohmann::json::parse does in its
// strict form (the same grammar, the same UTF-8 rules, the same numbers, the
// last of two equal keys kept), at the speed of a copy for long strings.
//
// The page bridge reads reports of many megabytes, most of them one string
// (a response's body); the library's reader takes each character through its
// lexer one at a time, twice buffered, at about 80 MB a second. This one
// finds the runs of a string that need no work and copies them whole.
#pragma once

#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

namespace lorvane {

// The value of `text`, or nothing when it is not one JSON value (with
// whitespace around it, and a byte order mark before it; a zero byte after
// it ends the text, as in the library) or when its arrays
// and objects nest deeper than `maxDepth`.
std::optional<nlohmann::json> readJson(std::string_view text, int maxDepth);

}  // namespace lorvane

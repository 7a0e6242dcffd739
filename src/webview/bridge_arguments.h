// The JSON texts of the page bridge: the argument list a page sends, read
// from its text, and the text of what goes back to a page. Pure text work,
// shared by the bridge, the view's page-function calls and the fuzz target.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace lorvane {

// A page's nesting deeper than this is not a message of ours; refusing it
// keeps recursive JSON handling off the stack's edge.
inline constexpr int kMaxBridgeDepth = 256;

// The argument list in `text`: an empty list when the text is not JSON or
// nests deeper than kMaxBridgeDepth (refused as it is read, before any
// deeper value is made). Read by readJson: a report of megabytes is read at
// the speed of a copy.
nlohmann::json parseBridgeArguments(std::string_view text);

// The JSON text of a value sent to a page: compact, with text that is not
// valid UTF-8 replaced rather than thrown on.
std::string jsonText(const nlohmann::ordered_json& value);
// The size of jsonText(value), counted without writing it.
std::size_t jsonTextSize(const nlohmann::ordered_json& value);

}  // namespace lorvane

// The query of an address ("a=1&b=x+y"): one reader and one writer for every
// part of the client that reads or builds one.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lorvane {

// What the reader does with a pair whose name or value has a malformed
// escape: a "%" without two hexadecimal digits after it, or "%00".
enum class BadEscape {
  fail,      // std::runtime_error: an address that carries one is no address
  dropPair,  // the pair is left out and the others are read
};

// The parameters of `query` (the text between "?" and "#"), decoded as form
// fields: "+" is a space, then the %-escapes are decoded. Pairs are split at
// "&"; an empty pair is skipped, a name without "=" has the value "", and the
// last value of a repeated name counts. The decoded bytes are kept whether
// or not they are UTF-8.
std::map<std::string, std::string> readQuery(std::string_view query, BadEscape rule);

// How the writer spells names and values.
enum class QueryEncoding {
  asIs,       // as they are: the peer reads them raw
  percent,    // every byte but A-Z a-z 0-9 - . _ ~ as %XX
  formField,  // as percent, with a space as "+"
};

using QueryParameters = std::vector<std::pair<std::string, std::string>>;

// "name=value&name=value", the pairs in their order.
std::string writeQuery(const QueryParameters& parameters, QueryEncoding encoding);

}  // namespace lorvane

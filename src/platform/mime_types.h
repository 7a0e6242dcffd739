// MIME types: the usual extension of a type, and a type detected from a
// file's leading bytes and its name (shared-mime-info through GIO).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace lorvane {

// The usual extension (without the dot) of a MIME type, looked up in lower
// case; nothing when the type has none.
std::optional<std::string> extensionForMimeType(const std::string& mimeType);

// The type of the bytes, from their signature first and the name's
// extension second; nothing when neither tells.
std::optional<std::string> detectMimeType(const std::vector<std::uint8_t>& bytes, const std::string& fileName);

}  // namespace lorvane

/*
 * Maps a MIME type to a file extension, and file content or a name to a MIME type. The first
 * lookup asks a built-in table and then one parsed from the system's glob files, which is read
 * once and kept for the life of the process. The second asks GIO about the bytes and turns to the
 * name only when they settle nothing.
 */
#include "platform/mime_types.h"

#include <gio/gio.h>

#include <fstream>
#include <map>
#include <sstream>

#include "platform/ascii_text.h"
#include "platform/g_ref_ptr.h"

namespace lorvane {
namespace {

// Common types get their familiar extension whatever order the system's
// database lists its globs in; the database answers for every other type.
const std::map<std::string, std::string>& fallbackTable() {
  static const std::map<std::string, std::string> table{
      {"application/json", "json"}, {"application/pdf", "pdf"},   {"application/zip", "zip"},
      {"image/bmp", "bmp"},         {"image/gif", "gif"},          {"image/jpeg", "jpg"},
      {"image/png", "png"},         {"image/svg+xml", "svg"},      {"image/webp", "webp"},
      {"text/csv", "csv"},          {"text/html", "html"},         {"text/markdown", "md"},
      {"text/plain", "txt"},        {"application/xml", "xml"},
      {"application/vnd.openxmlformats-officedocument.wordprocessingml.document", "docx"},
      {"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet", "xlsx"},
      {"application/vnd.openxmlformats-officedocument.presentationml.presentation", "pptx"},
  };
  return table;
}

// shared-mime-info's globs2: "weight:type:glob" per line. For each type the
// simple "*.ext" glob of the highest weight (first listed on a tie) wins.
std::map<std::string, std::string> loadGlobTable() {
  std::map<std::string, std::pair<int, std::string>> best;
  // The data folders are read in order of precedence, and the first that yields a usable glob ends
  // the search, so entries of different folders are never merged.
  for (const char* const* dir = g_get_system_data_dirs(); *dir; ++dir) {
    std::ifstream in(std::string(*dir) + "/mime/globs2");
    std::string line;
    while (std::getline(in, line)) {
      if (line.empty() || line[0] == '#') continue;
      std::istringstream fields(line);
      // Anything after a third colon stays unread, so a line with extra flags still counts.
      std::string weightText, type, glob;
      if (!std::getline(fields, weightText, ':') || !std::getline(fields, type, ':') ||
          !std::getline(fields, glob, ':')) {
        continue;
      }
      // "*.tar.gz" passes and gives "tar.gz"; "*." is too short, "README*" lacks the prefix, and
      // "*.[1-9]" has a further wildcard, so none of these can serve as an extension.
      if (glob.size() < 3 || glob.compare(0, 2, "*.") != 0 ||
          glob.find_first_of("*?[", 2) != std::string::npos) {
        continue;
      }
      const int weight = std::atoi(weightText.c_str());
      auto it = best.find(type);
      if (it == best.end() || weight > it->second.first) best[type] = {weight, glob.substr(2)};
    }
    if (!best.empty()) break;
  }
  std::map<std::string, std::string> table;
  for (auto& [type, entry] : best) table[type] = entry.second;
  return table;
}

}  // namespace

std::optional<std::string> extensionForMimeType(const std::string& mimeType) {
  static const std::map<std::string, std::string> globs = loadGlobTable();
  // The key is the bare type: "IMAGE/JPEG" finds "jpg", but a string with parameters after the
  // type matches no entry.
  const std::string key = asciiLower(mimeType);
  if (auto it = fallbackTable().find(key); it != fallbackTable().end()) return it->second;
  if (auto it = globs.find(key); it != globs.end()) return it->second;
  return std::nullopt;
}

std::optional<std::string> detectMimeType(const std::vector<std::uint8_t>& bytes, const std::string& fileName) {
  // Takes ownership of the guessed content type and frees it on both ways out; GIO's unknown type
  // counts as no answer.
  const auto asMime = [](gchar* contentType) -> std::optional<std::string> {
    GUniquePtr<gchar> owned(contentType);
    GUniquePtr<gchar> mime(g_content_type_get_mime_type(contentType));
    if (!mime || g_content_type_is_unknown(contentType)) return std::nullopt;
    return std::string(mime.get());
  };
  if (!bytes.empty()) {
    gboolean uncertain = FALSE;
    // A guess GIO marks as uncertain is dropped here so that the name can decide.
    if (auto type = asMime(g_content_type_guess(nullptr, bytes.data(), bytes.size(), &uncertain)); type && !uncertain) {
      return type;
    }
  }
  if (!fileName.empty()) {
    gboolean uncertain = FALSE;
    // The name is the last source, so its guess is taken even when marked uncertain.
    if (auto type = asMime(g_content_type_guess(fileName.c_str(), nullptr, 0, &uncertain))) return type;
  }
  return std::nullopt;
}

}  // namespace lorvane

/*
 * Reads site files below one root folder and turns them into HTTP answers. serve() relies on
 * read(), which checks the relative name before it touches the disk and returns nothing on any
 * failure, so a refused name and a missing file both end as the same 404. The content type comes
 * from the file name alone.
 */
#include "sample_service/site_files.h"

#include <glib.h>

#include <array>
#include <utility>

#include "platform/g_ref_ptr.h"

namespace lorvane::sample {

SiteFiles::SiteFiles(std::string rootDir) : rootDir_(std::move(rootDir)) {}

// Checks the name segment by segment: "www/app/a.html" passes, while "www/../a", "/a" and "a//b"
// fail. A trailing slash fails as well, because it leaves an empty last segment.
bool SiteFiles::isSafeRelativePath(std::string_view relativePath) {
  if (relativePath.empty()) return false;
  std::string_view rest = relativePath;
  while (true) {
    const auto slash = rest.find('/');
    // Without a slash the position is npos, and substr then takes all that is left as the last
    // segment.
    const std::string_view segment = rest.substr(0, slash);
    // The leading dot test also refuses hidden files such as ".git"; the empty test has to come
    // before front(), which needs a character.
    if (segment.empty() || segment == "." || segment == ".." || segment.front() == '.') return false;
    for (const char c : segment) {
      const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                         c == '-' || c == '_';
      if (!plain) return false;
    }
    if (slash == std::string_view::npos) return true;
    rest = rest.substr(slash + 1);
  }
}

std::optional<std::string> SiteFiles::read(std::string_view relativePath) const {
  if (!isSafeRelativePath(relativePath)) return std::nullopt;
  const std::string path = rootDir_ + "/" + std::string(relativePath);
  if (!g_file_test(path.c_str(), G_FILE_TEST_IS_REGULAR)) return std::nullopt;
  gchar* contents = nullptr;
  gsize length = 0;
  if (!g_file_get_contents(path.c_str(), &contents, &length, nullptr)) return std::nullopt;
  // GLib allocated the buffer, so the pointer frees it on return, after the string has been
  // copied.
  GUniquePtr<gchar> owned(contents);
  // The explicit length keeps zero bytes, which images contain.
  return std::string(contents, length);
}

Response SiteFiles::serve(std::string_view relativePath) const {
  auto contents = read(relativePath);
  if (!contents) return Response::notFound(relativePath);
  Response response;
  response.contentType = contentTypeFor(relativePath);
  response.body = std::move(*contents);
  return response;
}

std::string SiteFiles::contentTypeFor(std::string_view fileName) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 10> kTypes{{
      {".html", "text/html; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".js", "application/javascript"},
      {".json", "application/json; charset=utf-8"},
      {".txt", "text/plain; charset=utf-8"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".ico", "image/x-icon"},
      {".md", "text/markdown; charset=utf-8"},
      {".xml", "application/xml"},
  }};
  // No extension in the table is the ending of another, so the order does not matter. The match is
  // case-sensitive: "A.PNG" gets the default type.
  for (const auto& [extension, type] : kTypes) {
    if (fileName.ends_with(extension)) return std::string(type);
  }
  return "application/octet-stream";
}

}  // namespace lorvane::sample

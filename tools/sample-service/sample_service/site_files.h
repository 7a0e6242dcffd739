// Files of the sites (pages, scripts, styles, CDN content) from one folder.
// Files are read on each request, so an edited page shows on reload.
#pragma once

#include "sample_service/http_types.h"

#include <optional>
#include <string>
#include <string_view>

namespace lorvane::sample {

class SiteFiles {
 public:
  explicit SiteFiles(std::string rootDir);

  const std::string& rootDir() const { return rootDir_; }

  // The content of a file below the root, given as "www/app/recents.html".
  // Nothing for names that could leave the root (".." or empty segments,
  // a leading "/", characters outside a plain set) and for missing files.
  std::optional<std::string> read(std::string_view relativePath) const;

  // The file as a 200 response with its content type, or 404.
  Response serve(std::string_view relativePath) const;

  static bool isSafeRelativePath(std::string_view relativePath);
  static std::string contentTypeFor(std::string_view fileName);

 private:
  std::string rootDir_;
};

}  // namespace lorvane::sample

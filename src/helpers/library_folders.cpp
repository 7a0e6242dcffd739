/*
 * Turns the executable's folder into the places to look for loadable libraries and into the path
 * of an asset. One test, whether that folder lies in the build tree, chooses between the build
 * settings' own folders and ones reached by a relative step from the executable. Nothing here
 * checks that a result exists, so callers receive candidates.
 */
#include "helpers/library_folders.h"

#include "generated/build_settings.h"
#include "platform/g_ref_ptr.h"
#include "platform/plugin_loader.h"

namespace lorvane {
namespace {

bool inBuildTree(const std::string& executableFolder) {
  const std::string buildTree(settings::kBuildTreeDir);
  // The added slash keeps siblings out: for a build tree /w/build, /w/build/bin matches but
  // /w/build-old does not.
  return executableFolder == buildTree || executableFolder.starts_with(buildTree + "/");
}

// `folder`/`relative`, with "." and ".." resolved so that messages name a
// plain path.
std::string below(const std::string& folder, std::string_view relative) {
  GUniquePtr<gchar> joined(g_build_filename(folder.c_str(), std::string(relative).c_str(), nullptr));
  // Works on the text alone: symbolic links are not followed and nothing needs to exist.
  GUniquePtr<gchar> canonical(g_canonicalize_filename(joined.get(), nullptr));
  return canonical.get();
}

}  // namespace

std::vector<std::string> libraryFoldersFor(const std::string& executableFolder, const std::string& subfolder) {
  const auto join = [&](std::string folder) { return subfolder.empty() ? folder : folder + "/" + subfolder; };
  std::vector<std::string> folders{join(executableFolder)};
  if (inBuildTree(executableFolder)) {
    // Equals the first entry when the executable sits at the build tree's root.
    folders.push_back(join(std::string(settings::kBuildTreeDir)));
  } else {
    folders.push_back(join(below(executableFolder, settings::kInstalledLibDirFromBin)));
  }
  return folders;
}

std::vector<std::string> libraryFolders(const std::string& subfolder) {
  return libraryFoldersFor(executableFolder(), subfolder);
}

std::string assetPathFor(const std::string& executableFolder, const std::string& relative) {
  const std::string root = inBuildTree(executableFolder)
                               ? std::string(settings::kSourceAssetsDir)
                               : below(executableFolder, settings::kInstalledDataDirFromBin) + "/assets";
  return root + "/" + relative;
}

std::string assetPath(const std::string& relative) { return assetPathFor(executableFolder(), relative); }

}  // namespace lorvane

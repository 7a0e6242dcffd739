#include "helpers/library_folders.h"

#include "generated/build_settings.h"
#include "platform/plugin_loader.h"

namespace lorvane {

std::vector<std::string> libraryFolders(const std::string& subfolder) {
  const auto join = [&](std::string folder) { return subfolder.empty() ? folder : folder + "/" + subfolder; };
  const std::string executable = executableFolder();
  const std::string buildTree(settings::kBuildTreeDir);
  std::vector<std::string> folders{join(executable)};
  if (executable.rfind(buildTree, 0) == 0) {
    folders.push_back(join(buildTree));
  } else {
    folders.push_back(join(std::string(settings::kInstalledLibDir)));
  }
  return folders;
}

std::string assetPath(const std::string& relative) {
  const std::string executable = executableFolder();
  const bool inBuildTree = executable.rfind(std::string(settings::kBuildTreeDir), 0) == 0;
  const std::string root = inBuildTree ? std::string(settings::kSourceAssetsDir)
                                       : std::string(settings::kInstalledDataDir) + "/assets";
  return root + "/" + relative;
}

}  // namespace lorvane

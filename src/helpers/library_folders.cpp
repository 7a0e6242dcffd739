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

}  // namespace lorvane

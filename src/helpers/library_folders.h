// Where the client's own loadable libraries (the plug-in, the web-process
// extension) and its artwork are looked for.
#pragma once

#include <string>
#include <vector>

namespace lorvane {

// Beside the running executable first. A client run from inside the build
// tree then uses the build tree's copies, never an installed one; an
// installed client uses the folder installed with it, found from its own
// executable's folder, so it works wherever the tree was installed.
std::vector<std::string> libraryFolders(const std::string& subfolder = "");
// The same for an executable in `executableFolder`.
std::vector<std::string> libraryFoldersFor(const std::string& executableFolder, const std::string& subfolder = "");

// The full path of a packaged asset such as "images/logo.png": the source
// tree's copy for a client run from the build tree, the one installed with
// the executable otherwise.
std::string assetPath(const std::string& relative);
std::string assetPathFor(const std::string& executableFolder, const std::string& relative);

}  // namespace lorvane

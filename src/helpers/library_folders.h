// Where the client's own loadable libraries (the plug-in, the web-process
// extension) are looked for, in order.
#pragma once

#include <string>
#include <vector>

namespace lorvane {

// Beside the running executable first. A client run from inside the build
// tree then uses the build tree's copies, never an older installed one; an
// installed client uses the installed folder.
std::vector<std::string> libraryFolders(const std::string& subfolder = "");

// The full path of a packaged asset such as "images/logo.png": the source
// tree's copy for a client run from the build tree, the installed one
// otherwise.
std::string assetPath(const std::string& relative);

}  // namespace lorvane

/*
 * Finds a plug-in library in a list of folders, opens it through GModule and calls its
 * registration function. The path from the search goes to open(), and the resulting object
 * resolves the entry point by name when it registers.
 */
#include "platform/plugin_loader.h"

#include <stdexcept>

#include "platform/g_ref_ptr.h"

namespace lorvane {

PluginLibrary PluginLibrary::open(const std::string& path) {
  // Local binding: the plug-in's symbols must not stand in for anybody
  // else's.
  GModule* module = g_module_open(path.c_str(), G_MODULE_BIND_LOCAL);
  if (!module) {
    const gchar* reason = g_module_error();
    throw std::runtime_error("Cannot load the plug-in library " + path + ": " + (reason ? reason : "unknown error"));
  }
  // Keeps the code mapped until the process ends, so copies of PluginLibrary can share the plain
  // module pointer and none has to close it.
  g_module_make_resident(module);
  return PluginLibrary(path, module);
}

void* PluginLibrary::symbol(const std::string& name) const {
  gpointer address = nullptr;
  // A symbol whose address is null looks the same to the caller as a missing one, so registerWith
  // never calls through null.
  if (!g_module_symbol(module_, name.c_str(), &address)) return nullptr;
  return address;
}

void PluginLibrary::registerWith(LorvanePluginRegistrar* registrar, const std::string& entryPoint) const {
  auto registerFunction = reinterpret_cast<LorvanePluginRegisterFunc>(symbol(entryPoint));
  if (!registerFunction) {
    throw std::runtime_error("The plug-in library " + path_ + " has no entry point " + entryPoint);
  }
  registerFunction(registrar);
}

std::string locatePluginLibrary(const std::string& fileName, const std::vector<std::string>& folders) {
  std::string looked;
  for (const auto& folder : folders) {
    // An empty folder, such as executableFolder() gives on failure, would otherwise make the path
    // relative to the working directory.
    if (folder.empty()) continue;
    GUniquePtr<gchar> path(g_build_filename(folder.c_str(), fileName.c_str(), nullptr));
    if (g_file_test(path.get(), G_FILE_TEST_IS_REGULAR)) return path.get();
    looked += (looked.empty() ? "" : ", ") + folder;
  }
  throw std::runtime_error("Cannot find the plug-in library " + fileName +
                           " (looked in: " + (looked.empty() ? std::string("nowhere") : looked) + ")");
}

std::string executableFolder() {
  GUniquePtr<gchar> executable(g_file_read_link("/proc/self/exe", nullptr));
  if (!executable) return "";
  GUniquePtr<gchar> folder(g_path_get_dirname(executable.get()));
  return folder.get();
}

}  // namespace lorvane

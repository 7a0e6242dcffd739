// Loading native plug-in libraries and registering them with the host.
#pragma once

#include <gmodule.h>

#include <string>
#include <vector>

#include "platform/plugin_registrar_abi.h"

namespace lorvane {

// One opened plug-in library. It is never unloaded: the handlers it
// registers must stay callable until the process ends.
class PluginLibrary {
 public:
  // Throws std::runtime_error naming the path when the library cannot be
  // opened.
  static PluginLibrary open(const std::string& path);

  const std::string& path() const { return path_; }
  // The address of an exported symbol, or nullptr.
  void* symbol(const std::string& name) const;
  // Calls the registration entry point `entryPoint` with the registrar.
  // Throws std::runtime_error naming the library when it has no such symbol.
  void registerWith(LorvanePluginRegistrar* registrar, const std::string& entryPoint) const;

 private:
  PluginLibrary(std::string path, GModule* module) : path_(std::move(path)), module_(module) {}
  std::string path_;
  GModule* module_;
};

// The first of `folders` that holds `fileName`, as a full path. Throws
// std::runtime_error naming the file and the folders when none does.
std::string locatePluginLibrary(const std::string& fileName, const std::vector<std::string>& folders);

// The folder of the running executable, or "" when it cannot be read.
std::string executableFolder();

}  // namespace lorvane

/*
 * Looks one plug-in library up in the library folders, opens it and registers it through its entry
 * symbol with the shared messenger's registrar.
 */
#include "app/plugin_registrant.h"

#include <string>
#include <vector>

#include "helpers/library_folders.h"
#include "platform/binary_messenger.h"
#include "platform/plugin_loader.h"
#include "ruvo_common/ruvo_common_plugin.h"

namespace lorvane {

void registerPlugins() {
  const std::string path = locatePluginLibrary(RUVO_COMMON_LIBRARY_FILE, libraryFolders());
  PluginLibrary::open(path).registerWith(BinaryMessenger::instance().registrar(), RUVO_COMMON_REGISTER_SYMBOL);
}

}  // namespace lorvane

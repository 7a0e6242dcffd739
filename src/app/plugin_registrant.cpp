#include "app/plugin_registrant.h"

#include <string>
#include <vector>

#include "generated/build_settings.h"
#include "platform/binary_messenger.h"
#include "platform/plugin_loader.h"
#include "ruvo_common/ruvo_common_plugin.h"

namespace lorvane {

void registerPlugins() {
  // An installed client finds the plug-in in its library folder; a run from
  // the build tree finds it beside the executable.
  const std::vector<std::string> folders = {std::string(settings::kInstalledLibDir), executableFolder()};
  const std::string path = locatePluginLibrary(RUVO_COMMON_LIBRARY_FILE, folders);
  PluginLibrary::open(path).registerWith(BinaryMessenger::instance().registrar(), RUVO_COMMON_REGISTER_SYMBOL);
}

}  // namespace lorvane

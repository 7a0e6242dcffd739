#include "app/plugin_registrant.h"

namespace lorvane {

// Placeholder until the plug-in channel lands.
void registerPlugins() {}

}  // namespace lorvane

// Loads the native plug-in libraries and registers them with the host's
// registrar, so the platform channels answer before the configuration asks.
#pragma once

namespace lorvane {

// Throws std::runtime_error naming the library when one cannot be loaded or
// has no registration entry point.
void registerPlugins();

}  // namespace lorvane

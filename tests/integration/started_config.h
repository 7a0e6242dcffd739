// The real configuration started over the real plug-in, with config.ini
// holding `ini`.
#pragma once

#include <string>

#include "app/plugin_registrant.h"
#include "global/config.h"
#include "support/test_environment.h"

namespace lorvane::test {

inline void startConfig(const std::string& ini) {
  writeFile(supportDir() + "/config.ini", ini);
  registerPlugins();
  await(Config::init());
}

}  // namespace lorvane::test

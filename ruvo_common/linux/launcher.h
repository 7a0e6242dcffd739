// How the plug-in starts programs, with the seam that lets tests see what
// would be started instead.
#pragma once

#include "ruvo_common/ruvo_common_plugin.h"

namespace ruvo_common {

// argv is NULL-terminated. Starts it through the installed launcher, else
// with g_spawn_async (searching PATH, no shell, not waiting); a failure to
// start is not reported.
void startProgram(const char* const* argv);

void setLauncher(RuvoCommonLauncher launcher, void* userData);

}  // namespace ruvo_common

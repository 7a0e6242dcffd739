// How the plug-in starts programs, with the seam that lets tests see what
// would be started instead.
#pragma once

#include "ruvo_common/ruvo_common_plugin.h"

namespace ruvo_common {

// argv is NULL-terminated. Starts it through the installed launcher, else
// with g_spawn_async (searching PATH, no shell, not waiting). True when it
// started. While a program this started is still running, a further call
// starts nothing and answers true: a page cannot fill the desktop with
// settings windows.
bool startProgram(const char* const* argv);

void setLauncher(RuvoCommonLauncher launcher, void* userData);

}  // namespace ruvo_common

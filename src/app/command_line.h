// The client's command line: --version and --help print and exit before
// anything else starts (no window, no bus name, no display needed). Any other
// option or argument is refused with a message and status 1.
#pragma once

#include <gio/gio.h>

namespace lorvane {

void addCommandLineOptions(GApplication* application);

}  // namespace lorvane

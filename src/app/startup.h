// The client's start-up sequence and the host application around it.
#pragma once

#include <functional>
#include <string>

#include "platform/task.h"

namespace lorvane {

struct StartupOptions {
  // Shows a start-up failure to the person at the screen. The default is a
  // GTK message dialog; tests put a recorder here.
  std::function<void(const std::string& message)> presentFatalError;
  // Called once the sequence has finished (tests stop the loop from here).
  std::function<void()> onStarted;
  // Tests run several clients on one session bus; each must be its own.
  bool nonUnique = false;
};

// Where the hidden files of unfinished exports are listed between runs.
std::string ownTemporaryFilesRecord();
// Brings configuration and the subsystems up, in order.
Task<void> initComponents();
// The whole sequence: components, error hooks, timing line, root screen.
// Returns the timing line's milliseconds.
Task<long long> runStartup();

// The host: a GtkApplication that runs the sequence once, keeps running
// afterwards, and exits with a non-zero status when start-up fails.
int runApplication(int argc, char** argv, StartupOptions options = {});
// Ends the application's main loop; runApplication then returns.
void quitApplication();

}  // namespace lorvane

// Every test process gets its own HOME and XDG directories under a fresh
// temporary folder, set before any test code runs, so nothing a test does
// touches the developer's files or another test's.
#pragma once

#include <glib.h>

#include <string>

// Every test waits for the main loop; the waits come with the environment.
#include "support/main_loop_wait.h"

namespace lorvane::test {

// Makes the private folders and points the environment at them; called
// before anything reads it (the test runner's main, a bench's main).
void setUpTestEnvironment();
// Removes them again, unless LORVANE_KEEP_TEST_FILES is set.
void tearDownTestEnvironment();

// The temporary root of this process ($root/home, $root/data, ...).
const std::string& testRoot();
// $XDG_DATA_HOME/Lorvane: the client's support directory in tests.
std::string supportDir();

// A new, empty directory `<parent>/<name>-XXXXXX`, so that tests run in one
// process do not see each other's files.
std::string freshDirectory(const std::string& parent, const std::string& name);

std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& text);
bool exists(const std::string& path);

}  // namespace lorvane::test

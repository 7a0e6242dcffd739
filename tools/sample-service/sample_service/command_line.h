// The sample service's command line.
#pragma once

#include "sample_service/sample_service.h"

#include <string>
#include <vector>

namespace lorvane::sample {

struct CommandLine {
  ServiceOptions options;
  bool showHelp = false;
};

// Reads the arguments after the program name. Throws std::runtime_error
// with a message for the user on anything it does not understand.
CommandLine parseCommandLine(const std::vector<std::string>& arguments);

std::string usageText();

}  // namespace lorvane::sample

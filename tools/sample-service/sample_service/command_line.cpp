/*
 * Turns the program's arguments into options in one pass from left to right, throwing
 * std::runtime_error with a printable message at the first one it cannot use. When an option is
 * repeated, the last value wins.
 */
#include "sample_service/command_line.h"

#include <charconv>
#include <optional>
#include <stdexcept>

namespace lorvane::sample {
namespace {

std::uint16_t parsePort(const std::string& text) {
  unsigned value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Reading into an unsigned makes from_chars reject "-1", the end check rejects "80x", and the
  // range check rejects 70000, which would otherwise be cut to 4464 by the cast.
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || value > 65535) {
    throw std::runtime_error("--port needs a number from 0 to 65535, not '" + text + "'");
  }
  return static_cast<std::uint16_t>(value);
}

}  // namespace

std::string usageText() {
  return "Usage: lorvane-sample-service [--port N] [--site-dir DIR] [--quiet]\n"
         "\n"
         "Serves every host of the client's local build on 127.0.0.1.\n"
         "  --port N        port to listen on (default " +
         std::to_string(kDefaultPort) +
         "; 0 takes a free one, printed at start)\n"
         "  --site-dir DIR  folder with the sites' files (default: the source tree's)\n"
         "  --quiet         do not print a line for each request\n"
         "Tests steer it through /__control/ on any host (see its README).\n";
}

CommandLine parseCommandLine(const std::vector<std::string>& arguments) {
  CommandLine result;
  result.options.logRequests = true;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    // Both "--name value" and "--name=value".
    const auto valueOf = [&](const std::string& name) -> std::optional<std::string> {
      if (argument == name) {
        if (i + 1 >= arguments.size()) throw std::runtime_error(name + " needs a value");
        // Moves the outer loop's index past the value, so it is not read as an argument itself.
        // Whatever follows is taken: "--port --quiet" fails in parsePort.
        return arguments[++i];
      }
      if (argument.starts_with(name + "=")) return argument.substr(name.size() + 1);
      return std::nullopt;
    };
    if (argument == "--help" || argument == "-h") {
      // Parsing goes on after this, so a bad argument later in the line still throws.
      result.showHelp = true;
    } else if (argument == "--quiet") {
      result.options.logRequests = false;
    } else if (auto port = valueOf("--port")) {
      result.options.port = parsePort(*port);
    } else if (auto dir = valueOf("--site-dir")) {
      // Catches "--site-dir=", for which valueOf returns an empty text rather than nothing.
      if (dir->empty()) throw std::runtime_error("--site-dir needs a folder");
      result.options.siteDir = *dir;
    } else {
      throw std::runtime_error("Unknown argument: " + argument);
    }
  }
  return result;
}

}  // namespace lorvane::sample

// config.ini as anyone may have edited it: reading never fails other than
// with the INI form's own error, and what the client writes it reads back
// the same.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_input.h"
#include "global/ini_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using lorvane::IniFile;
  const std::string text(reinterpret_cast<const char*>(data), size);
  try {
    IniFile ini = IniFile::parse(text);
    ini.ensureSection("Main").set("LogLevel", "info");
    const std::string written = ini.write();
    const IniFile again = IniFile::parse(written);
    LORVANE_FUZZ_REQUIRE(again.write() == written);
  } catch (const lorvane::IniParseError&) {
    // the clear error a malformed file gets
  }
  return 0;
}

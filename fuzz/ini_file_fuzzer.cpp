// config.ini as anyone may have edited it: reading never fails other than
// with the INI form's own error, and what the client writes it reads back
// the same (writing refuses, with a plain error, what could not be).
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "fuzz/fuzz_input.h"
#include "global/ini_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using lorvane::IniFile;
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::string written;
  try {
    IniFile ini = IniFile::parse(text);
    ini.ensureSection("Main").set("LogLevel", "info");
    try {
      written = ini.write();
    } catch (const lorvane::IniParseError&) {
      lorvane::fuzz::propertyBroken("the writer raised a reading error");
    } catch (const std::runtime_error&) {
      return 0;  // refused: it would not read back the same
    }
  } catch (const lorvane::IniParseError&) {
    return 0;  // the clear error a malformed file gets
  }
  const IniFile again = IniFile::parse(written);
  LORVANE_FUZZ_REQUIRE(again.write() == written);
  return 0;
}

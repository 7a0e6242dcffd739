/*
 * Checks how the operating system version is read from os-release text and how an
 * application-specific hardware id is derived from the machine id. Both functions take their text
 * as an argument, so most cases need no system file. The last test reads the real machine and
 * compares the result with the same derivation.
 */
#include "global/config_platform_facts.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <string>

namespace lorvane::platform_facts {
namespace {

// Missing parts become 0 and a fourth part is dropped. A part that is too large also becomes 0
// without spoiling the next, so "99999999999.1" gives 0.1.0.
TEST(OsVersionTest, ReadsVersionIdPaddedToThreeNumbers) {
  const struct {
    const char* osRelease;
    OsVersion expected;
  } cases[] = {
      {"PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nNAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\nVERSION=\"12\"\n",
       {12, 0, 0}},
      {"NAME=Ubuntu\nVERSION_ID=22.04\n", {22, 4, 0}},
      {"VERSION_ID='3.18.4'\n", {3, 18, 4}},
      {"VERSION_ID=\"1.2.3.4\"", {1, 2, 3}},
      {"  VERSION_ID=\"40\"  \r\n", {40, 0, 0}},
      {"NAME=\"Debian GNU/Linux\"\nVERSION_CODENAME=trixie\n", {0, 0, 0}},  // testing has no VERSION_ID
      {"VERSION_ID=\n", {0, 0, 0}},
      {"OTHER_VERSION_ID=5\n", {0, 0, 0}},
      {"VERSION_ID=rolling\n", {0, 0, 0}},
      {"VERSION_ID=99999999999.1\n", {0, 1, 0}},
      {"", {0, 0, 0}},
  };
  for (const auto& [osRelease, expected] : cases) {
    const OsVersion version = osVersionFromOsRelease(osRelease);
    EXPECT_EQ(version, expected) << osRelease << " gave " << version.major << "." << version.minor << "."
                                 << version.patch;
  }
}

TEST(HardwareIdTest, IsTheKeyedDigestOfTheMachineId) {
  // printf %s 0123456789abcdef0123456789abcdef |
  //   openssl dgst -sha256 -hmac lorvane-desktop-hardware-id   (first 32 digits)
  EXPECT_EQ(applicationHardwareId("0123456789abcdef0123456789abcdef\n"), "80cf71d5922d19080557d02f11c1adfe");
  // The trailing newline of the file must not enter the digest, so both forms give the same id,
  // while changing the last digit gives another.
  EXPECT_EQ(applicationHardwareId("0123456789abcdef0123456789abcdef"), "80cf71d5922d19080557d02f11c1adfe");
  EXPECT_NE(applicationHardwareId("0123456789abcdef0123456789abcdee"), "80cf71d5922d19080557d02f11c1adfe");
}

TEST(HardwareIdTest, AbsentWithoutAMachineId) {
  EXPECT_EQ(applicationHardwareId(""), std::nullopt);
  // Blanks alone count as no id; otherwise machines without one would share a digest.
  EXPECT_EQ(applicationHardwareId(" \n"), std::nullopt);
}

TEST(MachineInfoTest, NeverCarriesTheRawMachineId) {
  const MachineInfo info = readMachineInfo();
  EXPECT_FALSE(info.architecture.empty());
  const std::string machineId = [] {
    gchar* contents = nullptr;
    if (!g_file_get_contents("/etc/machine-id", &contents, nullptr, nullptr)) return std::string();
    std::string text(contents);
    g_free(contents);
    // g_strstrip works inside the buffer of text and returns a pointer into it, so the result is
    // copied before text goes away.
    return std::string(g_strstrip(text.data()));
  }();
  if (machineId.empty()) {
    EXPECT_EQ(info.hardwareId, std::nullopt);
    return;
  }
  ASSERT_TRUE(info.hardwareId);
  EXPECT_EQ(info.hardwareId, applicationHardwareId(machineId));
  EXPECT_EQ(info.hardwareId->find(machineId), std::string::npos);
}

}  // namespace
}  // namespace lorvane::platform_facts

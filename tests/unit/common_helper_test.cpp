#include "helpers/common_helper.h"

#include <gtest/gtest.h>

#include <set>

#include "platform/g_ref_ptr.h"
#include "support/manual_clock.h"
#include "support/test_environment.h"

namespace lorvane {
namespace {

// The caller owns the returned reference. The date-time keeps its own reference to the zone, so
// the one made here can be dropped before returning.
GDateTime* localTime(const char* offset, int y, int mo, int d, int h, int mi, int s) {
  GTimeZone* zone = g_time_zone_new_identifier(offset);
  GDateTime* t = g_date_time_new(zone, y, mo, d, h, mi, s);
  g_time_zone_unref(zone);
  return t;
}

TEST(CommonHelperTest, TimestampIsZeroPaddedAndKeepsTheLocalDate) {
  struct Case {
    int y, mo, d, h, mi, s;
    const char* expected;
  } cases[] = {
      {2024, 3, 7, 9, 5, 2, "20240307_090502"},
      {2023, 12, 31, 23, 59, 59, "20231231_235959"},
      {2025, 1, 1, 0, 0, 0, "20250101_000000"},
  };
  for (const auto& c : cases) {
    auto t = adoptGRef(localTime("+05:30", c.y, c.mo, c.d, c.h, c.mi, c.s));
    EXPECT_EQ(CommonHelper::formatTimestamp(t.get()), c.expected);
  }
}

TEST(CommonHelperTest, FileNameFromDatetimeReadsTheClock) {
  test::ManualClock clock;
  clock.setNow(adoptGRef(localTime("-03:30", 2023, 12, 31, 23, 59, 59)).get());
  EXPECT_EQ(CommonHelper::getFileNameFromDatetime(), "20231231_235959");
  EXPECT_EQ(CommonHelper::getTimezone(), "GMT-0330");
}

// For minus 30 minutes the hour part is 0 and carries no sign, so "-" has to come from the whole
// offset.
TEST(CommonHelperTest, TimezoneText) {
  struct Case {
    GTimeSpan offset;
    const char* expected;
  } cases[] = {
      {8 * G_TIME_SPAN_HOUR, "GMT+0800"},
      {5 * G_TIME_SPAN_HOUR + 30 * G_TIME_SPAN_MINUTE, "GMT+0530"},
      {-(3 * G_TIME_SPAN_HOUR + 30 * G_TIME_SPAN_MINUTE), "GMT-0330"},
      {-30 * G_TIME_SPAN_MINUTE, "GMT-0030"},
      {0, "GMT+0000"},
      {14 * G_TIME_SPAN_HOUR, "GMT+1400"},
      {-12 * G_TIME_SPAN_HOUR, "GMT-1200"},
      {5 * G_TIME_SPAN_HOUR + 45 * G_TIME_SPAN_MINUTE, "GMT+0545"},
  };
  for (const auto& c : cases) EXPECT_EQ(CommonHelper::formatTimezone(c.offset), c.expected);
}

TEST(CommonHelperTest, UuidIsVersion4InCanonicalLowerCaseForm) {
  GRegex* form = g_regex_new("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$", G_REGEX_DEFAULT,
                             G_REGEX_MATCH_DEFAULT, nullptr);
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    const std::string uuid = CommonHelper::getUUID();
    EXPECT_TRUE(g_regex_match(form, uuid.c_str(), G_REGEX_MATCH_DEFAULT, nullptr)) << uuid;
    seen.insert(uuid);
  }
  g_regex_unref(form);
  EXPECT_EQ(seen.size(), 200u);

  const std::uint8_t allOnes[16] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
                                    0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
  // With all bits set, only the forced ones differ: the version digit becomes 4, and the top two
  // bits of byte 8 become 10, turning ff into bf.
  EXPECT_EQ(CommonHelper::formatUUID(allOnes), "ffffffff-ffff-4fff-bfff-ffffffffffff");
}

TEST(CommonHelperTest, SaveFileCreatesAndReplacesAndSwallowsFailures) {
  const std::string path = test::testRoot() + "/saved.bin";
  test::await(CommonHelper::saveFile({'o', 'l', 'd', '!'}, path));
  test::await(CommonHelper::saveFile({'n', 0, 'w'}, path));
  // The explicit length keeps the zero byte in the comparison. The second content is shorter than
  // the first, so a leftover "!" would show that the file was not truncated.
  EXPECT_EQ(test::readFile(path), std::string("n\0w", 3));

  const std::string missingDir = test::testRoot() + "/no/such/dir/file.bin";
  EXPECT_NO_THROW(test::await(CommonHelper::saveFile({'x'}, missingDir)));
  EXPECT_FALSE(test::exists(missingDir));
}

TEST(CommonHelperTest, OpenDirectoryOpensOnlyExistingDirectories) {
  std::vector<std::string> opened;
  // The lambda refers to the local vector, so the hook must not outlive this test.
  CommonHelper::setDirectoryOpenerForTesting([&](const std::string& uri) { opened.push_back(uri); });
  const std::string file = test::testRoot() + "/a-file";
  test::writeFile(file, "x");
  test::await(CommonHelper::openDirectory(test::testRoot() + "/missing"));
  test::await(CommonHelper::openDirectory(file));
  EXPECT_TRUE(opened.empty());
  test::await(CommonHelper::openDirectory(test::testRoot()));
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0], "file://" + test::testRoot());
  CommonHelper::setDirectoryOpenerForTesting(nullptr);
}

}  // namespace
}  // namespace lorvane

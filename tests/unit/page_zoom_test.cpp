// The main view's zoom steps and the kept level: a file a person or a crash
// damaged never stops the client and is named in the local log.
#include <gtest/gtest.h>

#include <glib/gstdio.h>

#include "helpers/logger_helper.h"
#include "support/http_cache_test_support.h"
#include "support/main_loop_wait.h"
#include "support/test_environment.h"
#include "webview/page_zoom.h"

namespace lorvane {
namespace {

TEST(PageZoomTest, ZoomKeysWalkTheStepsAndStopAtTheEnds) {
  struct Case {
    double from;
    ViewKeyAction action;
    double expected;
  };
  const Case cases[] = {
      {1.00, ViewKeyAction::zoomIn, 1.10},    {1.10, ViewKeyAction::zoomIn, 1.20},
      {2.40, ViewKeyAction::zoomIn, 3.00},    {3.00, ViewKeyAction::zoomIn, 3.00},
      {1.00, ViewKeyAction::zoomOut, 0.90},   {0.50, ViewKeyAction::zoomOut, 0.30},
      {0.30, ViewKeyAction::zoomOut, 0.30},   {2.40, ViewKeyAction::zoomReset, 1.00},
      // A kept level between two steps (written by hand) moves to the
      // nearer step in the key's direction, not past it.
      {1.15, ViewKeyAction::zoomIn, 1.20},    {1.15, ViewKeyAction::zoomOut, 1.10},
      // Two decimals as kept: 0.67 is the step, not something above it.
      {0.67, ViewKeyAction::zoomIn, 0.80},    {0.67, ViewKeyAction::zoomOut, 0.50},
      {1.33, ViewKeyAction::reload, 1.33},
  };
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(zoomLevelAfter(c.from, c.action), c.expected) << c.from << " action " << static_cast<int>(c.action);
  }
  // From the default, the way up and the way down meet every step once.
  double level = kZoomLevels.front();
  for (std::size_t i = 1; i < kZoomLevels.size(); ++i) {
    level = zoomLevelAfter(level, ViewKeyAction::zoomIn);
    EXPECT_DOUBLE_EQ(level, kZoomLevels[i]);
  }
}

TEST(PageZoomTest, OnlyALevelInRangeIsRead) {
  struct Case {
    const char* text;
    std::optional<double> expected;
  };
  const Case cases[] = {
      {"1.10\n", 1.10},   {"2", 2.0},        {"0.30\r\n", 0.30}, {"3.00", 3.00},
      {"", std::nullopt}, {"\n", std::nullopt}, {"0.29", std::nullopt}, {"3.01", std::nullopt},
      {"-1", std::nullopt}, {"1e0", std::nullopt}, {"inf", std::nullopt}, {"nan", std::nullopt},
      {"1,10", std::nullopt}, {"1.1.0", std::nullopt}, {".5", std::nullopt}, {"1.", std::nullopt},
      {"1.10 2.00", std::nullopt}, {"zoom=1.1", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto level = parseZoomLevel(c.text);
    EXPECT_EQ(level.has_value(), c.expected.has_value()) << '"' << c.text << '"';
    if (level && c.expected) {
      EXPECT_DOUBLE_EQ(*level, *c.expected) << c.text;
    }
  }
  EXPECT_FALSE(parseZoomLevel(std::string("1.1\0", 4)));
  for (double step : kZoomLevels) EXPECT_DOUBLE_EQ(parseZoomLevel(zoomLevelText(step)).value_or(0), step);
}

class KeptZoomTest : public testing::Test {
 protected:
  void SetUp() override { test::await(logger().init(test::freshDirectory(test::testRoot(), "logs"), LogLevel::debug)); }
  void TearDown() override { logger().resetForTesting(); }
  std::string log() { return test::readFile(logger().logFilePath()); }

  const std::string dir_ = test::freshDirectory(test::testRoot(), "data");
  const std::string file_ = zoomLevelFile(dir_);
};

TEST_F(KeptZoomTest, AWrittenLevelIsReadBackAndNoFileMeansTheDefault) {
  EXPECT_DOUBLE_EQ(readZoomLevel(file_), kDefaultZoomLevel);
  EXPECT_EQ(log().find("PageZoom"), std::string::npos) << "no kept level is not a fault";
  test::await(writeZoomLevel(file_, 1.33));
  EXPECT_DOUBLE_EQ(readZoomLevel(file_), 1.33);
  test::await(writeZoomLevel(file_, 0.3));
  EXPECT_DOUBLE_EQ(readZoomLevel(file_), 0.3);
}

TEST_F(KeptZoomTest, AMalformedFileIsLoggedAndGivesTheDefault) {
  for (const std::string& text : {std::string("huge"), std::string(1 << 20, '1'), std::string("\xff\xfe", 2)}) {
    test::writeFile(file_, text);
    EXPECT_DOUBLE_EQ(readZoomLevel(file_), kDefaultZoomLevel);
  }
  EXPECT_NE(log().find("PageZoom: the kept zoom level in " + file_), std::string::npos) << log();
  // Left as it is: only the next change replaces it.
  EXPECT_EQ(test::readFile(file_), std::string("\xff\xfe", 2));
}

TEST_F(KeptZoomTest, AnUnreadableOrUnwritablePlaceIsLoggedAndNeverThrows) {
  ASSERT_EQ(g_mkdir(file_.c_str(), 0700), 0);  // a folder where the file should be
  EXPECT_DOUBLE_EQ(readZoomLevel(file_), kDefaultZoomLevel);
  EXPECT_NO_THROW(test::await(writeZoomLevel(file_, 1.5)));
  EXPECT_NE(log().find("PageZoom: could not read the kept zoom level"), std::string::npos) << log();
  EXPECT_NE(log().find("PageZoom: could not keep the zoom level in " + file_), std::string::npos) << log();
}

}  // namespace
}  // namespace lorvane

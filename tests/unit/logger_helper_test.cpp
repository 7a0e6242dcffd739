/*
 * Exercises LoggerHelper against real files below the test root: how the daily file is named,
 * which levels reach it and in what form, how a later start appends to it, and what happens before
 * init or when init fails. The tests that look at the file await init first, log, then read it
 * back through logFilePath(). No flush or wait stands between logging and reading, so a line has
 * to be readable as soon as the log call returns.
 */
#include "helpers/logger_helper.h"

#include <gtest/gtest.h>

#include "support/test_environment.h"

namespace lorvane {
namespace {

std::string todaysFileName() {
  GDateTime* now = g_date_time_new_now_local();
  const std::string name = LoggerHelper::dailyFileName(g_date_time_get_year(now), g_date_time_get_month(now),
                                                       g_date_time_get_day_of_month(now));
  g_date_time_unref(now);
  return name;
}

TEST(LoggerHelperTest, DailyFileNameHasNoLeadingZeros) {
  EXPECT_EQ(LoggerHelper::dailyFileName(2024, 3, 7), "2024-3-7.log");
  EXPECT_EQ(LoggerHelper::dailyFileName(2026, 12, 31), "2026-12-31.log");
}

TEST(LoggerHelperTest, CallsBeforeInitAreIgnored) {
  LoggerHelper log;
  log.e("before init", std::string("boom"));
  log.i("before init");
  EXPECT_FALSE(log.initialised());
}

TEST(LoggerHelperTest, ShippedFilterCreatesTheFileMissingParentsIncludedAndWritesNothing) {
  const std::string dir = test::testRoot() + "/nested/logs";
  LoggerHelper log;
  // No level is passed, so the default filter applies. It stops both the info and the error line
  // below, yet init alone has to create the file and the missing "nested" folder above it.
  test::await(log.init(dir));
  EXPECT_EQ(log.logFilePath(), dir + "/" + todaysFileName());
  log.i("info");
  log.e("error", std::string("detail"));
  ASSERT_TRUE(test::exists(log.logFilePath()));
  EXPECT_EQ(test::readFile(log.logFilePath()), "");
}

TEST(LoggerHelperTest, SecondStartOnTheSameDayAppendsWithoutTruncating) {
  const std::string dir = test::testRoot() + "/logs";
  {
    // The inner scope destroys the first logger before the second opens the same path, as a
    // restart on the same day would.
    LoggerHelper first;
    test::await(first.init(dir, LogLevel::info));
    first.i("first run");
  }
  LoggerHelper second;
  test::await(second.init(dir, LogLevel::info));
  second.i("second run");
  const std::string text = test::readFile(second.logFilePath());
  const auto firstAt = text.find("[INFO] first run");
  const auto secondAt = text.find("[INFO] second run");
  ASSERT_NE(firstAt, std::string::npos) << text;
  ASSERT_NE(secondAt, std::string::npos) << text;
  EXPECT_LT(firstAt, secondAt);
}

TEST(LoggerHelperTest, ConfiguredLevelAdmitsThatLevelAndAboveAndOnlyInfoAndErrorReachTheFile) {
  const std::string dir = test::testRoot() + "/logs";
  LoggerHelper log;
  // Debug admits all four calls, so the two lines absent from the file are held back by their kind
  // and not by the filter.
  test::await(log.init(dir, LogLevel::debug));
  log.d("debug line");
  log.w("warning line");
  log.i("info line");
  log.e("error line", std::string("the cause"));
  const std::string text = test::readFile(log.logFilePath());
  EXPECT_EQ(text.find("debug line"), std::string::npos);
  EXPECT_EQ(text.find("warning line"), std::string::npos);
  EXPECT_NE(text.find("[INFO] info line\n"), std::string::npos) << text;
  EXPECT_NE(text.find("[ERROR] error line | error: the cause\n"), std::string::npos) << text;

  LoggerHelper strict;
  test::await(strict.init(test::testRoot() + "/strict", LogLevel::error));
  strict.i("not admitted");
  strict.e("admitted");
  const std::string strictText = test::readFile(strict.logFilePath());
  // "admitted" is also part of "not admitted", so the next check proves something only because
  // this one has ruled the longer text out.
  EXPECT_EQ(strictText.find("not admitted"), std::string::npos);
  EXPECT_NE(strictText.find("admitted"), std::string::npos);
}

TEST(LoggerHelperTest, LineStartsWithALocalTimestamp) {
  LoggerHelper log;
  test::await(log.init(test::freshDirectory(test::testRoot(), "logs"), LogLevel::info));
  log.i("stamped");
  const std::string line = test::readFile(log.logFilePath());
  // Unlike the file name, the stamp pads its numbers, as in "2024-03-07 09:05:01.042 [INFO]
  // stamped". Without multiline mode the anchors span the whole text, so the file may hold this
  // one line only.
  GRegex* pattern = g_regex_new("^\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}\\.\\d{3} \\[INFO\\] stamped\\n$",
                                G_REGEX_DEFAULT, G_REGEX_MATCH_DEFAULT, nullptr);
  EXPECT_TRUE(g_regex_match(pattern, line.c_str(), G_REGEX_MATCH_DEFAULT, nullptr)) << line;
  g_regex_unref(pattern);
}

TEST(LoggerHelperTest, LogLevelTextsAreExact) {
  EXPECT_EQ(parseLogLevel("debug"), LogLevel::debug);
  EXPECT_EQ(parseLogLevel("info"), LogLevel::info);
  EXPECT_EQ(parseLogLevel("warning"), LogLevel::warning);
  EXPECT_EQ(parseLogLevel("error"), LogLevel::error);
  for (const char* other : {"", "INFO", "Debug", "verbose", "warn"}) EXPECT_EQ(parseLogLevel(other), std::nullopt) << other;
}

TEST(LoggerHelperTest, UnwritableDirectoryFailsInit) {
  const std::string blocker = test::testRoot() + "/not-a-dir";
  // A regular file stands where a parent folder is needed, so creating "logs" below it fails
  // whatever the user's permissions are.
  test::writeFile(blocker, "x");
  LoggerHelper log;
  EXPECT_THROW(test::await(log.init(blocker + "/logs")), std::runtime_error);
}

}  // namespace
}  // namespace lorvane

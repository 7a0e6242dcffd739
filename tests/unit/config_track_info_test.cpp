// Storing the attribution record: what changes in memory at once, and the
// file written afterwards on the main loop.
#include <string>

#include "platform/base64.h"
#include "platform/task.h"
#include "support/async_errors.h"
#include "support/config_test_fixture.h"

namespace lorvane::test {
namespace {

TEST_F(ConfigFixture, SetTrackInfoWritesANewFileWithoutWaiting) {
  await(Config::init());
  const std::string text = encodeBase64(R"({"appvisitor":"V1","appgaid":"G1","apptype":"edu"})");

  await(Config::setTrackInfo(text));
  // Stored and visible at once; the file follows on a later turn.
  EXPECT_EQ(Config::appHomePageUrl(),
            "http://www.lorvane.localhost:47800/app/recents?apptype=edu-mac&lang=en&appgaid=G1&appvisitor=V1");
  EXPECT_FALSE(exists(configPath()));

  ASSERT_TRUE(runLoopUntil([] { return exists(configPath()); }));
  EXPECT_EQ(readFile(configPath()),
            "\n[Main]\nTrackInfo = " + text + "\nAppType = edu\nGAID = G1\nVisitorID = V1\n");
}

TEST_F(ConfigFixture, SetTrackInfoStoresNullFieldsAsEmptyTexts) {
  initWith("[Main]\nAppType = team\nGAID = old\n");
  const std::string text = encodeBase64(R"({"apptype":null,"appgaid":"G2"})");
  await(Config::setTrackInfo(text));
  EXPECT_EQ(Config::appType(), "saas");
  ASSERT_TRUE(runLoopUntil([] { return readFile(configPath()).find("G2") != std::string::npos; }));
  EXPECT_EQ(readFile(configPath()), "\n[Main]\nAppType = \nGAID = G2\nTrackInfo = " + text + "\nVisitorID = \n");
}

TEST_F(ConfigFixture, UndecodableTrackInfoIsStoredAloneAndTheRestSurvives) {
  initWith(
      "; hand-written\n"
      "Owner = someone\n"
      "[Window]\n"
      "Width = 1380\n"
      "[Main]\n"
      "AppType = team\n"
      "GAID = g\n"
      "[Extra]\n"
      "Note = kept\n");
  await(Config::setTrackInfo("not base64!"));
  EXPECT_TRUE(Config::existTrackInfo());
  EXPECT_EQ(Config::getTrackInfo(), std::nullopt);
  ASSERT_TRUE(runLoopUntil([] { return readFile(configPath()).find("TrackInfo") != std::string::npos; }));
  EXPECT_EQ(readFile(configPath()),
            "Owner = someone\n"
            "[Window]\n"
            "Width = 1380\n"
            "[Main]\n"
            "AppType = team\n"
            "GAID = g\n"
            "TrackInfo = not base64!\n"
            "[Extra]\n"
            "Note = kept\n");

  // What was written starts the next run with the same values.
  initWith(readFile(configPath()));
  EXPECT_EQ(Config::getIniConfig("TrackInfo"), "not base64!");
  EXPECT_EQ(Config::appType(), "team");
}

TEST_F(ConfigFixture, FailedWriteSurfacesAsAnUncaughtAsyncError) {
  CollectedAsyncErrors errors;
  await(Config::init());
  // A directory where the file belongs: the rename cannot replace it.
  ASSERT_EQ(g_mkdir_with_parents(configPath().c_str(), 0700), 0);

  EXPECT_NO_THROW(await(Config::setTrackInfo(encodeBase64(R"({"apptype":"edu"})"))));
  EXPECT_EQ(Config::appType(), "edu");
  ASSERT_TRUE(runLoopUntil([&] { return !errors.messages.empty(); }));
  EXPECT_EQ(errors.messages.front().rfind(configPath() + ": cannot be written: ", 0), 0u) << errors.messages.front();
  // No temporary file is left behind.
  EXPECT_EQ(std::system(("test $(ls -A '" + supportDir() + "' | wc -l) -eq 1").c_str()), 0);
}

TEST_F(ConfigFixture, ValueWithALineBreakIsNeverWritten) {
  // The attribution values come from the network. A line break would split
  // the entry and could make the next start-up refuse config.ini; the write
  // fails instead and the old file stays.
  CollectedAsyncErrors errors;
  initWith("[Main]\nEnv = main\n");
  await(Config::setTrackInfo(encodeBase64("{\"appgaid\":\"G\\n[Main]\"}")));
  ASSERT_TRUE(runLoopUntil([&] { return !errors.messages.empty(); }));
  EXPECT_EQ(errors.messages.front(), configPath() + ": cannot be written: the value of \"GAID\" contains a line break, "
                                     "which the INI form cannot hold");
  EXPECT_EQ(readFile(configPath()), "[Main]\nEnv = main\n");
}

}  // namespace
}  // namespace lorvane::test

// Config's start-up, its files and directories, and its mistakes.
#include <dirent.h>
#include <sys/stat.h>

#include <set>

#include "platform/task.h"
#include "support/config_test_fixture.h"

namespace lorvane::test {
namespace {

// Returns the names as a set because readdir gives no fixed order. A directory that cannot be
// opened yields an empty set, just like an empty one, so emptiness alone does not prove that the
// directory exists.
std::set<std::string> filesIn(const std::string& directory) {
  std::set<std::string> names;
  if (DIR* dir = opendir(directory.c_str())) {
    while (const dirent* entry = readdir(dir)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") names.insert(name);
    }
    closedir(dir);
  }
  return names;
}

// Turns the outcome of start-up into text for comparison. The placeholder makes an unexpected
// success show up as a readable mismatch.
std::string initError() {
  try {
    await(Config::init());
  } catch (const std::exception& error) {
    return error.what();
  }
  return "(no error)";
}

TEST_F(ConfigFixture, InitCreatesTheSupportDirectoryAndWritesNothing) {
  // The directory must be absent beforehand, or the check after init would not show that init
  // created it.
  ASSERT_FALSE(exists(supportDir()));
  await(Config::init());
  EXPECT_EQ(Config::supportDir(), supportDir());
  EXPECT_EQ(Config::configFilePath(), supportDir() + "/config.ini");
  EXPECT_TRUE(g_file_test(supportDir().c_str(), G_FILE_TEST_IS_DIR));
  // A missing file is an empty configuration, and start-up does not create it.
  EXPECT_EQ(Config::getIniConfig("Env"), "");
  EXPECT_FALSE(Config::existTrackInfo());
  EXPECT_TRUE(filesIn(supportDir()).empty());
}

TEST_F(ConfigFixture, MalformedFileStopsInitAndStaysUntouched) {
  const std::string text = "; settings\n[Main]\nEnv = DEV\n\nthis line is wrong\n   and continues\nAppType = edu\n";
  writeFile(configPath(), text);
  struct stat before {};
  ASSERT_EQ(stat(configPath().c_str(), &before), 0);

  // Comments and blank lines are counted too: the comment, the header, Env and the empty line come
  // first, which makes the wrong line number 5.
  EXPECT_EQ(initError(), configPath() + ": line 5: line is not a section header or key = value");

  EXPECT_EQ(readFile(configPath()), text);
  EXPECT_EQ(filesIn(supportDir()), std::set<std::string>{"config.ini"});
  struct stat after {};
  ASSERT_EQ(stat(configPath().c_str(), &after), 0);
  // Equal text alone would not reveal a rewrite with the same content. Writing in place would
  // change the modification time, and replacing the file by a rename would change the inode.
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  EXPECT_EQ(after.st_ino, before.st_ino);
}

TEST_F(ConfigFixture, EachBrokenRuleIsNamedWithPathAndLine) {
  const struct {
    const char* text;
    std::string message;
  } cases[] = {
      {"[Main]\nEnv = DEV\n[Default]\n",
       "line 3: a section named \"default\" (in any letter case) is reserved, found \"Default\""},
      {"[Main]\n\n[Other]\n[Main]\n", "line 4: section \"Main\" appears twice"},
      {"[Main]\n  \n= DEV\n", "line 3: empty key"},
  };
  for (const auto& c : cases) {
    // Start-up can succeed or fail only from a cleared state here, so each case forgets the
    // previous one before its file is written.
    forgetEverything("en_US");
    writeFile(configPath(), c.text);
    EXPECT_EQ(initError(), configPath() + ": " + c.message);
    EXPECT_EQ(readFile(configPath()), c.text);
  }
}

TEST_F(ConfigFixture, UnreadableFileStopsInit) {
  // A directory in place of the file fails to read even for root, whom permission bits would not
  // stop.
  ASSERT_EQ(g_mkdir_with_parents(configPath().c_str(), 0700), 0);
  const std::string message = initError();
  // rfind with position 0 tests for a prefix. The reason after it comes from the system and is
  // left open.
  EXPECT_EQ(message.rfind(configPath() + ": cannot be read: ", 0), 0u) << message;
}

TEST_F(ConfigFixture, SupportDirectoryThatCannotBeCreatedStopsInit) {
  // A file where the directory belongs.
  writeFile(supportDir(), "not a directory");
  const std::string message = initError();
  EXPECT_EQ(message.rfind("cannot create the support directory " + supportDir() + ": ", 0), 0u) << message;
}

TEST_F(ConfigFixture, FailingPluginStopsInit) {
  platform->failure = "No implementation found for method getSystemRegion";
  // The plug-in's message arrives unchanged, without a path or other prefix.
  EXPECT_EQ(initError(), "No implementation found for method getSystemRegion");
}

// Reading too early and starting twice are both mistakes in the calling code and give
// std::logic_error, unlike the std::runtime_error for a directory that cannot be made.
TEST_F(ConfigFixture, ValuesAreReadOnlyAfterInitAndSetOnlyOnce) {
  EXPECT_THROW(Config::supportDir(), std::logic_error);
  EXPECT_THROW(Config::logDir(), std::logic_error);
  EXPECT_THROW(Config::appName(), std::logic_error);
  EXPECT_THROW(Config::regionCode(), std::logic_error);
  EXPECT_THROW(Config::getIniConfig("Env"), std::logic_error);
  EXPECT_THROW(Config::webviewUserAgent(), std::logic_error);

  await(Config::init());
  EXPECT_EQ(Config::appName(), "Lorvane");
  // A second init would record every fact again.
  EXPECT_THROW(await(Config::init()), std::logic_error);
}

// These getters have a side effect: each call makes sure that its directory exists, so one removed
// while the program runs comes back on the next read.
TEST_F(ConfigFixture, DirectoriesAreCreatedOnEveryRead) {
  await(Config::init());
  const struct {
    std::string (*getter)();
    const char* name;
  } getters[] = {
      {&Config::logDir, "logs"},
      {&Config::webviewDataDir, "webview"},
      {&Config::userDataDir, "data"},
      {&Config::httpCacheDir, "cache"},
  };
  for (const auto& [getter, name] : getters) {
    const std::string expected = supportDir() + "/" + name;
    EXPECT_EQ(getter(), expected);
    EXPECT_TRUE(g_file_test(expected.c_str(), G_FILE_TEST_IS_DIR)) << name;
    // g_rmdir removes only empty directories, so this also shows that the getter put nothing
    // inside.
    ASSERT_EQ(g_rmdir(expected.c_str()), 0) << name;
    EXPECT_EQ(getter(), expected);
    EXPECT_TRUE(g_file_test(expected.c_str(), G_FILE_TEST_IS_DIR)) << name << " was not recreated";
  }
  // Missing parents are created too.
  ASSERT_EQ(std::system(("rm -rf '" + supportDir() + "'").c_str()), 0);
  EXPECT_TRUE(g_file_test(Config::logDir().c_str(), G_FILE_TEST_IS_DIR));
}

TEST_F(ConfigFixture, DirectoryThatCannotBeCreatedIsAnError) {
  await(Config::init());
  writeFile(supportDir() + "/cache", "a file in the way");
  EXPECT_THROW(Config::httpCacheDir(), std::runtime_error);
}

// The same key stands above the sections, in [Other] and in [Main], and only the last is returned.
// A missing key reads as "", so existTrackInfo is what tells an empty entry from an absent one.
TEST_F(ConfigFixture, RawAccessToMain) {
  initWith("Env = top\n[Other]\nEnv = other\n[Main]\nEnv = main\nTrackInfo =\n");
  EXPECT_EQ(Config::getIniConfig("Env"), "main");
  EXPECT_EQ(Config::getIniConfig("Missing"), "");
  // An empty "TrackInfo" exists but decodes to nothing.
  EXPECT_TRUE(Config::existTrackInfo());
  EXPECT_EQ(Config::getTrackInfo(), std::nullopt);

  initWith("[Other]\nTrackInfo = e30=\n");
  EXPECT_FALSE(Config::existTrackInfo());
  EXPECT_EQ(Config::getTrackInfo(), std::nullopt);
  EXPECT_EQ(Config::getIniConfig("TrackInfo"), "");
}

// A value set without the third argument is visible in memory at once but leaves the file alone.
// The later call with true writes everything pending, so Env reaches the file together with
// Language.
TEST_F(ConfigFixture, SetIniConfigWritesOnlyWhenAsked) {
  initWith("Top = 1\n[Other]\nA = b\n");
  Config::setIniConfig("Env", "DEV");
  EXPECT_TRUE(Config::isDev());
  EXPECT_EQ(readFile(configPath()), "Top = 1\n[Other]\nA = b\n");

  // "Main" is added at the end, and the whole file is written at once.
  Config::setIniConfig("Language", "Japanese", true);
  EXPECT_EQ(readFile(configPath()), "Top = 1\n[Other]\nA = b\n[Main]\nEnv = DEV\nLanguage = Japanese\n");
  // Only config.ini may remain, so a temporary file left by the write would fail here.
  EXPECT_EQ(filesIn(supportDir()), std::set<std::string>{"config.ini"});
}

}  // namespace
}  // namespace lorvane::test

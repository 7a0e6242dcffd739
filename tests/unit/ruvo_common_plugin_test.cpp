// The native plug-in through the real library, the real loader and the real
// channel, without a display.
#include "ruvo_common/ruvo_common_plugin.h"

#include <glib/gstdio.h>
#include <gtest/gtest.h>

#include "generated/build_settings.h"
#include "helpers/library_folders.h"

#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "app/plugin_registrant.h"
#include "global/plugin_helper.h"
#include "platform/binary_messenger.h"
#include "platform/method_channel.h"
#include "platform/plugin_loader.h"
#include "ruvo_common.h"
#include "support/expect_nothing_within.h"
#include "support/test_environment.h"

namespace lorvane {
namespace {

const std::string kLibraryPath = std::string(LORVANE_BUILD_DIR) + "/" RUVO_COMMON_LIBRARY_FILE;

// Each test runs in its own process: the library is loaded and registered on
// the program's messenger once there.
const PluginLibrary& plugin() {
  // The static is filled on the first call and reused after that. If opening or registering
  // throws, it stays unset and the next call tries again.
  static const PluginLibrary library = [] {
    PluginLibrary opened = PluginLibrary::open(kLibraryPath);
    opened.registerWith(BinaryMessenger::instance().registrar(), RUVO_COMMON_REGISTER_SYMBOL);
    return opened;
  }();
  return library;
}

// The plug-in must be registered before the message goes out, or the channel has no handler and
// the call ends in MissingImplementationError.
EncodableValue call(const std::string& method, EncodableValue arguments = EncodableValue()) {
  plugin();
  return test::await(MethodChannel("ruvo_common").invokeMethod(method, std::move(arguments)));
}

// What the plug-in would have started, through its launch seam.
class LaunchRecorder {
 public:
  LaunchRecorder() {
    // The symbol lookup gives an untyped address; taking the type from the header's declaration
    // keeps the call in step with the library's signature.
    setLauncher_ =
        reinterpret_cast<decltype(&ruvo_common_plugin_set_launcher)>(plugin().symbol(RUVO_COMMON_SET_LAUNCHER_SYMBOL));
    // The plug-in keeps this object's address as user data, so a recorder must stay where it was
    // built while it is installed.
    setLauncher_(&LaunchRecorder::record, this);
  }
  // Takes the recorder out again before it dies; otherwise the next launch would write through a
  // dangling pointer.
  ~LaunchRecorder() { setLauncher_(nullptr, nullptr); }
  std::vector<std::vector<std::string>> launches;

 private:
  // Called by the plug-in in place of a real start. The argument array ends with a null pointer,
  // and the texts are copied, so the record does not depend on how long the plug-in keeps them.
  static int record(const char* const* argv, void* self) {
    std::vector<std::string> command;
    for (; *argv; ++argv) command.emplace_back(*argv);
    static_cast<LaunchRecorder*>(self)->launches.push_back(command);
    return 1;
  }
  decltype(&ruvo_common_plugin_set_launcher) setLauncher_;
};

// Sets an environment variable for one test and puts it back afterwards.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    // The old value is copied before the change, because g_setenv may invalidate the pointer that
    // g_getenv returned.
    if (const char* old = g_getenv(name)) saved_ = old;
    g_setenv(name, value.c_str(), TRUE);
  }
  ~ScopedEnv() {
    // A variable that was unset is removed again, not left empty: the two are different states.
    if (saved_) g_setenv(name_, saved_->c_str(), TRUE);
    else g_unsetenv(name_);
  }

 private:
  // Not a copy: the name must outlive the object, which string literals do.
  const char* name_;
  std::optional<std::string> saved_;
};

struct ScopedPath : ScopedEnv {
  explicit ScopedPath(const std::string& path) : ScopedEnv("PATH", path) {}
};
struct ScopedDesktop : ScopedEnv {
  explicit ScopedDesktop(const std::string& desktop) : ScopedEnv("XDG_CURRENT_DESKTOP", desktop) {}
};

EncodableValue map(std::initializer_list<std::pair<EncodableValue, EncodableValue>> entries) {
  return EncodableValue(EncodableMap(entries));
}

// The expected text is worked out from the machine's own file, so the test holds on any
// distribution. PRETTY_NAME="Foo 1" must give "Linux Foo 1"; with no such line the answer is
// "Linux Linux".
TEST(RuvoCommonPluginTest, PlatformVersionIsLinuxAndThePrettyNameOfOsRelease) {
  std::string prettyName = "Linux";
  std::ifstream osRelease("/etc/os-release");
  for (std::string line; std::getline(osRelease, line);) {
    // Searching backwards from position 0 can match just at the start of the line. The key and its
    // equals sign are 12 characters, hence the substr(12) below.
    if (line.rfind("PRETTY_NAME=", 0) != 0) continue;
    prettyName = line.substr(12);
    // The size check keeps size() - 2 from wrapping round on a value that is a single quote
    // character.
    if (prettyName.size() >= 2 && (prettyName.front() == '"' || prettyName.front() == '\'')) {
      prettyName = prettyName.substr(1, prettyName.size() - 2);
    }
  }
  const EncodableValue reply = call("getPlatformVersion");
  ASSERT_TRUE(reply.is<std::string>());
  EXPECT_EQ(reply.as<std::string>(), "Linux " + prettyName);
}

// LC_ALL goes before LC_MESSAGES, and that before LANG; an empty variable counts as unset. The
// first one with a value decides even if it names no territory: LC_ALL=C with LANG=en_GB.UTF-8
// gives an empty region, not GB. The territory ends at a dot or an at sign and keeps its letter
// case, so zh_tw gives "tw".
TEST(RuvoCommonPluginTest, SystemRegionIsTheTerritoryOfTheFirstLocaleVariableSet) {
  struct Case {
    const char* lcAll;
    const char* lcMessages;
    const char* lang;
    const char* region;
  };
  const std::vector<Case> cases = {
      {"en_US.UTF-8", "de_DE.UTF-8", "fr_FR.UTF-8", "US"},
      {nullptr, "de_AT.UTF-8", "fr_FR.UTF-8", "AT"},
      {"", "", "zh_CN.GB18030", "CN"},
      {nullptr, nullptr, "sr_RS@latin", "RS"},
      {nullptr, nullptr, "zh_tw", "tw"},
      {nullptr, nullptr, "es_419.UTF-8", "419"},
      {"C", nullptr, "en_GB.UTF-8", ""},
      {"POSIX", nullptr, nullptr, ""},
      {"C.UTF-8", nullptr, nullptr, ""},
      {nullptr, nullptr, "de", ""},
      {nullptr, nullptr, nullptr, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("LC_ALL=") + (c.lcAll ? c.lcAll : "(unset)") + " LC_MESSAGES=" +
                 (c.lcMessages ? c.lcMessages : "(unset)") + " LANG=" + (c.lang ? c.lang : "(unset)"));
    // A null pointer removes the variable while "" sets it to empty, so the table can tell the two
    // apart.
    const auto set = [](const char* name, const char* value) {
      if (value)
        g_setenv(name, value, TRUE);
      else
        g_unsetenv(name);
    };
    set("LC_ALL", c.lcAll);
    set("LC_MESSAGES", c.lcMessages);
    set("LANG", c.lang);
    EXPECT_EQ(call("getSystemRegion"), EncodableValue(c.region));
  }
}

TEST(RuvoCommonPluginTest, WithoutADisplayTheScreenIsZeroByZeroInFloats) {
  // GTK was never initialised in this process, so there is no display.
  EXPECT_EQ(call("getScreenSize"),
            map({{EncodableValue("width"), EncodableValue(0.0)}, {EncodableValue("height"), EncodableValue(0.0)}}));
}

TEST(RuvoCommonPluginTest, ShowAboutWithoutADisplayRepliesNull) { EXPECT_TRUE(call("showAbout").isNull()); }

// The microphone page needs a map whose text key "type" holds exactly "Privacy_Microphone". Any
// other shape in the table falls back to the general privacy page and still replies true, not an
// error.
TEST(RuvoCommonPluginTest, PrivacySettingsOpenAtTheMicrophoneOnlyForItsAnchor) {
  const std::vector<std::string> microphone = {"gnome-control-center", "microphone"};
  const std::vector<std::string> privacy = {"gnome-control-center", "privacy"};
  struct Case {
    const char* name;
    EncodableValue arguments;
    std::vector<std::string> command;
  };
  const std::vector<Case> cases = {
      {"microphone anchor", map({{EncodableValue("type"), EncodableValue("Privacy_Microphone")}}), microphone},
      {"after a key that is not a text",
       map({{EncodableValue(std::int64_t{1}), EncodableValue("x")},
            {EncodableValue("type"), EncodableValue("Privacy_Microphone")}}),
       microphone},
      {"empty anchor", map({{EncodableValue("type"), EncodableValue("")}}), privacy},
      {"another anchor", map({{EncodableValue("type"), EncodableValue("Privacy_Camera")}}), privacy},
      {"anchor in other letter case", map({{EncodableValue("type"), EncodableValue("privacy_microphone")}}), privacy},
      {"no argument", EncodableValue(), privacy},
      {"empty map", EncodableValue(EncodableMap{}), privacy},
      {"key in other letter case", map({{EncodableValue("Type"), EncodableValue("Privacy_Microphone")}}), privacy},
      {"number under type", map({{EncodableValue("type"), EncodableValue(std::int64_t{5})}}), privacy},
      {"list argument", EncodableValue(EncodableList{EncodableValue("Privacy_Microphone")}), privacy},
      {"bare text argument", EncodableValue("Privacy_Microphone"), privacy},
  };
  // Fixes the desktop, since the command would otherwise depend on the session the tests run in.
  ScopedDesktop desktop("GNOME");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new recorder for each case starts with an empty list, so the comparison below also shows
    // that exactly one program was asked for.
    LaunchRecorder recorder;
    EXPECT_EQ(call("openPrivacyAndSecurity", c.arguments), EncodableValue(true));
    EXPECT_EQ(recorder.launches, (std::vector<std::vector<std::string>>{c.command}));
  }
}

// The variable may list several names. In "ubuntu:GNOME" the unknown first name is passed over,
// while in "Budgie:GNOME" Budgie's own application wins over GNOME's.
TEST(RuvoCommonPluginTest, PrivacySettingsOpenInTheRunningDesktopsOwnApplication) {
  using Command = std::vector<std::string>;
  struct Case {
    const char* desktop;
    Command microphone;
    Command other;
  };
  for (const Case& c : {
           Case{"GNOME", {"gnome-control-center", "microphone"}, {"gnome-control-center", "privacy"}},
           Case{"ubuntu:GNOME", {"gnome-control-center", "microphone"}, {"gnome-control-center", "privacy"}},
           Case{"Budgie:GNOME", {"budgie-control-center", "microphone"}, {"budgie-control-center", "privacy"}},
           Case{"KDE", {"systemsettings", "kcm_pulseaudio"}, {"systemsettings"}},
           Case{"X-Cinnamon", {"cinnamon-settings", "sound"}, {"cinnamon-settings", "privacy"}},
           Case{"MATE", {"mate-volume-control", "--page=input"}, {"mate-control-center"}},
           Case{"XFCE", {"pavucontrol", "--tab=4"}, {"pavucontrol", "--tab=4"}},
       }) {
    SCOPED_TRACE(c.desktop);
    ScopedDesktop desktop(c.desktop);
    LaunchRecorder recorder;
    EXPECT_EQ(call("openPrivacyAndSecurity", map({{EncodableValue("type"), EncodableValue("Privacy_Microphone")}})),
              EncodableValue(true));
    EXPECT_EQ(call("openPrivacyAndSecurity", map({{EncodableValue("type"), EncodableValue("")}})),
              EncodableValue(true));
    // Both requests went to one recorder, so this checks their order as well as their commands.
    EXPECT_EQ(recorder.launches, (std::vector<Command>{c.microphone, c.other}));
  }
  // A desktop it does not know, or none named: nothing starts, and the reply
  // says so, so the program can tell the person what to open.
  for (const char* unknown : {"", "Hyprland", "sway:wlroots"}) {
    SCOPED_TRACE(unknown);
    ScopedDesktop desktop(unknown);
    LaunchRecorder recorder;
    EXPECT_EQ(call("openPrivacyAndSecurity", map({{EncodableValue("type"), EncodableValue("Privacy_Microphone")}})),
              EncodableValue(false));
    EXPECT_TRUE(recorder.launches.empty());
  }
}

// Uses the real launch path, without a recorder. Three marker files carry the conversation with
// the script: it adds a line to "starts" when it begins, waits for "go-on", then leaves its
// arguments in "started-with".
TEST(RuvoCommonPluginTest, PrivacySettingsStartTheProgramFromThePathWithoutWaiting) {
  // A stand-in settings program that stays open until the test lets it go
  // on (or its folder is gone with the test), then notes its arguments.
  const std::string bin = test::testRoot() + "/bin";
  const std::string noted = test::testRoot() + "/started-with";
  const std::string starts = test::testRoot() + "/starts";
  const std::string goOn = test::testRoot() + "/go-on";
  // Its destructor runs on every way out of the test, a failed ASSERT included. It refers to goOn,
  // so it has to be declared after it.
  struct LetItGoOn {  // whatever fails, no copy is left waiting
    const std::string& goOn;
    ~LetItGoOn() { test::writeFile(goOn, ""); }
  } letItGoOn{goOn};
  // The arguments are written to a .tmp file and then renamed, so whoever sees the final name sees
  // the complete content.
  test::writeFile(bin + "/gnome-control-center", "#!/bin/sh\necho started >> '" + starts + "'\nwhile [ ! -e '" +
                                                     goOn + "' ] && [ -e '" + starts +
                                                     "' ]; do sleep 0.01; done\nprintf '%s\\n' \"$@\" > '" +
                                                     noted + ".tmp'\nmv '" + noted + ".tmp' '" + noted + "'\n");
  ASSERT_EQ(g_chmod((bin + "/gnome-control-center").c_str(), 0755), 0);
  ScopedPath path(bin + ":/usr/bin:/bin");
  ScopedDesktop desktop("GNOME");

  const EncodableValue microphone = map({{EncodableValue("type"), EncodableValue("Privacy_Microphone")}});
  EXPECT_EQ(call("openPrivacyAndSecurity", microphone), EncodableValue(true));
  EXPECT_FALSE(test::exists(noted)) << "the reply waited for the program";
  // A page asking again and again while the settings are open starts no
  // second copy.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(call("openPrivacyAndSecurity", microphone), EncodableValue(true));
  // The reply may come before the script has run its first line, so the marker is waited for.
  ASSERT_TRUE(test::runLoopUntil([&] { return test::exists(starts) && test::readFile(starts) == "started\n"; }));
  // A surplus copy could be slow to show itself, so the file is watched for a while instead of
  // being read once.
  test::expectNothingWithin(
      std::chrono::milliseconds(200),
      [&] { return test::readFile(starts).find("started\nstarted") != std::string::npos; },
      "a second copy started while the first was open");
  test::writeFile(goOn, "");
  ASSERT_TRUE(test::runLoopUntil([&] { return test::exists(noted); }));
  EXPECT_EQ(test::readFile(noted), "microphone\n");
  EXPECT_EQ(test::readFile(starts), "started\n");
  // Once it has ended, the next request starts it again; that copy stays
  // open, so the requests after it start no third one.
  ASSERT_EQ(g_unlink(goOn.c_str()), 0);
  // The request is repeated inside the wait because "started-with" appears just before the first
  // script exits; until the plug-in has noticed that exit, a request starts nothing.
  ASSERT_TRUE(test::runLoopUntil(
      [&] {
        call("openPrivacyAndSecurity", microphone);
        return test::readFile(starts) == "started\nstarted\n";
      },
      std::chrono::milliseconds(5000)));
}

// The desktop is known here but its program is not on PATH. The reply is false, the same as for an
// unknown desktop, and not an error.
TEST(RuvoCommonPluginTest, AMissingSettingsProgramIsReportedAsNotStarted) {
  const std::string empty = test::testRoot() + "/empty-bin";
  g_mkdir_with_parents(empty.c_str(), 0700);
  ScopedPath path(empty);
  ScopedDesktop desktop("GNOME");
  EXPECT_EQ(call("openPrivacyAndSecurity", map({{EncodableValue("type"), EncodableValue("")}})), EncodableValue(false));
}

// Names are compared exactly: a trailing space or one letter in another case makes a different
// method.
TEST(RuvoCommonPluginTest, UnknownNamesAndOtherLetterCasesAreNotImplemented) {
  for (const char* method : {"getplatformversion", "GetSystemRegion", "getScreenSize ", "showabout",
                             "openPrivacyAndSecurity2", "", "unknown"}) {
    SCOPED_TRACE(method);
    try {
      call(method);
      ADD_FAILURE() << "answered";
    } catch (const MissingImplementationError& e) {
      EXPECT_EQ(std::string(e.what()),
                std::string("No implementation found for method ") + method + " on channel ruvo_common");
    }
  }
}

// The raw binding passes the territory on as the plug-in gives it ("nz"), while PluginHelper turns
// it into upper case ("NZ").
TEST(RuvoCommonPluginTest, TheProgramsBindingSpeaksToThePlugin) {
  plugin();
  g_setenv("LC_ALL", "en_nz.UTF-8", TRUE);
  EXPECT_EQ(test::await(RuvoCommon::getSystemRegion()), std::optional<std::string>("nz"));
  EXPECT_EQ(test::await(PluginHelper::getSystemRegion()), "NZ");
  // An absent reply becomes an empty text and fails the comparison instead of throwing.
  EXPECT_EQ(test::await(RuvoCommon::getPlatformVersion()).value_or("").rfind("Linux ", 0), 0u);
  EXPECT_EQ(test::await(PluginHelper::getScreenSize()), ScreenRect{});
  test::await(RuvoCommon::showAbout());

  ScopedDesktop desktop("GNOME");
  LaunchRecorder recorder;
  EXPECT_EQ(test::await(RuvoCommon::openPrivacyAndSecurity("Privacy_Microphone")), std::optional<bool>(true));
  test::await(RuvoCommon::openPrivacyAndSecurity(std::nullopt));
  EXPECT_EQ(recorder.launches, (std::vector<std::vector<std::string>>{{"gnome-control-center", "microphone"},
                                                                      {"gnome-control-center", "privacy"}}));
}

TEST(RuvoCommonPluginTest, LoadingFailuresNameTheLibrary) {
  try {
    (void)PluginLibrary::open(test::testRoot() + "/libmissing.so");
    ADD_FAILURE() << "opened";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("Cannot load the plug-in library " + test::testRoot() + "/libmissing.so"),
              std::string::npos)
        << e.what();
  }
  // A messenger of its own, because the program-wide one already has the plug-in's handler and
  // could not show that a failed registration leaves none behind.
  BinaryMessenger messenger;
  try {
    plugin().registerWith(messenger.registrar(), "no_such_entry_point");
    ADD_FAILURE() << "registered";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "The plug-in library " + kLibraryPath + " has no entry point no_such_entry_point");
  }
  EXPECT_FALSE(messenger.hasHandler("ruvo_common"));
}

// The files are empty, so this is about finding a path, not loading. The first folder lacks the
// file, the empty name is passed over, and the second folder wins although the third has the file
// too.
TEST(RuvoCommonPluginTest, TheLibraryIsLookedForInEachFolderInTurn) {
  const std::string root = test::testRoot();
  test::writeFile(root + "/second/libx.so", "");
  test::writeFile(root + "/third/libx.so", "");
  g_mkdir_with_parents((root + "/first").c_str(), 0700);
  EXPECT_EQ(locatePluginLibrary("libx.so", {root + "/first", "", root + "/second", root + "/third"}),
            root + "/second/libx.so");
  // The message lists the folders really searched, so the empty name does not appear in it.
  try {
    (void)locatePluginLibrary("libx.so", {root + "/first", ""});
    ADD_FAILURE() << "found";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "Cannot find the plug-in library libx.so (looked in: " + root + "/first)");
  }
}

TEST(RuvoCommonPluginTest, AProgramInTheBuildTreeRegistersTheBuildTreesPlugin) {
  // The test program lives below the build tree, not beside the plug-in.
  const auto folders = libraryFolders();
  ASSERT_EQ(folders.size(), 2u);
  EXPECT_EQ(folders[1], std::string(settings::kBuildTreeDir));
  EXPECT_NO_THROW(registerPlugins());
}

}  // namespace
}  // namespace lorvane

// Saving a download: the name the save dialog proposes, and the file the
// bytes end up in.
#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "helpers/common_helper.h"
#include "pages/home/controller.h"
#include "support/config_test_fixture.h"
#include "support/http_cache_test_support.h"
#include "support/manual_clock.h"
#include "support/test_environment.h"

namespace lorvane {
namespace {

// The local time set in SetUp, 2024-03-05 14:07:09, written as date, underscore and time. It
// stands in for a file name wherever the page gives none that can be used.
constexpr const char* kNow = "20240305_140709";

// Each test drives the controller's download handler with a scripted save dialog: the seam notes
// the name it was offered in proposedNames and replies with the next entry of answers. Replies
// must therefore be queued before the download call that uses them.
class HomeDownloadsTest : public test::ConfigFixture {
 protected:
  void SetUp() override {
    ConfigFixture::SetUp();
    initWith(std::nullopt);
    GRefPtr<GTimeZone> zone = adoptGRef(g_time_zone_new_local());
    // Built in the local zone, so the clock's local fields read 14:07:09 whatever zone the machine
    // is in.
    clock.setNow(adoptGRef(g_date_time_new(zone.get(), 2024, 3, 5, 14, 7, 9)).get());
    HomePageController::Seams seams;
    seams.chooseSavePath = [this](const std::string& proposed, GtkWindow*) -> Task<std::optional<std::string>> {
      proposedNames.push_back(proposed);
      std::optional<std::string> answer;
      // With no reply queued the dialog returns nullopt, as if cancelled, so the naming tests need
      // no path.
      if (!answers.empty()) {
        answer = answers.front();
        answers.pop_front();
      }
      co_return answer;
    };
    controller = std::make_unique<HomePageController>(std::move(seams));
  }
  void download(std::vector<std::uint8_t> bytes, std::optional<std::string> filename,
                std::optional<std::string> extension) {
    // Waits for the whole download, dialog included, so names and files can be checked as soon as
    // this returns.
    test::await(controller->onWebViewDownloadFile(std::move(bytes), std::move(filename), std::move(extension), nullptr));
  }

  // Declared before the controller, so it is destroyed after it.
  test::ManualClock clock;
  std::unique_ptr<HomePageController> controller;
  std::vector<std::string> proposedNames;
  std::deque<std::optional<std::string>> answers;  // the dialog's replies, in order
  const std::string folder = test::freshDirectory(test::testRoot(), "saved");
};

TEST_F(HomeDownloadsTest, ProposedNameIsFileNameDotExtensionWithDefaults) {
  const std::string appName = Config::appName();
  // An empty app name would turn the appName row below into a repeat of the "" row and prove
  // nothing.
  ASSERT_FALSE(appName.empty());
  struct Case {
    std::optional<std::string> filename;
    std::optional<std::string> extension;
    std::string proposed;
  };
  const std::vector<Case> cases = {
      {"Product roadmap", "png", "Product roadmap.png"},
      {"Recent files – Lorvane", "svg", "Recent files – Lorvane.svg"},
      {"Roadmap.v2 (final)", "png", "Roadmap.v2 (final).png"},  // passed on, not shortened
      {std::string(300, 'n'), "txt", std::string(300, 'n') + ".txt"},
      {"Outline", std::nullopt, "Outline.lorvane"},
      {"Outline", "", "Outline.lorvane"},
      {std::nullopt, "png", std::string(kNow) + ".png"},
      {"", "png", std::string(kNow) + ".png"},
      {appName, "png", std::string(kNow) + ".png"},
      {appName + " ", "png", appName + " .png"},  // only the exact name counts
      {std::nullopt, std::nullopt, std::string(kNow) + ".lorvane"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.filename.value_or("(none)") + " / " + c.extension.value_or("(none)"));
    // Leaves only this case's proposal, so the size check means exactly one dialog per download.
    proposedNames.clear();
    download({1, 2, 3}, c.filename, c.extension);
    ASSERT_EQ(proposedNames.size(), 1u);
    EXPECT_EQ(proposedNames[0], c.proposed);
  }
}

TEST_F(HomeDownloadsTest, NamesFromThePageLosePathSeparatorsAndControlCharacters) {
  struct Case {
    std::string filename;
    std::string extension;
    std::string proposed;
  };
  // Separators and control characters are dropped, not replaced, while dots and colons stay:
  // "../../.config" keeps 2 + 2 + 1 dots and becomes ".....config". The bytes c2 85 are one
  // character, U+0085, and go together, leaving the two spaces around them. Defaults are chosen
  // after this cleaning, which is why "///" ends as the timestamp.
  const std::vector<Case> cases = {
      {"../../.config/autostart/evil", "desktop", ".....configautostartevil.desktop"},
      {"/etc/passwd", "txt", "etcpasswd.txt"},
      {"C:\\Users\\me\\report", "pdf", "C:Usersmereport.pdf"},
      {"line\nbreak\ttab\rreturn\x7f", "png", "linebreaktabreturn.png"},
      {"bell\x07 and C1 \xc2\x85 next line", "png", "bell and C1  next line.png"},
      {"name", "p/n\\g", "name.png"},
      {"name", "/", "name.lorvane"},  // nothing left of the extension: the default
      {"///", "png", std::string(kNow) + ".png"},  // nothing left of the name: the timestamp
      {"\n", "png", std::string(kNow) + ".png"},
      {"bad \xff byte", "png", "bad \xef\xbf\xbd byte.png"},  // the dialog needs UTF-8
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.filename);
    proposedNames.clear();
    download({1}, c.filename, c.extension);
    ASSERT_EQ(proposedNames.size(), 1u);
    EXPECT_EQ(proposedNames[0], c.proposed);
  }
}

TEST_F(HomeDownloadsTest, BytesGoToTheChosenPathReplacingWhatWasThere) {
  // Zero bytes, a CR LF pair and 0xff would show up any text conversion or a stop at the first
  // zero; all 11 bytes must arrive.
  const std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0x00, 0xff, 0x00};
  const std::string path = folder + "/roadmap.png";
  test::writeFile(path, std::string(4096, 'x'));  // a longer file: nothing of it may remain
  answers.push_back(path);
  download(png, "roadmap", "png");
  EXPECT_EQ(test::readFile(path), std::string(png.begin(), png.end()));

  // An empty download is an empty file.
  const std::string empty = folder + "/empty.lorvane";
  answers.push_back(empty);
  download({}, "empty", std::nullopt);
  ASSERT_TRUE(test::exists(empty));
  EXPECT_EQ(test::readFile(empty), "");
}

// A cancel may come as nullopt or as an empty path. Both are tried with the name of a file that
// already exists, which must keep its content.
TEST_F(HomeDownloadsTest, CancelledDialogWritesNothing) {
  const std::string existing = folder + "/kept.txt";
  test::writeFile(existing, "kept");
  answers.push_back(std::nullopt);
  download({'n', 'e', 'w'}, "kept", "txt");
  answers.push_back(std::string());
  download({'n', 'e', 'w'}, "kept", "txt");
  EXPECT_EQ(proposedNames.size(), 2u);
  EXPECT_EQ(test::readFile(existing), "kept");
  GDir* listing = g_dir_open(folder.c_str(), 0, nullptr);
  ASSERT_NE(listing, nullptr);
  // The full listing is compared, so a stray partial or temporary file fails the test too. Names
  // are copied because the strings belong to the open directory handle.
  std::vector<std::string> names;
  while (const char* name = g_dir_read_name(listing)) names.emplace_back(name);
  g_dir_close(listing);
  EXPECT_EQ(names, std::vector<std::string>{"kept.txt"});
}

// The chosen path lies in a folder that does not exist: the failed write must not reach the caller
// as an exception, and the folder must not be created to make it succeed.
TEST_F(HomeDownloadsTest, UnwritablePathEndsQuietly) {
  answers.push_back(folder + "/no such folder/file.png");
  EXPECT_NO_THROW(download({1, 2}, "file", "png"));
  EXPECT_FALSE(test::exists(folder + "/no such folder"));
}

}  // namespace
}  // namespace lorvane

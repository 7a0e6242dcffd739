// An export too large for one message, as the page sends it: in pieces
// through the bridge, to the file the person chose. What is not saved is
// said so; what the page has sent is saved before the client quits.
#include <gtest/gtest.h>

#include <glib/gstdio.h>

#include <string>
#include <vector>

#include "home_client_fixture.h"

namespace lorvane::home_client_test {
namespace {

// Removes a folder of plain files.
void removeFolder(const std::string& folder) {
  if (GDir* dir = g_dir_open(folder.c_str(), 0, nullptr)) {
    while (const char* name = g_dir_read_name(dir)) g_remove((folder + "/" + name).c_str());
    g_dir_close(dir);
  }
  g_rmdir(folder.c_str());
}

struct Failure {
  std::string path;
  std::string reason;
};

class StreamedExportTest : public HomeClientTest {
 protected:
  void SetUp() override {
    HomeClientTest::SetUp();
    controller_->seams().tellExportFailed = [this](const std::string& path, const std::string& reason,
                                                   GtkWindow*) -> Task<void> {
      failures_.push_back({path, reason});
      co_return;
    };
  }

  // The first piece, as the page's script sends it: the save dialog is asked
  // and the download's number comes back.
  std::int64_t start(const std::string& text) {
    const json opened = callAsync("return await lorvaneBridge.callHandler('flutterDownloadBob', {filename: 'map', url: 'blob:x', "
                                  "mimeType: 'image/png', base64: btoa('" + text + "'), stream: true});");
    EXPECT_TRUE(opened.is_object() && opened.contains("stream")) << opened;
    return opened.value("stream", std::int64_t(-1));
  }
  // A further message of download `number`; its outcome as the page sees it.
  json send(std::int64_t number, const std::string& fields) {
    return callAsync("try { await lorvaneBridge.callHandler('flutterDownloadBob', {stream: " + std::to_string(number) +
                     ", " + fields + "}); return 'ok'; } catch (e) { return 'refused: ' + e; }");
  }

  std::vector<Failure> failures_;
};

TEST_F(StreamedExportTest, AnExportThatCannotBeSavedIsNeverSavedSilently) {
  openMainView();
  const std::int64_t number = start("first piece, ");
  EXPECT_EQ(send(number, "base64: btoa('second piece')"), "ok");
  ASSERT_EQ(saves_.size(), 1u);
  // The folder goes away before the last piece (a removed drive, a network
  // folder gone).
  removeFolder(saveDir_);
  ASSERT_FALSE(test::exists(saveDir_));
  const json outcome = send(number, "done: true");
  EXPECT_NE(outcome, "ok");
  ASSERT_TRUE(test::runLoopUntil([&] { return !failures_.empty(); }, 10s)) << "nobody was told";
  ASSERT_EQ(failures_.size(), 1u);
  EXPECT_EQ(failures_[0].path, saves_[0].path);
  EXPECT_NE(failures_[0].reason.find(saves_[0].path), std::string::npos) << failures_[0].reason;
  EXPECT_FALSE(test::exists(saves_[0].path));
}

TEST_F(StreamedExportTest, AnExportSavedWholeTellsNobodyOfAFailure) {
  openMainView();
  const std::int64_t number = start("first piece, ");
  EXPECT_EQ(send(number, "base64: btoa('second piece')"), "ok");
  EXPECT_EQ(send(number, "done: true"), "ok");
  EXPECT_EQ(test::readFile(saves_.at(0).path), "first piece, second piece");
  EXPECT_TRUE(failures_.empty());
}

}  // namespace
}  // namespace lorvane::home_client_test

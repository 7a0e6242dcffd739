// An export written piece by piece: the file appears under its name only when
// it is whole, and a download given up leaves nothing behind.
#include "webview/streamed_download.h"

#include <gtest/gtest.h>
#include <glib.h>
#include <sys/resource.h>

#include <csignal>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/base64.h"
#include "support/http_cache_test_support.h"
#include "support/test_environment.h"

namespace lorvane {
namespace {

// Gives an empty list also when the folder cannot be opened, so an empty result alone does not
// prove that the folder is there.
std::vector<std::string> filesIn(const std::string& folder) {
  std::vector<std::string> names;
  if (GDir* dir = g_dir_open(folder.c_str(), 0, nullptr)) {
    while (const char* name = g_dir_read_name(dir)) names.emplace_back(name);
    g_dir_close(dir);
  }
  return names;
}

TEST(StreamedDownloadTest, PiecesBecomeTheFileWhenItIsDoneAndReplaceWhatWasThere) {
  const std::string folder = test::freshDirectory(test::testRoot(), "streamed");
  const std::string path = folder + "/map.png";
  test::writeFile(path, "an older file");
  {
    StreamedDownload download(path);
    test::await(download.append(encodeBase64("first, ")));
    // An empty piece is accepted and adds nothing: the finished file reads "first, second".
    test::await(download.append(encodeBase64("")));
    test::await(download.append(encodeBase64("second")));
    EXPECT_EQ(test::readFile(path), "an older file") << "replaced before it was whole";
    test::await(download.finish());
  }
  EXPECT_EQ(test::readFile(path), "first, second");
  // One exact name is expected, so a working file left beside the finished one would fail here
  // too.
  EXPECT_EQ(filesIn(folder), std::vector<std::string>{"map.png"});
}

TEST(StreamedDownloadTest, ADownloadGivenUpLeavesNothingBehind) {
  const std::string folder = test::freshDirectory(test::testRoot(), "given-up");
  {
    // Never finished: the inner scope destroys the object first, and only then is the folder
    // listed, because the clean-up must have happened by the end of the object's life.
    StreamedDownload abandoned(folder + "/a.bin");
    test::await(abandoned.append(encodeBase64("part")));
  }
  {
    StreamedDownload bad(folder + "/b.bin");
    EXPECT_THROW(test::await(bad.append("not base64!")), std::runtime_error);
    // One bad piece spoils the whole download: after it even valid Base64 is refused, and so is
    // finish().
    EXPECT_THROW(test::await(bad.append(encodeBase64("more"))), std::runtime_error);
    EXPECT_THROW(test::await(bad.finish()), std::runtime_error);
  }
  EXPECT_TRUE(filesIn(folder).empty());
  // Here the constructor itself throws, before there is any task to await.
  EXPECT_THROW(StreamedDownload(folder + "/no such folder/c.bin"), std::runtime_error);
}

// A disk that refuses the bytes (full, over quota, a file too large for
// it): the download fails, at the piece or at its end, and neither the
// chosen name nor the hidden file is left.
TEST(StreamedDownloadTest, AWriteTheDiskRefusesIsAFailureAndLeavesNothing) {
  const std::string folder = test::freshDirectory(test::testRoot(), "refused");
  const std::string path = folder + "/map.png";
  struct FileSizeLimit {
    rlimit before{};
    void (*signalBefore)(int) = std::signal(SIGXFSZ, SIG_IGN);
    FileSizeLimit(rlim_t bytes) {
      getrlimit(RLIMIT_FSIZE, &before);
      rlimit limited = before;
      limited.rlim_cur = bytes;
      setrlimit(RLIMIT_FSIZE, &limited);
    }
    ~FileSizeLimit() {
      setrlimit(RLIMIT_FSIZE, &before);
      std::signal(SIGXFSZ, signalBefore);
    }
  };
  bool failed = false;
  {
    StreamedDownload download(path);
    const FileSizeLimit limit(64 * 1024);
    try {
      test::await(download.append(encodeBase64(std::string(48 * 1024, 'a'))));
      test::await(download.append(encodeBase64(std::string(48 * 1024, 'b'))));
      test::await(download.finish());
    } catch (const std::runtime_error& error) {
      failed = true;
      EXPECT_NE(std::string(error.what()).find("cannot write"), std::string::npos) << error.what();
    }
  }
  EXPECT_TRUE(failed) << "reported as saved";
  EXPECT_TRUE(filesIn(folder).empty());
}

}  // namespace
}  // namespace lorvane

// What a page saves through the client, driven without an engine: the
// messages of the "flutterDownloadBob" handler (an export whole, or in
// numbered pieces to the file the person chose), the blob responses the view
// hands to the page, and the engine's own downloads.
#include "webview/page_downloads.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/base64.h"
#include "platform/g_ref_ptr.h"
#include "support/test_environment.h"

namespace lorvane {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

// A 1 x 1 PNG.
const std::string kOnePixelPng =
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==";

// What is in `folder`, hidden files included, by name.
std::map<std::string, std::string> savedFilesIn(const std::string& folder) {
  std::map<std::string, std::string> files;
  if (GDir* dir = g_dir_open(folder.c_str(), 0, nullptr)) {
    while (const char* name = g_dir_read_name(dir)) files[name] = test::readFile(folder + "/" + name);
    g_dir_close(dir);
  }
  return files;
}

// The view: what the downloads asked of it, in order. The save dialog
// answers `<folder>/<name>.<extension>`, or nothing when the person cancels.
struct ExportingView final : PageDownloads::Host {
  std::vector<std::string> calls;
  std::optional<std::string> title = "Quarterly map";
  std::string folder;
  bool cancelDialog = false;
  std::function<void()> whileDialogOpen;

  void callPageFunction(const std::string& name, ordered_json argument) override {
    calls.push_back("page " + name + " " + argument.dump());
  }
  std::optional<std::string> pageTitle() override { return title; }
  Task<void> saveDownload(std::vector<std::uint8_t> bytes, std::optional<std::string> filename,
                          std::optional<std::string> extension) override {
    calls.push_back("save " + filename.value_or("-") + " ." + extension.value_or("-") + " " +
                    std::to_string(bytes.size()) + " bytes");
    co_return;
  }
  Task<std::optional<std::string>> chooseDownloadPath(std::optional<std::string> filename,
                                                      std::optional<std::string> extension) override {
    const std::string name = filename.value_or("-") + "." + extension.value_or("-");
    calls.push_back("choose " + name);
    if (whileDialogOpen) whileDialogOpen();
    if (cancelDialog) co_return std::nullopt;
    co_return folder + "/" + name;
  }
  void downloadFailed(const std::string& path, const std::string&) override {
    GUniquePtr<char> name(g_path_get_basename(path.c_str()));
    calls.push_back(std::string("failed ") + name.get());
  }
};

// One message's answer as text: the reply, or "throws <what>".
std::string answerText(PageDownloads& downloads, const std::string& message) {
  try {
    return test::await(downloads.answer(json::parse(message))).dump();
  } catch (const std::exception& e) {
    return std::string("throws ") + e.what();
  }
}

// The whole protocol of the handler: each case is a run of messages (or the
// end of the document) to one view's downloads, with the answers, what the
// view was asked and the files left in the chosen folder.
TEST(PageDownloadsTest, TheHandlersMessagesSaveAnExportWholeOrInPieces) {
  const std::string pieceA = encodeBase64("first, ");
  const std::string pieceB = encodeBase64("second");
  const std::string start = R"([{"stream": true, "filename": "map", "url": "blob:x", "mimeType": "text/plain", "base64": ")" +
                            pieceA + R"("}])";
  const auto piece = [](int number, const std::string& base64) {
    return R"([{"stream": )" + std::to_string(number) + R"(, "base64": ")" + base64 + R"("}])";
  };
  const auto done = [](int number) { return R"([{"stream": )" + std::to_string(number) + R"(, "done": true}])"; };
  const std::string kNewDocument = "(a new document)";
  struct Step {
    std::string message;  // kNewDocument: the document goes
    std::string answer;   // the reply, or "throws " and the start of the error
  };
  struct Case {
    const char* name;
    bool cancelDialog;
    std::vector<Step> steps;
    std::vector<std::string> calls;
    std::map<std::string, std::string> files;
  };
  const std::vector<Case> cases = {
      {"whole, with its type",
       false,
       {{R"([{"filename": "map", "url": "blob:x", "mimeType": "image/png", "base64": ")" + kOnePixelPng + R"("}])",
         "null"}},
       {"save map .png 70 bytes"},
       {}},
      {"whole, named by the page's title and typed by its bytes",
       false,
       {{R"([{"filename": "Unknown", "url": "blob:x", "base64": ")" + kOnePixelPng + R"("}])", "null"}},
       {"save Quarterly map .png 70 bytes"},
       {}},
      {"whole, but not Base64",
       false,
       {{R"([{"url": "blob:x", "base64": "%%%"}])", "throws flutterDownloadBob: the download's data is not valid Base64"}},
       {},
       {}},
      {"no request", false, {{"[]", "throws flutterDownloadBob: no download request"}}, {}, {}},
      {"in pieces, until done",
       false,
       {{start, R"({"stream":1})"}, {piece(1, pieceB), "null"}, {done(1), "null"}},
       {"choose map.txt"},
       {{"map.txt", "first, second"}}},
      {"the dialog cancelled: nothing to continue",
       true,
       {{start, "null"}, {piece(1, pieceB), "throws flutterDownloadBob: no download 1"}},
       {"choose map.txt"},
       {}},
      {"a number never given", false, {{piece(7, pieceB), "throws flutterDownloadBob: no download 7"}}, {}, {}},
      {"a piece without its data gives the download up",
       false,
       {{start, R"({"stream":1})"},
        {R"([{"stream": 1}])", "throws a piece without its data"},
        {piece(1, pieceB), "throws flutterDownloadBob: no download 1"}},
       {"choose map.txt", "failed map.txt"},
       {}},
      {"a piece that is not Base64 gives the download up",
       false,
       {{start, R"({"stream":1})"},
        {piece(1, "%%%"), "throws a piece of the download is not valid Base64"},
        {done(1), "throws flutterDownloadBob: no download 1"}},
       {"choose map.txt", "failed map.txt"},
       {}},
      {"a new document ends what the old one sent, and the person is told",
       false,
       {{start, R"({"stream":1})"}, {kNewDocument, ""}, {piece(1, pieceB), "throws flutterDownloadBob: no download 1"}},
       {"choose map.txt", "failed map.txt"},
       {}},
      {"a new document after the end leaves the file",
       false,
       {{start, R"({"stream":1})"}, {done(1), "null"}, {kNewDocument, ""}},
       {"choose map.txt"},
       {{"map.txt", "first, "}}},
      {"two at once, each by its number",
       false,
       {{start, R"({"stream":1})"},
        {R"([{"stream": true, "filename": "plan", "url": "blob:y", "mimeType": "text/plain", "base64": ")" + pieceB +
             R"("}])",
         R"({"stream":2})"},
        {piece(1, pieceB), "null"},
        {done(2), "null"},
        {done(1), "null"}},
       {"choose map.txt", "choose plan.txt"},
       {{"map.txt", "first, second"}, {"plan.txt", "second"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExportingView view;
    view.folder = test::freshDirectory(test::testRoot(), "downloads");
    view.cancelDialog = c.cancelDialog;
    {
      PageDownloads downloads(view);
      for (const Step& step : c.steps) {
        if (step.message == kNewDocument) {
          downloads.documentClosed();
          continue;
        }
        SCOPED_TRACE(step.message);
        const std::string answer = answerText(downloads, step.message);
        EXPECT_TRUE(answer.starts_with(step.answer)) << answer;
      }
      // What is there while the view lives: a download given up left nothing
      // behind, not even its hidden file.
      EXPECT_EQ(savedFilesIn(view.folder), c.files);
    }
    EXPECT_EQ(view.calls, c.calls);
    EXPECT_EQ(savedFilesIn(view.folder), c.files);
  }
}

// The page went while the person was still choosing the file: nothing will
// send the rest, so no file is begun, and the person, who chose one, is told.
TEST(PageDownloadsTest, APageGoneWhileItsSaveDialogWasOpenBeginsNoFile) {
  ExportingView view;
  view.folder = test::freshDirectory(test::testRoot(), "downloads");
  PageDownloads downloads(view);
  view.whileDialogOpen = [&] { downloads.documentClosed(); };
  const std::string start = R"([{"stream": true, "filename": "map", "url": "blob:x", "mimeType": "text/plain", "base64": ")" +
                            encodeBase64("first") + R"("}])";
  EXPECT_EQ(answerText(downloads, start), "null");
  EXPECT_EQ(answerText(downloads, R"([{"stream": 1, "done": true}])"), "throws flutterDownloadBob: no download 1");
  EXPECT_EQ(view.calls, (std::vector<std::string>{"choose map.txt", "failed map.txt"}));
  EXPECT_EQ(savedFilesIn(view.folder), (std::map<std::string, std::string>{}));
}

// A download that cannot even begin (the chosen folder went away) is a
// failure the person is told of.
TEST(PageDownloadsTest, AFileThatCannotBeCreatedIsAFailure) {
  ExportingView view;
  view.folder = test::freshDirectory(test::testRoot(), "downloads") + "/gone";
  PageDownloads downloads(view);
  const std::string answer =
      answerText(downloads, R"([{"stream": true, "filename": "map", "url": "blob:x", "mimeType": "text/plain", "base64": ""}])");
  EXPECT_TRUE(answer.starts_with("throws cannot create a file beside ")) << answer;
  EXPECT_EQ(view.calls, (std::vector<std::string>{"choose map.txt", "failed map.txt"}));
}

// A blob the view is sent to is not shown but read by the page; of the
// engine's own downloads only an image's data address is saved, named by
// the page's title.
TEST(PageDownloadsTest, BlobsGoToThePageAndOnlyImageAddressesAreSavedOfTheEnginesDownloads) {
  ExportingView view;
  PageDownloads downloads(view);
  EXPECT_FALSE(downloads.navigationResponse("blob:http://www.lorvane.localhost:47800/1f", "map.png", "image/png"));
  EXPECT_TRUE(downloads.navigationResponse("http://www.lorvane.localhost:47800/files/r.bin", "r.bin", std::nullopt));
  EXPECT_EQ(view.calls, std::vector<std::string>{
                            R"(page flutterDownloadBob {"filename":"map.png","url":"blob:http://www.lorvane.localhost:47800/1f","mimeType":"image/png","base64":null})"});

  struct Case {
    std::string address;
    std::optional<std::string> title;
    std::vector<std::string> calls;
  };
  const std::vector<Case> cases = {
      {"data:image/png;base64," + kOnePixelPng, "Exports", {"save Exports .png 70 bytes"}},
      {"data:image/svg+xml,%3Csvg%2F%3E", std::nullopt, {"save - .svg 6 bytes"}},
      {"data:text/plain;base64,aGVsbG8=", "Exports", {}},
      {"data:image/png;base64,iVBOR%%%", "Exports", {}},
      {"http://www.lorvane.localhost:47800/files/roadmap.png", "Exports", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    view.calls.clear();
    view.title = c.title;
    test::await(downloads.engineDownload(c.address));
    EXPECT_EQ(view.calls, c.calls);
  }
}

}  // namespace
}  // namespace lorvane

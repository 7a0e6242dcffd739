// Exports in the real engine: a blob navigation goes to the page and comes
// back through the "flutterDownloadBob" handler; image data addresses are
// decoded natively; every other download is dropped.
#include "webview_test_fixture.h"

#include "platform/base64.h"

namespace lorvane::webview_test {
namespace {

// A 1 x 1 PNG.
const std::string kPngBase64 =
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==";

std::vector<std::uint8_t> pngBytes() { return decodeBase64(kPngBase64).value(); }

std::vector<std::uint8_t> bytesOf(const std::string& text) { return {text.begin(), text.end()}; }

class WebViewDownloadsTest : public WebViewTest {
 protected:
  void SetUp() override {
    WebViewTest::SetUp();
    if (HasFatalFailure()) return;
    g_signal_connect(WebViewHelper::webContext(), "download-started", G_CALLBACK(onDownloadStarted), this);
  }
  void TearDown() override {
    g_signal_handlers_disconnect_by_data(WebViewHelper::webContext(), this);
    WebViewTest::TearDown();
  }

  // Connected after the client's own handler, so by the time a download is
  // seen here the client has decided about it.
  static void onDownloadStarted(WebKitWebContext*, WebKitDownload* download, gpointer data) {
    WebKitURIRequest* request = webkit_download_get_request(download);
    static_cast<WebViewDownloadsTest*>(data)->announced.push_back(request ? webkit_uri_request_get_uri(request) : "");
  }

  bool waitForDownloads(std::size_t count, std::chrono::milliseconds timeout = 20s) {
    return test::runLoopUntil([&] { return recorded->downloads.size() >= count; }, timeout);
  }

  std::vector<std::string> announced;
};

TEST_F(WebViewDownloadsTest, BlobNavigationIsReadByThePageAndSavedWithTheTypesExtension) {
  const std::string page = open(kServiceHost, "/export");
  evaluate("document.title = 'Quarterly map'; const bytes = Uint8Array.from(atob('" + kPngBase64 + R"('), (c) => c.charCodeAt(0));
    location.href = URL.createObjectURL(new Blob([bytes], {type: 'image/png'}));
    true)");
  // The page waits a second before it reads the blob.
  ASSERT_TRUE(waitForDownloads(1, 30s));
  const auto& download = recorded->downloads[0];
  EXPECT_EQ(download.bytes, pngBytes());
  EXPECT_EQ(download.extension, "png");
  EXPECT_EQ(download.filename, "Quarterly map");
  // The view did not try to show the blob.
  EXPECT_EQ(uri(), page);
  EXPECT_EQ(evaluate("document.title"), "Quarterly map");
}

TEST_F(WebViewDownloadsTest, ImageDataAddressesAreDecodedAndOtherDownloadsAreDropped) {
  server.route("/files/report.bin", PageResponse{.contentType = "application/octet-stream",
                                                 .body = "ordinary file",
                                                 .headers = {{"Content-Disposition", "attachment; filename=r.bin"}}});
  const std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"4\"><text>ä &amp; b</text></svg>";
  GUniquePtr<char> svgEscaped(g_uri_escape_string(svg.c_str(), nullptr, FALSE));
  const std::string svgUrl = std::string("data:image/svg+xml,") + svgEscaped.get();
  open(kServiceHost, "/exports",
       test::htmlPage(R"(
         <a id="text" href="data:text/plain;base64,aGVsbG8=" download="hello.txt">text</a>
         <a id="binary" href="data:application/octet-stream;base64,aGVsbG8=" download="hello.bin">binary</a>
         <a id="file" href="/files/report.bin" download>file</a>
         <a id="png" href="data:image/png;base64,)" + kPngBase64 + R"(" download="image.png">png</a>
         <a id="svg" href=")" + svgUrl + R"(" download="image.svg">svg</a>
         <script>document.title = 'Exports';</script>)"));

  // One link at a time: a second navigation would cancel the first. Once the
  // engine has announced a download here, the client has decided about it.
  const auto click = [&](const std::string& id) {
    const std::size_t before = announced.size();
    evaluate("document.getElementById('" + id + "').click(); true");
    return test::runLoopUntil([&] { return announced.size() > before; }, 20s);
  };
  for (const char* dropped : {"text", "binary", "file"}) {
    SCOPED_TRACE(dropped);
    ASSERT_TRUE(click(dropped));
  }
  ASSERT_TRUE(click("png"));
  ASSERT_TRUE(waitForDownloads(1));
  ASSERT_TRUE(click("svg"));
  ASSERT_TRUE(waitForDownloads(2));
  // The dropped ones came first and went nowhere.
  ASSERT_EQ(recorded->downloads.size(), 2u);

  EXPECT_EQ(recorded->downloads[0].bytes, pngBytes());
  EXPECT_EQ(recorded->downloads[0].extension, "png");
  EXPECT_EQ(recorded->downloads[0].filename, "Exports");
  EXPECT_EQ(recorded->downloads[1].bytes, bytesOf(svg));
  EXPECT_EQ(recorded->downloads[1].extension, "svg");
  EXPECT_EQ(recorded->downloads[1].filename, "Exports");
  // The engine saved nothing of its own.
  const char* downloads = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  for (const char* dir : {downloads ? downloads : "", g_get_home_dir()}) {
    for (const char* name : {"hello.txt", "hello.bin", "r.bin", "report.bin", "image.png", "image.svg"}) {
      GUniquePtr<char> path(g_build_filename(dir, name, nullptr));
      EXPECT_FALSE(g_file_test(path.get(), G_FILE_TEST_EXISTS)) << path.get();
    }
  }
}

}  // namespace
}  // namespace lorvane::webview_test

#include "webview/page_downloads.h"

#include <algorithm>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "helpers/data_url.h"
#include "helpers/logger_helper.h"
#include "platform/base64.h"
#include "platform/mime_types.h"

namespace lorvane {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

constexpr const char* kPageClosed = "the page that was exporting it was closed before the export ended";

}  // namespace

PageDownloads::PageDownloads(Host& host) : host_(host) {}

void PageDownloads::readBlob(const std::string& url, std::optional<std::string> filename,
                             std::optional<std::string> mimeType) {
  if (!url.starts_with("blob")) return;
  const WebViewHookDownloadRequest request{std::move(filename), url, std::move(mimeType), std::nullopt};
  // The page answers later through the "flutterDownloadBob" handler.
  host_.callPageFunction("flutterDownloadBob", request.toJson());
}

bool PageDownloads::navigationResponse(const std::string& url, std::optional<std::string> suggestedFilename,
                                       std::optional<std::string> mimeType) {
  if (!url.starts_with("blob:")) return true;
  readBlob(url, std::move(suggestedFilename), std::move(mimeType));
  return false;
}

Task<ordered_json> PageDownloads::answer(json arguments) {
  if (!arguments.is_array() || arguments.empty()) throw std::runtime_error("flutterDownloadBob: no download request");
  if (const auto piece = arguments[0].find("stream");
      arguments[0].is_object() && piece != arguments[0].end() && piece->is_number_integer()) {
    const std::int64_t number = piece->get<std::int64_t>();
    Task<ordered_json> continuing = continueStreamed(number, std::move(arguments[0]));
    ordered_json reply = co_await continuing;
    co_return reply;
  }
  const auto request = WebViewHookDownloadRequest::fromJson(arguments[0]);
  if (arguments[0].value("stream", json(false)) == true) {
    Task<ordered_json> starting = startStreamed(request);
    ordered_json reply = co_await starting;
    co_return reply;
  }
  std::vector<std::uint8_t> bytes;
  if (request.base64) {
    auto decoded = decodeBase64(*request.base64);
    if (!decoded) throw std::runtime_error("flutterDownloadBob: the download's data is not valid Base64");
    bytes = std::move(*decoded);
  }
  auto [filename, extension] = nameAndExtension(request, bytes);
  Task<void> saving = host_.saveDownload(std::move(bytes), filename, extension);
  co_await saving;
  co_return nullptr;
}

// What the page says an export is: its name (or the page's title) and the
// extension of its type, from the type it gives or from its first bytes.
std::pair<std::string, std::string> PageDownloads::nameAndExtension(const WebViewHookDownloadRequest& request,
                                                                    const std::vector<std::uint8_t>& firstBytes) {
  std::string filename = request.filename.value_or("");
  const std::optional<std::string> mimeType = request.mimeType ? request.mimeType : detectMimeType(firstBytes, filename);
  std::string extension = extensionForMimeType(mimeType.value_or("")).value_or("");
  if (filename.empty() || filename == "Unknown") filename = host_.pageTitle().value_or("");
  return {std::move(filename), std::move(extension)};
}

// The first piece of an export too large for one message: the person picks
// the file, the piece goes to it, and the page is told the number to send
// the other pieces with (null when the dialog was cancelled).
Task<ordered_json> PageDownloads::startStreamed(WebViewHookDownloadRequest request) {
  std::string first = std::move(request.base64).value_or("");
  // The type is told from the first bytes; the piece itself is decoded with
  // the others, on the download's own thread.
  constexpr std::size_t kSniffChars = 4096;
  const auto sniffed = decodeBase64(std::string_view(first).substr(0, std::min(first.size(), kSniffChars) / 4 * 4));
  auto [filename, extension] = nameAndExtension(request, sniffed.value_or(std::vector<std::uint8_t>()));
  // The page may go while the dialog is open or the first piece is written:
  // then nothing will send the rest.
  const std::uint64_t document = documentsClosed_;
  const auto pageWent = [&](const std::string& path) {
    if (documentsClosed_ == document) return false;
    host_.downloadFailed(path, kPageClosed);
    return true;
  };
  Task<std::optional<std::string>> choosing = host_.chooseDownloadPath(filename, extension);
  std::optional<std::string> path = co_await choosing;
  if (!path || path->empty() || pageWent(*path)) co_return nullptr;
  std::shared_ptr<StreamedDownload> download;
  try {
    download = std::make_shared<StreamedDownload>(*path);
    Task<void> writing = download->append(std::move(first));
    co_await writing;
  } catch (const std::exception& e) {
    logger().e("flutterDownloadBob: the download to " + *path + " was given up: " + e.what());
    host_.downloadFailed(*path, e.what());
    throw;
  }
  if (pageWent(*path)) co_return nullptr;  // the download takes its hidden file with it
  const std::int64_t number = nextDownload_++;
  downloads_[number] = std::move(download);
  co_return ordered_json{{"stream", number}};
}

// A further piece of an export, or its end ({"stream": n, "done": true}).
Task<ordered_json> PageDownloads::continueStreamed(std::int64_t number, json piece) {
  auto found = downloads_.find(number);
  if (found == downloads_.end()) throw std::runtime_error("flutterDownloadBob: no download " + std::to_string(number));
  std::shared_ptr<StreamedDownload> download = found->second;
  bool finishing = false;
  try {
    if (piece.value("done", json(false)) == true) {
      finishing = true;
      downloads_.erase(number);
      Task<void> finishing = download->finish();
      co_await finishing;
      co_return nullptr;
    }
    auto base64 = piece.find("base64");
    if (base64 == piece.end() || !base64->is_string()) throw std::runtime_error("a piece without its data");
    Task<void> writing = download->append(std::move(base64->get_ref<std::string&>()));
    co_await writing;
  } catch (const std::exception& e) {
    // Given up: the page's next piece finds no download. A download no
    // longer listed, but not finishing, went with its document, which told.
    const bool listed = downloads_.erase(number) > 0;
    logger().e("flutterDownloadBob: the download to " + download->path() + " was given up: " + e.what());
    // Never "saved" by silence: the person is told the file is not there.
    if (listed || finishing) host_.downloadFailed(download->path(), e.what());
    throw;
  }
  co_return nullptr;
}

Task<void> PageDownloads::engineDownload(const std::string& url) {
  auto image = decodeImageDataUrl(url);
  if (!image) co_return;  // not an image address, or nothing to save
  const std::string extension = extensionForMimeType(image->mimeType).value_or("");
  std::vector<std::uint8_t> bytes = std::move(image->bytes);
  Task<void> saving = host_.saveDownload(std::move(bytes), host_.pageTitle(), extension);
  co_await saving;
}

void PageDownloads::documentClosed() {
  ++documentsClosed_;
  for (const auto& [number, download] : std::exchange(downloads_, {})) host_.downloadFailed(download->path(), kPageClosed);
}

}  // namespace lorvane

// What a view's page saves through the client, apart from the engine: a
// blob the view is sent to is read by the page and handed back through the
// "flutterDownloadBob" handler, whole or, when too large for one message, in
// numbered pieces written to the chosen file as they come (StreamedDownload);
// an image's data address the engine was asked to download is decoded here;
// any other download is not the client's. The view carries out what needs
// the page, the person or the window (Host), so a unit test drives the
// protocol with messages alone.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "models/webview_hook_models.h"
#include "platform/task.h"
#include "webview/streamed_download.h"

namespace lorvane {

class PageDownloads {
 public:
  // What the downloads ask of the view.
  class Host {
   public:
    // Calls a page function without waiting for its value (the page answers
    // through the handler later).
    virtual void callPageFunction(const std::string& name, nlohmann::ordered_json argument) = 0;
    // The title of the page shown; nothing without one.
    virtual std::optional<std::string> pageTitle() = 0;
    // An export handed over whole, for the client to save.
    virtual Task<void> saveDownload(std::vector<std::uint8_t> bytes, std::optional<std::string> filename,
                                    std::optional<std::string> extension) = 0;
    // Where an export in pieces goes: the save dialog's answer, nothing when
    // it was cancelled.
    virtual Task<std::optional<std::string>> chooseDownloadPath(std::optional<std::string> filename,
                                                                std::optional<std::string> extension) = 0;
    // An export in pieces was given up; nothing is at `path`.
    virtual void downloadFailed(const std::string& path, const std::string& reason) = 0;

   protected:
    ~Host() = default;
  };

  // The owner keeps this alive while one of its tasks runs (the bridge holds
  // the view's controller while a message is answered).
  explicit PageDownloads(Host& host);
  PageDownloads(const PageDownloads&) = delete;
  PageDownloads& operator=(const PageDownloads&) = delete;

  // Asks the page to read the blob at `url` and hand it back; does nothing
  // for another address.
  void readBlob(const std::string& url, std::optional<std::string> filename, std::optional<std::string> mimeType);
  // A response the view was sent to: whether the view shows it (false: a
  // blob, read by the page instead).
  bool navigationResponse(const std::string& url, std::optional<std::string> suggestedFilename,
                          std::optional<std::string> mimeType);
  // One message of the page's "flutterDownloadBob" handler (its argument
  // list): an export whole, the first piece of one ({"stream": true, ...},
  // answered with {"stream": n}, or null when the dialog was cancelled), a
  // further piece ({"stream": n, "base64": ...}) or the end ({"stream": n,
  // "done": true}). Throws std::runtime_error for a message that cannot be
  // carried out; a download it belonged to is given up.
  Task<nlohmann::ordered_json> answer(nlohmann::json arguments);
  // A download the engine was asked for: an image's data address is saved,
  // anything else is not.
  Task<void> engineDownload(const std::string& url);
  // The document is gone: nothing will send the other pieces of its exports,
  // and the person is told of each (so is one whose save dialog was still
  // open). Nothing of them stays in the chosen folder.
  void documentClosed();

 private:
  Task<nlohmann::ordered_json> startStreamed(WebViewHookDownloadRequest request);
  Task<nlohmann::ordered_json> continueStreamed(std::int64_t number, nlohmann::json piece);
  std::pair<std::string, std::string> nameAndExtension(const WebViewHookDownloadRequest& request,
                                                       const std::vector<std::uint8_t>& firstBytes);

  Host& host_;
  // Exports coming in pieces, by the number the page continues them with.
  std::map<std::int64_t, std::shared_ptr<StreamedDownload>> downloads_;
  std::int64_t nextDownload_ = 1;
  // Counts the documents gone: a task that waited (the save dialog, the
  // first write) tells by it whether its page is still there.
  std::uint64_t documentsClosed_ = 0;
};

}  // namespace lorvane

// An export too large for one message of the page bridge (a map's image of
// a hundred megabytes), written to its file piece by piece as the page sends
// it, so that only the disk bounds it. The pieces go to a hidden file beside
// the chosen one, which takes the chosen name when the page says it is
// done; a download that is given up (the page went away, a piece was bad, the
// disk refused) leaves nothing behind. Decoding and writing happen on a
// thread of the download's own, in the order the pieces came. The pieces
// handed over and the end are work that quitting waits for
// (UnfinishedWork); the hidden file of a download that is not done by then
// is removed (OwnTemporaryFiles), at the latest at the next start.
#pragma once

#include <memory>
#include <string>

#include "platform/serial_worker.h"
#include "platform/task.h"

namespace lorvane {

class StreamedDownload {
 public:
  // Creates the hidden file beside `path`; throws std::runtime_error when it
  // cannot be created.
  explicit StreamedDownload(std::string path);
  // Removes the hidden file unless finish() has renamed it.
  ~StreamedDownload();
  StreamedDownload(const StreamedDownload&) = delete;
  StreamedDownload& operator=(const StreamedDownload&) = delete;

  // Decodes one piece (Base64) and appends it. Throws std::runtime_error when
  // the piece is not Base64 or cannot be written; the download is then given
  // up.
  Task<void> append(std::string base64);
  // Closes the file and gives it the chosen name, replacing a file of that
  // name. Throws std::runtime_error when that fails.
  Task<void> finish();

  const std::string& path() const { return path_; }

 private:
  struct File;
  std::string path_;
  // Shared with the jobs on the worker.
  std::shared_ptr<File> file_;
  std::unique_ptr<SerialWorker> worker_ = std::make_unique<SerialWorker>();
};

}  // namespace lorvane

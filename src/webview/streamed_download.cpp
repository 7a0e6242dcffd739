/*
 * Writes a download to a temporary file on a worker thread and renames it into place at the end.
 * The constructor makes the file on the caller's thread; append() and finish() then queue jobs
 * that share its state with the object. The first failure is remembered there, so later jobs throw
 * instead of writing past a gap.
 */
#include "webview/streamed_download.h"

#include <glib.h>
#include <glib/gstdio.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <utility>

#include "platform/base64.h"
#include "platform/g_ref_ptr.h"

namespace lorvane {

// The hidden file and whether it is still to be removed. Touched only by the
// worker's jobs and, once they have all run, by the destructor.
struct StreamedDownload::File {
  std::string partPath;
  FILE* stream = nullptr;
  bool failed = false;
  bool renamed = false;

  void close() {
    if (stream) std::fclose(stream);
    stream = nullptr;
  }
};

StreamedDownload::StreamedDownload(std::string path) : path_(std::move(path)), file_(std::make_shared<File>()) {
  GUniquePtr<char> folder(g_path_get_dirname(path_.c_str()));
  GUniquePtr<char> name(g_path_get_basename(path_.c_str()));
  // For /out/map.png the pattern is /out/.map.png.XXXXXX, whose last six letters g_mkstemp_full
  // replaces in place. Staying in the same folder lets finish() rename the file instead of copying
  // it.
  GUniquePtr<char> pattern(g_build_filename(folder.get(), (std::string(".") + name.get() + ".XXXXXX").c_str(), nullptr));
  const int descriptor = g_mkstemp_full(pattern.get(), O_WRONLY, 0644);
  if (descriptor < 0) throw std::runtime_error("cannot create a file beside " + path_ + ": " + std::strerror(errno));
  file_->partPath = pattern.get();
  file_->stream = fdopen(descriptor, "wb");
  if (!file_->stream) {
    // The destructor does not run when a constructor throws, so the descriptor and the file are
    // given up here.
    close(descriptor);
    g_remove(file_->partPath.c_str());
    throw std::runtime_error("cannot write " + file_->partPath + ": " + std::strerror(errno));
  }
}

StreamedDownload::~StreamedDownload() {
  // The worker runs the pieces it was handed before it stops; after that
  // nothing else uses the file.
  worker_.reset();
  file_->close();
  if (!file_->renamed) g_remove(file_->partPath.c_str());
}

Task<void> StreamedDownload::append(std::string base64) {
  std::function<void()> write = [file = file_, base64 = std::move(base64)]() mutable {
    if (file->failed || !file->stream) throw std::runtime_error("the download was given up");
    auto bytes = decodeBase64(base64);
    // Frees the encoded text before the write, so that only the decoded bytes are held while the
    // disk is busy.
    std::string().swap(base64);
    if (!bytes) {
      file->failed = true;
      throw std::runtime_error("a piece of the download is not valid Base64");
    }
    // An empty piece writes nothing and is no error; a short write fails the whole download.
    if (!bytes->empty() && std::fwrite(bytes->data(), 1, bytes->size(), file->stream) != bytes->size()) {
      file->failed = true;
      throw std::runtime_error("cannot write " + file->partPath + ": " + std::strerror(errno));
    }
  };
  Task<void> writing = worker_->run(std::move(write));
  co_await writing;
}

Task<void> StreamedDownload::finish() {
  std::function<void()> close = [file = file_, path = path_] {
    if (file->failed || !file->stream) throw std::runtime_error("the download was given up");
    // fwrite may leave bytes in the stream's buffer, so a full disk can show up only here, before
    // the file takes its final name.
    const bool flushed = std::fflush(file->stream) == 0;
    file->close();
    if (!flushed) {
      file->failed = true;
      throw std::runtime_error("cannot write " + file->partPath + ": " + std::strerror(errno));
    }
    if (g_rename(file->partPath.c_str(), path.c_str()) != 0) {
      file->failed = true;
      throw std::runtime_error("cannot move " + file->partPath + " to " + path + ": " + std::strerror(errno));
    }
    // Tells the destructor that nothing is left to remove.
    file->renamed = true;
  };
  Task<void> closing = worker_->run(std::move(close));
  co_await closing;
}

}  // namespace lorvane

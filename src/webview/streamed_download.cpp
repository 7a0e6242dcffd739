#include "webview/streamed_download.h"

#include <fcntl.h>
#include <gio/gio.h>
#include <gio/gunixoutputstream.h>
#include <glib.h>
#include <glib/gstdio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <utility>

#include "platform/base64.h"
#include "platform/g_ref_ptr.h"
#include "platform/own_temporary_files.h"
#include "platform/unfinished_work.h"

namespace lorvane {
namespace {

std::runtime_error failure(const std::string& what, const GError* error) {
  return std::runtime_error(what + ": " + (error ? error->message : "unknown error"));
}

// Makes a rename inside `folder` last through a power cut.
void syncFolder(const std::string& folder) {
  const int descriptor = g_open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (descriptor < 0) return;
  fsync(descriptor);
  close(descriptor);
}

}  // namespace

// The hidden file, its stream and whether the file is still to be removed.
// Touched only by the worker's jobs and, once they have all run, by the
// destructor.
//
// Not g_file_replace on the chosen name: for a name that does not exist yet
// GIO writes the new file under that very name, without a hidden file and
// without a sync, and a cancelled or failed close leaves the part there. So
// the hidden file is the download's own, named `.<name>.XXXXXX` beside the
// chosen one, written through a GIO stream that reports every write and
// close error, synced before it takes the chosen name.
struct StreamedDownload::File {
  std::string partPath;
  GRefPtr<GOutputStream> stream;
  bool failed = false;
  bool renamed = false;

  void discard() {
    if (stream) g_output_stream_close(stream.get(), nullptr, nullptr);
    stream = nullptr;
  }
};

StreamedDownload::StreamedDownload(std::string path) : path_(std::move(path)), file_(std::make_shared<File>()) {
  GUniquePtr<char> folder(g_path_get_dirname(path_.c_str()));
  GUniquePtr<char> name(g_path_get_basename(path_.c_str()));
  GUniquePtr<char> pattern(g_build_filename(folder.get(), (std::string(".") + name.get() + ".XXXXXX").c_str(), nullptr));
  const int descriptor = g_mkstemp_full(pattern.get(), O_WRONLY | O_CLOEXEC, 0644);
  if (descriptor < 0) throw std::runtime_error("cannot create a file beside " + path_ + ": " + std::strerror(errno));
  file_->partPath = pattern.get();
  file_->stream = adoptGRef(g_unix_output_stream_new(descriptor, TRUE));
  // Removed when quitting, or at the next start should the client die.
  OwnTemporaryFiles::add(file_->partPath);
}

StreamedDownload::~StreamedDownload() {
  // The worker runs the pieces it was handed before it stops; after that
  // nothing else uses the file.
  worker_.reset();
  file_->discard();
  if (!file_->renamed) g_remove(file_->partPath.c_str());
  OwnTemporaryFiles::forget(file_->partPath);
}

Task<void> StreamedDownload::append(std::string base64) {
  std::function<void()> write = [file = file_, base64 = std::move(base64)]() mutable {
    if (file->failed || !file->stream) throw std::runtime_error("the download was given up");
    auto bytes = decodeBase64(base64);
    std::string().swap(base64);
    if (!bytes) {
      file->failed = true;
      throw std::runtime_error("a piece of the download is not valid Base64");
    }
    GUniqueOutPtr<GError> error;
    if (!bytes->empty() &&
        !g_output_stream_write_all(file->stream.get(), bytes->data(), bytes->size(), nullptr, nullptr, error.outPtr())) {
      file->failed = true;
      throw failure("cannot write " + file->partPath, error.get());
    }
  };
  // A piece the page has sent is written before the client quits: the
  // page may send its end right after.
  UnfinishedWork::Hold stillWriting;
  Task<void> writing = worker_->run(std::move(write));
  co_await writing;
}

Task<void> StreamedDownload::finish() {
  std::function<void()> close = [file = file_, path = path_] {
    if (file->failed || !file->stream) throw std::runtime_error("the download was given up");
    file->failed = true;  // until it has its name
    // On the disk before it takes the name: a power cut must not leave an
    // empty or partial file under the name the person chose.
    if (fsync(g_unix_output_stream_get_fd(G_UNIX_OUTPUT_STREAM(file->stream.get()))) != 0) {
      const int code = errno;
      file->discard();
      throw std::runtime_error("cannot write " + file->partPath + ": " + std::strerror(code));
    }
    // A network folder or a quota may report the failed write only here.
    GUniqueOutPtr<GError> error;
    const bool closed = g_output_stream_close(file->stream.get(), nullptr, error.outPtr());
    file->stream = nullptr;
    if (!closed) throw failure("cannot write " + file->partPath, error.get());
    if (g_rename(file->partPath.c_str(), path.c_str()) != 0) {
      throw std::runtime_error("cannot move " + file->partPath + " to " + path + ": " + std::strerror(errno));
    }
    file->renamed = true;
    file->failed = false;
    GUniquePtr<char> folder(g_path_get_dirname(path.c_str()));
    syncFolder(folder.get());
  };
  // The page has sent everything: quitting waits for the file to have its
  // name.
  UnfinishedWork::Hold stillClosing;
  Task<void> closing = worker_->run(std::move(close));
  co_await closing;
  OwnTemporaryFiles::forget(file_->partPath);
}

}  // namespace lorvane

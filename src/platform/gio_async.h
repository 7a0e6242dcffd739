// Awaiting a GIO-style asynchronous call (start with a GAsyncReadyCallback,
// finish with the GAsyncResult) from a Task.
//
//   GRefPtr<GAsyncResult> result = co_await gioAsync([&](GAsyncReadyCallback cb, gpointer data) {
//     webkit_web_view_evaluate_javascript(view, script, -1, nullptr, nullptr, nullptr, cb, data);
//   });
//   JSCValue* value = webkit_web_view_evaluate_javascript_finish(view, result.get(), error.outPtr());
//
// The caller keeps the source object alive across the await (hold a
// GRefPtr to it).
#pragma once

#include <gio/gio.h>

#include <coroutine>
#include <functional>

#include "platform/g_ref_ptr.h"

namespace lorvane {

class GioAsync {
 public:
  using Start = std::function<void(GAsyncReadyCallback, gpointer)>;
  explicit GioAsync(Start start) : start_(std::move(start)) {}

  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> handle) {
    handle_ = handle;
    start_(&GioAsync::onReady, this);
  }
  GRefPtr<GAsyncResult> await_resume() { return std::move(result_); }

 private:
  static void onReady(GObject*, GAsyncResult* result, gpointer data) {
    auto* self = static_cast<GioAsync*>(data);
    self->result_ = GRefPtr<GAsyncResult>(result);
    self->handle_.resume();
  }

  Start start_;
  std::coroutine_handle<> handle_;
  GRefPtr<GAsyncResult> result_;
};

inline GioAsync gioAsync(GioAsync::Start start) { return GioAsync(std::move(start)); }

}  // namespace lorvane

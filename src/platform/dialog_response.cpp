#include "platform/dialog_response.h"

#include <coroutine>
#include <optional>
#include <utility>
#include <vector>

#include "platform/g_ref_ptr.h"
#include "platform/main_loop.h"

namespace lorvane {
namespace {

// The first answer of a dialog: its "response", or for a dialog window its
// destruction without one. The waiting coroutine resumes from an idle
// callback, once the toolkit has finished delivering the signal. The
// reference held keeps the dialog's object alive until the handlers are gone.
class FirstAnswer {
 public:
  explicit FirstAnswer(gpointer dialog) : dialog_(G_OBJECT(dialog)) {
    handlers_.push_back(g_signal_connect(dialog, "response", G_CALLBACK(onResponse), this));
    if (GTK_IS_WIDGET(dialog)) handlers_.push_back(g_signal_connect(dialog, "destroy", G_CALLBACK(onDestroy), this));
  }
  ~FirstAnswer() {
    // A destroyed widget has already dropped every handler.
    for (const gulong handler : handlers_) {
      if (g_signal_handler_is_connected(dialog_.get(), handler)) g_signal_handler_disconnect(dialog_.get(), handler);
    }
  }
  FirstAnswer(const FirstAnswer&) = delete;
  FirstAnswer& operator=(const FirstAnswer&) = delete;

  bool destroyed() const { return destroyed_; }

  bool await_ready() const noexcept { return response_.has_value(); }
  void await_suspend(std::coroutine_handle<> handle) { waiting_ = handle; }
  int await_resume() const noexcept { return *response_; }

 private:
  void answer(int response) {
    if (response_) return;
    response_ = response;
    if (!waiting_) return;
    resumeOnNextIteration(std::exchange(waiting_, nullptr));
  }

  static void onResponse(GObject*, int response, gpointer self) { static_cast<FirstAnswer*>(self)->answer(response); }
  static void onDestroy(GtkWidget*, gpointer self) {
    auto* answer = static_cast<FirstAnswer*>(self);
    answer->destroyed_ = true;
    answer->answer(GTK_RESPONSE_NONE);
  }

  GRefPtr<GObject> dialog_;
  std::vector<gulong> handlers_;
  std::optional<int> response_;
  bool destroyed_ = false;
  std::coroutine_handle<> waiting_;
};

}  // namespace

Task<int> runDialog(GtkDialog* dialog) {
  FirstAnswer answer(dialog);
  gtk_widget_show_all(GTK_WIDGET(dialog));
  const int response = co_await answer;
  if (!answer.destroyed()) gtk_widget_destroy(GTK_WIDGET(dialog));
  co_return response;
}

Task<int> runNativeDialog(GtkNativeDialog* dialog) {
  FirstAnswer answer(dialog);
  gtk_native_dialog_show(dialog);
  const int response = co_await answer;
  co_return response;
}

}  // namespace lorvane

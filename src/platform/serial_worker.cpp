#include "platform/serial_worker.h"

#include <stdexcept>
#include <string>

#include "platform/g_ref_ptr.h"

namespace lorvane {

SerialWorker::SerialWorker() {
  // One thread at most, so jobs run one after another in the order they
  // were pushed; not exclusive, so no thread exists before the first job.
  GUniqueOutPtr<GError> error;
  pool_ = g_thread_pool_new(&SerialWorker::runOnThread, nullptr, 1, FALSE, error.outPtr());
  if (!pool_) throw std::runtime_error(std::string("Cannot create a worker thread: ") + error->message);
}

SerialWorker::~SerialWorker() { g_thread_pool_free(pool_, FALSE, TRUE); }

void SerialWorker::Handoff::await_suspend(std::coroutine_handle<> handle) {
  awaiting = handle;
  context = g_main_context_ref_thread_default();
  pending = worker->pending_;
  ++*pending;
  g_thread_pool_push(worker->pool_, this, nullptr);
}

void SerialWorker::runOnThread(gpointer job, gpointer) {
  auto* handoff = static_cast<Handoff*>(job);
  handoff->work();
  // Back to the awaiting coroutine's loop, in the order the jobs ran. Always
  // through a source of that loop: g_main_context_invoke could run the
  // callback here, on this thread, when the loop happens to be idle.
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(source, &SerialWorker::resumeOnMainLoop, handoff, nullptr);
  g_source_attach(source, handoff->context);
  g_source_unref(source);
}

gboolean SerialWorker::resumeOnMainLoop(gpointer job) {
  auto* handoff = static_cast<Handoff*>(job);
  --*handoff->pending;
  GMainContext* context = handoff->context;
  // The handoff lives in the coroutine's frame, which may end in resume().
  handoff->awaiting.resume();
  g_main_context_unref(context);
  return G_SOURCE_REMOVE;
}

}  // namespace lorvane

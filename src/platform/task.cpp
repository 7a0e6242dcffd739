/*
 * Holds the process-wide handler for exceptions that escaped a task, and falls back to standard
 * error while none is set.
 */
#include "platform/task.h"

#include <cstdio>
#include <exception>
#include <stdexcept>

namespace lorvane {
namespace {
UncaughtAsyncErrorHandler& handlerSlot() {
  static UncaughtAsyncErrorHandler handler;
  return handler;
}
}  // namespace

void setUncaughtAsyncErrorHandler(UncaughtAsyncErrorHandler handler) { handlerSlot() = std::move(handler); }

void reportUncaughtAsyncError(std::exception_ptr error) {
  if (auto& handler = handlerSlot()) {
    // The handler must not throw back into a coroutine's final step.
    try {
      handler(error);
    } catch (...) {
    }
    return;
  }
  // An exception_ptr cannot be inspected directly, so it is rethrown here to reach what().
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "Uncaught async error: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "Uncaught async error of unknown type\n");
  }
}

}  // namespace lorvane

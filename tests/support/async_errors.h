// Collects what reaches the uncaught-async-error hook while it lives.
#pragma once

#include <exception>
#include <string>
#include <vector>

#include "platform/task.h"

namespace lorvane::test {

// Takes over the uncaught-async-error handler and stores each error's text in arrival order.
// Destruction sets the handler to null rather than restoring an earlier one, so two collectors
// must not overlap.
class CollectedAsyncErrors {
 public:
  CollectedAsyncErrors() {
    setUncaughtAsyncErrorHandler([this](std::exception_ptr error) {
      try {
        std::rethrow_exception(error);
      } catch (const std::exception& e) {
        messages.push_back(e.what());
      } catch (...) {
        messages.push_back("unknown");
      }
    });
  }
  ~CollectedAsyncErrors() { setUncaughtAsyncErrorHandler(nullptr); }
  // The handler captures this, so the object must stay in place.
  CollectedAsyncErrors(const CollectedAsyncErrors&) = delete;
  CollectedAsyncErrors& operator=(const CollectedAsyncErrors&) = delete;

  std::vector<std::string> messages;
};

}  // namespace lorvane::test

// Work that still has to happen while the process is ending, such as the
// last error record before an abort, bounded in time.
#pragma once

#include <chrono>
#include <functional>

#include "platform/task.h"

namespace lorvane {

// Runs `work` on a thread of its own whose default main context is a new
// one, iterated until the work's task has finished, and waits for it at
// most `limit`. Returns whether it finished in time.
//
// Not on the caller's thread: the caller may be a terminate handler or a log
// writer that GLib calls while it holds one of its locks, and whatever the
// caller holds can then at worst keep the work from finishing, never keep the
// caller past the limit. The work uses nothing of the main loop, which may
// not run again. Work still running after the limit is left to end by
// itself, so it needs a time limit of its own (an HTTP request has one).
bool runBeforeExit(std::function<Task<void>()> work, std::chrono::milliseconds limit);

}  // namespace lorvane

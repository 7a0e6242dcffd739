// The one check that something does not happen: the main loop turns for the
// whole of a time, and whatever comes to hold meanwhile fails the test.
//
// Every other wait of the tests is on a condition (main_loop_wait.h). Only a
// check of an absence needs a length of time, and then the length says how
// long the test looked, not how long something takes: a slow machine makes
// such a check weaker, never red. Where a fact marks the moment the thing
// would have happened by (an answer that came, a later event in the same
// order), wait for that fact first and look for the absence after it.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <source_location>
#include <string_view>

#include "platform/task.h"
#include "support/main_loop_wait.h"

namespace lorvane::test {

// Turns the main loop for `within`, asking `happened` after every turn; a
// failure naming `what` at the caller's line if it held. Whether nothing
// happened, for a caller that cannot go on otherwise (ASSERT_TRUE).
inline bool expectNothingWithin(std::chrono::milliseconds within, const std::function<bool()>& happened,
                                std::string_view what,
                                std::source_location where = std::source_location::current()) {
  if (!runLoopUntil(happened, within)) return true;
  ADD_FAILURE_AT(where.file_name(), static_cast<int>(where.line()))
      << what << " (within " << within.count() << " ms)";
  return false;
}

// The same on a loop that is turning already (a coroutine of the
// application): awaited, not turned.
inline Task<bool> expectNothingWithinAwaited(std::chrono::milliseconds within, std::function<bool()> happened,
                                             std::string what,
                                             std::source_location where = std::source_location::current()) {
  Task<bool> looking = eventually(std::move(happened), within, std::chrono::milliseconds(10));
  if (!co_await looking) co_return true;
  ADD_FAILURE_AT(where.file_name(), static_cast<int>(where.line()))
      << what << " (within " << within.count() << " ms)";
  co_return false;
}

}  // namespace lorvane::test

// Waiting for what the main loop brings: the one wait of the tests and the
// benches. A condition is asked until it holds or a deadline passes; the
// caller decides what a time-out means (fail the test, throw, go on), from
// the boolean it gets back.
//
// Two faces of the same wait. Code that owns the main loop (a test body, a
// bench's main) turns the loop itself with runLoopUntil. Code that runs on a
// loop that is turning already (a coroutine of the application, whose
// g_application_run owns the loop) awaits eventually(): turning the loop
// there would nest it inside the dispatch of whatever resumed the coroutine,
// and an answer that arrives through that same source would never come.
#pragma once

#include <chrono>
#include <functional>
#include <stdexcept>

#include "platform/task.h"

namespace lorvane::test {

// Turns the default main context until `done` holds or `timeout` has passed;
// whether it held. `done` is asked at once and then after every turn of the
// loop, or, with `every`, once per `every` (for a condition that costs a
// round trip, such as a question to a page). The loop blocks in poll as the
// client's own does, so what it waits for is handled the moment it arrives.
bool runLoopUntil(const std::function<bool()>& done,
                  std::chrono::milliseconds timeout = std::chrono::milliseconds(5000),
                  std::chrono::milliseconds every = std::chrono::milliseconds(0));

// Whether the main context has nothing ready to dispatch: whatever was put
// on the loop to run soon (an idle delivery, a ready answer) has run. As a
// condition of runLoopUntil: the loop has caught up.
bool nothingReady();

// Runs the main context until the task has finished, then yields its result
// (or rethrows). Throws on time-out.
template <typename T>
T await(Task<T> task, std::chrono::milliseconds timeout = std::chrono::milliseconds(5000)) {
  if (!runLoopUntil([&] { return task.done(); }, timeout)) throw std::runtime_error("task timed out");
  return task.result();
}

// Whether `done` came to hold within `timeout`, asked at once and then every
// `every` while the running loop goes on. The condition may itself await
// (a script's answer): the next question is asked `every` after the last
// answer.
Task<bool> eventually(std::function<Task<bool>()> done,
                      std::chrono::milliseconds timeout = std::chrono::seconds(30),
                      std::chrono::milliseconds every = std::chrono::milliseconds(50));
Task<bool> eventually(std::function<bool()> done, std::chrono::milliseconds timeout = std::chrono::seconds(30),
                      std::chrono::milliseconds every = std::chrono::milliseconds(50));

}  // namespace lorvane::test

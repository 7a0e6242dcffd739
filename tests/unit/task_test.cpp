/*
 * Checks the coroutine type Task on a main loop: when its body starts, how several tasks are
 * awaited together and where an exception ends up. Two small coroutines feed the tests, one
 * returning a value and one throwing after a delay, and the first can note its start and end in
 * the caller's trace so that the order can be compared. Ordinary test code runs a task to its end
 * through test::await. The handler for uncaught failures outlives the call that sets it, so the
 * test that installs one also clears it.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "platform/main_loop.h"
#include "platform/task.h"
#include "support/test_environment.h"

namespace lorvane {
namespace {

using namespace std::chrono_literals;

// The trace is kept as a plain pointer across the suspension, so the vector must live until the
// task has ended.
Task<int> answerAfter(std::chrono::milliseconds wait, int value, std::vector<std::string>* trace = nullptr) {
  if (trace) trace->push_back("start " + std::to_string(value));
  co_await delay(wait);
  if (trace) trace->push_back("end " + std::to_string(value));
  co_return value;
}

Task<int> failAfter(std::chrono::milliseconds wait) {
  co_await delay(wait);
  // Thrown only after the delay, when the caller already holds the task or has dropped it.
  throw std::runtime_error("boom");
}

TEST(TaskTest, RunsEagerlyUpToTheFirstSuspension) {
  std::vector<std::string> trace;
  Task<int> task = answerAfter(5ms, 1, &trace);
  // The call itself ran the body up to its co_await, so "start 1" is there before the loop has
  // turned once.
  EXPECT_EQ(trace, (std::vector<std::string>{"start 1"}));
  EXPECT_FALSE(task.done());
  // Asking an unfinished task for its result is a caller's mistake, said as such.
  EXPECT_THROW(task.result(), std::logic_error);
  EXPECT_EQ(test::await(std::move(task)), 1);
  EXPECT_EQ(trace, (std::vector<std::string>{"start 1", "end 1"}));
}

TEST(TaskTest, WhenAllStartsInOrderAndWaitsForEveryTask) {
  std::vector<std::string> trace;
  // A coroutine lambda reads its captures through the closure object, so the closure must stay
  // alive until the task is done.
  auto all = [&]() -> Task<void> {
    co_await whenAll(answerAfter(400ms, 1, &trace), answerAfter(5ms, 2, &trace));
  };
  test::await(all());
  // The first task needs 400 ms and the second 5 ms, so "end 1" as the last entry shows that the
  // wait lasted for the slower one.
  EXPECT_EQ(trace, (std::vector<std::string>{"start 1", "start 2", "end 2", "end 1"}));
}

TEST(TaskTest, AwaitingAFailedTaskRethrows) {
  auto outer = []() -> Task<std::string> {
    try {
      co_await failAfter(1ms);
    } catch (const std::runtime_error& e) {
      co_return std::string("caught ") + e.what();
    }
    co_return "not caught";
  };
  EXPECT_EQ(test::await(outer()), "caught boom");
}

TEST(TaskTest, AFailureNobodyAwaitsReachesTheUncaughtHandlerOnce) {
  std::vector<std::string> reported;
  setUncaughtAsyncErrorHandler([&](std::exception_ptr error) {
    try {
      std::rethrow_exception(error);
    } catch (const std::exception& e) {
      reported.push_back(e.what());
    }
  });
  { (void)failAfter(1ms); }  // dropped at once: the frame lives on until it ends
  // Nothing awaits the dropped task, so the loop has to be turned here until its failure is
  // reported.
  ASSERT_TRUE(test::runLoopUntil([&] { return !reported.empty(); }));
  EXPECT_EQ(reported, (std::vector<std::string>{"boom"}));

  // An awaited failure is the awaiter's, not the handler's.
  auto awaited = []() -> Task<void> {
    try {
      co_await failAfter(1ms);
    } catch (...) {
    }
  };
  test::await(awaited());
  // Still one entry: the failure caught inside the coroutine added no second report.
  EXPECT_EQ(reported.size(), 1u);
  // The handler refers to the local vector, so leaving it installed would let a later failure
  // write into a dead object.
  setUncaughtAsyncErrorHandler(nullptr);
}

}  // namespace
}  // namespace lorvane

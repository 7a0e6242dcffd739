// The worker that takes long jobs off the main loop: order, the thread the
// work runs on, and how results and failures come back.
#include <gtest/gtest.h>

#include <glib.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/serial_worker.h"
#include "support/async_errors.h"
#include "support/expect_nothing_within.h"
#include "support/test_environment.h"

namespace lorvane {
namespace {

using namespace std::chrono_literals;

TEST(SerialWorkerTest, JobsRunOneAfterAnotherOffTheMainThreadAndComeBackInOrderOnTheLoop) {
  SerialWorker worker;
  const auto mainThread = std::this_thread::get_id();
  std::vector<std::string> ranOn;  // written by the worker, one job at a time
  std::vector<int> resumed;
  std::atomic<int> running{0};
  std::atomic<bool> overlapped{false};
  // The first job runs until the test lets it end: a later one must wait.
  std::atomic<bool> firstStarted{false}, firstMayEnd{false};
  struct LetItEnd {
    std::atomic<bool>& mayEnd;
    ~LetItEnd() { mayEnd = true; }  // before the worker waits for it, whatever failed
  } letItEnd{firstMayEnd};

  auto job = [&](int n) -> Task<void> {
    std::function<int()> work = [&, n] {
      if (running.fetch_add(1) != 0) overlapped = true;
      if (n == 0) {
        firstStarted = true;
        while (!firstMayEnd) g_usleep(1000);
      }
      ranOn.push_back(std::this_thread::get_id() == mainThread ? "main" : "worker");
      running.fetch_sub(1);
      return n;
    };
    Task<int> result = worker.run(std::move(work));
    const int value = co_await result;
    resumed.push_back(value);
    EXPECT_EQ(std::this_thread::get_id(), mainThread);
  };
  std::vector<Task<void>> jobs;
  for (int n = 0; n < 5; ++n) jobs.push_back(job(n));
  EXPECT_EQ(worker.pending(), 5u);
  EXPECT_FALSE(jobs.back().done());  // nothing comes back before the loop turns
  ASSERT_TRUE(test::runLoopUntil([&] { return firstStarted.load(); }));
  test::expectNothingWithin(50ms, [&] { return overlapped.load(); }, "a second job ran beside the first");
  firstMayEnd = true;

  for (auto& task : jobs) test::await(std::move(task));
  EXPECT_EQ(resumed, (std::vector<int>{0, 1, 2, 3, 4}));
  EXPECT_EQ(ranOn, std::vector<std::string>(5, "worker"));
  EXPECT_FALSE(overlapped);
  EXPECT_EQ(worker.pending(), 0u);
}

TEST(SerialWorkerTest, AFailingJobFailsItsTaskAndAFailureNobodyAwaitsReachesTheUncaughtHandler) {
  SerialWorker worker;
  std::function<std::string()> failing = []() -> std::string { throw std::runtime_error("disk full"); };
  Task<std::string> awaited = worker.run(std::move(failing));
  try {
    test::await(std::move(awaited));
    ADD_FAILURE() << "the failure did not come back";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "disk full");
  }

  test::CollectedAsyncErrors uncaught;
  {
    std::function<void()> alsoFailing = [] { throw std::runtime_error("disk still full"); };
    Task<void> dropped = worker.run(std::move(alsoFailing));
    (void)dropped;
  }
  ASSERT_TRUE(test::runLoopUntil([&] { return !uncaught.messages.empty(); }));
  EXPECT_EQ(uncaught.messages, std::vector<std::string>{"disk still full"});
}

TEST(SerialWorkerTest, DestroyingTheWorkerRunsTheJobsHandedOverBeforeIt) {
  std::atomic<int> ran{0};
  std::vector<Task<void>> jobs;
  {
    SerialWorker worker;
    for (int n = 0; n < 3; ++n) {
      std::function<void()> work = [&] {
        g_usleep(10000);
        ++ran;
      };
      jobs.push_back(worker.run(std::move(work)));
    }
  }
  EXPECT_EQ(ran, 3);
  // Their results still come back on the loop.
  for (auto& task : jobs) test::await(std::move(task));
}

}  // namespace
}  // namespace lorvane

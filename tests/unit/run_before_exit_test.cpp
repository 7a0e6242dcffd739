// Work done while the process ends: bounded for the caller, and able to make
// an HTTP request with its own time limit without the main loop.
#include "platform/run_before_exit.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>

#include "fake_peer.h"
#include "platform/http_client.h"

namespace lorvane {
namespace {

using namespace std::chrono_literals;

Task<void> lockAndRelease(std::shared_ptr<std::mutex> held) {
  std::lock_guard lock(*held);
  co_return;
}

Task<void> fetchRecordingFailure(std::string url, std::chrono::milliseconds timeout, std::string* failure) {
  try {
    HttpRequest request;
    request.url = std::move(url);
    request.timeout = timeout;
    (void)co_await HttpClient::fetch(std::move(request));
  } catch (const HttpError& error) {
    *failure = error.what();
  }
}

// The caller may hold a lock the work needs (GLib logs some fatal messages
// while holding one of its own): the caller still goes on at the limit.
TEST(RunBeforeExitTest, WorkThatCannotFinishHoldsTheCallerOnlyUntilTheLimit) {
  auto held = std::make_shared<std::mutex>();
  std::unique_lock lock(*held);
  const auto started = std::chrono::steady_clock::now();
  EXPECT_FALSE(runBeforeExit([held] { return lockAndRelease(held); }, 300ms));
  const auto took = std::chrono::steady_clock::now() - started;
  EXPECT_GE(took, 300ms);
  EXPECT_LT(took, 1500ms);
  lock.unlock();  // the work may end now, on its own
}

// Nobody runs the main loop here (the caller waits), so the request's limit
// must run on the work's own context.
TEST(RunBeforeExitTest, ARequestKeepsItsOwnTimeLimitWithoutTheMainLoop) {
  test::FakePeer peer;
  test::CannedAnswer never;
  never.never = true;
  peer.answer("/slow", never);
  std::string failure;
  EXPECT_TRUE(runBeforeExit([&] { return fetchRecordingFailure(peer.baseUrl() + "/slow", 300ms, &failure); }, 3s));
  EXPECT_EQ(failure, "The request timed out after 300 ms");
}

}  // namespace
}  // namespace lorvane

// Quitting a moment after the page had a large map: the map's report is still
// on its way into the store (in parts, then on the store's worker). The
// process ends only once it has landed, or after a bounded wait for a store
// that does not finish.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "helpers/http_cache_helper.h"
#include "helpers/system_tray_helper.h"
#include "home_client_fixture.h"
#include "platform/unfinished_work.h"
#include "sample_service/large_map.h"

namespace lorvane {
namespace {

using namespace home_client_test;

class QuitWithUnfinishedWritesTest : public HomeClientTest {
 protected:
  void SetUp() override {
    HomeClientTest::SetUp();
    SystemTrayHelper::setExitForTesting([this](int status) { exitStatus = status; });
  }
  void TearDown() override {
    SystemTrayHelper::resetForTesting();
    HomeClientTest::TearDown();
  }
  std::optional<int> exitStatus;
};

TEST_F(QuitWithUnfinishedWritesTest, AMapThePageJustHadIsStoredBeforeTheProcessEnds) {
  constexpr std::size_t kBytes = 6'000'000;
  openMainView();
  const std::int64_t before = rows();
  const json online = test::callAsync(
      view(), "return await window.sampleLoadLargeMap('fetch', " + std::to_string(kBytes) + ");", 100s);
  ASSERT_EQ(online.value("ok", false), true) << online;
  // Ctrl+Q at once, as the person does.
  SystemTrayHelper::quit();
  ASSERT_EQ(exitStatus, 0);
  // Committed to the file: the next start (another connection) finds it.
  EXPECT_EQ(rows(), before + 1);
  EXPECT_EQ(UnfinishedWork::count(), 0u);
}

TEST_F(QuitWithUnfinishedWritesTest, AStoreThatDoesNotFinishHoldsTheEndUpOnlyForTheBound) {
  std::atomic<bool> release{false};
  Task<void> hanging = HttpCacheHelper::runOnWorkerForTesting([&release] {
    const auto until = std::chrono::steady_clock::now() + 30s;
    while (!release && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(10ms);
  });
  ASSERT_EQ(UnfinishedWork::count(), 1u);
  const auto started = std::chrono::steady_clock::now();
  SystemTrayHelper::quit();
  const auto waited = std::chrono::steady_clock::now() - started;
  ASSERT_EQ(exitStatus, 0);
  EXPECT_GE(waited, SystemTrayHelper::kFinishBeforeExit);
  EXPECT_LT(waited, 20s);  // well short of the store's 30 s
  release = true;
  test::await(std::move(hanging));
}

}  // namespace
}  // namespace lorvane

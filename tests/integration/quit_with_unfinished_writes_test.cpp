// Quitting a moment after the page had a large map: the map's report is still
// on its way into the store (in parts, then on the store's worker). The
// process ends only once it has landed, or after a bounded wait for a store
// that does not finish.
#include <gtest/gtest.h>

#include <glib/gstdio.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/ending_signals.h"
#include "helpers/http_cache_helper.h"
#include "platform/base64.h"
#include "helpers/system_tray_helper.h"
#include "home_client_fixture.h"
#include "platform/unfinished_work.h"
#include "sample_service/large_map.h"
#include "support/manual_clock.h"
#include "webview/streamed_download.h"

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
  holdThePagesTimeOuts();
  const std::int64_t before = rows();
  const json online = test::callAsync(
      view(), "return await window.sampleLoadLargeMap('fetch', " + std::to_string(kBytes) + ");", 100s);
  ASSERT_EQ(online.value("ok", false), true) << online;
  // Ctrl+Q at once, as the person does, with the report still on its way
  // (else this would show nothing).
  ASSERT_GT(UnfinishedWork::count(), 0u) << "the map had landed before the quit";
  // The quit's bound held still: however busy the machine, what is checked
  // is that the end waits for the write, not how fast the write is.
  test::ManualClock heldStill;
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

TEST_F(QuitWithUnfinishedWritesTest, ACacheClearedJustBeforeQuittingIsEmptyAtTheNextStart) {
  // Enough records that clearing them takes the worker a while.
  HttpCacheHelper::putAllForTesting(50'000, [](std::size_t i) {
    return HttpCacheModel("GET", "https://cdn.example/doc/" + std::to_string(i), 0, std::string(200, 'b'));
  });
  std::optional<std::int64_t> rowsAtTheEnd;
  SystemTrayHelper::setExitForTesting([&](int status) {
    rowsAtTheEnd = rows();
    exitStatus = status;
  });
  // "Clear cache", then Ctrl+Q at once.
  Task<void> clearing = HttpCacheHelper::deleteAll();
  SystemTrayHelper::quit();
  ASSERT_EQ(exitStatus, 0);
  EXPECT_EQ(rowsAtTheEnd, 0);
  test::await(std::move(clearing));
}

// The names in `folder` and the size of each file there.
std::map<std::string, std::int64_t> filesIn(const std::string& folder) {
  std::map<std::string, std::int64_t> files;
  if (GDir* dir = g_dir_open(folder.c_str(), 0, nullptr)) {
    while (const char* name = g_dir_read_name(dir)) {
      GStatBuf info;
      files[name] = g_stat((folder + "/" + name).c_str(), &info) == 0 ? std::int64_t(info.st_size) : -1;
    }
    g_dir_close(dir);
  }
  return files;
}

// An export the page has sent all of (its last pieces and its end on the
// download's thread) is saved whole before the process ends; one the page
// had not finished sending leaves nothing in the person's folder.
TEST_F(QuitWithUnfinishedWritesTest, AnExportThePageSentWholeIsSavedAndAnUnfinishedOneLeavesNothing) {
  const std::string folder = test::freshDirectory(test::testRoot(), "exports");
  std::map<std::string, std::int64_t> atTheEnd;
  SystemTrayHelper::setExitForTesting([&](int status) {
    atTheEnd = filesIn(folder);
    exitStatus = status;
  });
  const std::string piece = encodeBase64(std::string(4 * 1024 * 1024, 'm'));
  auto sent = std::make_shared<StreamedDownload>(folder + "/map.png");
  auto cutShort = std::make_shared<StreamedDownload>(folder + "/half.png");
  test::await(cutShort->append(piece));
  std::vector<Task<void>> writing;
  for (int i = 0; i < 4; ++i) writing.push_back(sent->append(piece));
  writing.push_back(sent->finish());

  SystemTrayHelper::quit();
  ASSERT_EQ(exitStatus, 0);
  EXPECT_EQ(atTheEnd, (std::map<std::string, std::int64_t>{{"map.png", 16 * 1024 * 1024}}));
  for (auto& task : writing) test::await(std::move(task));
}

// A session's end (logout, shutdown) or a terminal's signal right after the
// page had a burst of maps: every map is on disk when the process ends, and
// the next start answers all of them offline.
class EndedBySignalTest : public QuitWithUnfinishedWritesTest, public testing::WithParamInterface<int> {
 protected:
  // The store's files as they are on disk when the process would end: what
  // the next start finds.
  void keepTheStoreAtTheEnd() {
    SystemTrayHelper::setExitForTesting([this](int status) {
      for (const char* suffix : {"", "-wal"}) {
        const std::string from = HttpCacheHelper::databasePath(cacheDir_) + suffix;
        if (test::exists(from)) test::writeFile(HttpCacheHelper::databasePath(nextStartDir_) + suffix, test::readFile(from));
      }
      exitStatus = status;
    });
  }
  const std::string nextStartDir_ = test::freshDirectory(test::testRoot(), "next-start");
};

TEST_P(EndedBySignalTest, EveryMapThePageJustHadIsAnsweredOfflineAtTheNextStart) {
  constexpr int kMaps = 10;
  const EndingSignals signals;
  keepTheStoreAtTheEnd();
  openMainView();
  holdThePagesTimeOuts();
  const std::string loadAll = "return await Promise.all(Array.from({length: " + std::to_string(kMaps) +
                              "}, (_, i) => window.sampleLoadLargeMap('fetch', 2000000 + 1000 * i)));";
  const json online = test::callAsync(view(), loadAll, 100s);
  ASSERT_EQ(online.size(), std::size_t(kMaps)) << online;
  ASSERT_GT(UnfinishedWork::count(), 0u) << "every map had landed before the signal";
  {
    // The end's bound held still, as in the quit test above.
    test::ManualClock heldStill;
    ASSERT_EQ(raise(GetParam()), 0);
    ASSERT_TRUE(test::runLoopUntil([&] { return exitStatus.has_value(); }, 30s)) << "the signal ended nothing";
  }
  EXPECT_EQ(exitStatus, 0);

  // The next start, from what was on disk, with the CDN gone.
  closeMainView();
  HttpCacheHelper::resetForTesting();
  test::await(HttpCacheHelper::init(nextStartDir_));
  openMainView();
  holdThePagesTimeOuts();
  setCdn(HostMode::Down);
  const json offline = test::callAsync(view(), loadAll, 100s);
  ASSERT_EQ(offline.size(), std::size_t(kMaps)) << offline;
  for (int i = 0; i < kMaps; ++i) {
    ASSERT_EQ(online[i].value("ok", false), true) << i << ": " << online[i];
    EXPECT_EQ(offline[i].value("ok", false), true) << i << ": " << offline[i];
    EXPECT_EQ(offline[i]["digest"], online[i]["digest"]) << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Signals, EndedBySignalTest, testing::ValuesIn(EndingSignals::kSignals),
                         [](const testing::TestParamInfo<int>& info) {
                           return std::string(info.param == SIGTERM ? "SIGTERM" : info.param == SIGINT ? "SIGINT" : "SIGHUP");
                         });

}  // namespace
}  // namespace lorvane

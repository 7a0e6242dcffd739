// Started without a network after an online run: the main view shows the
// copy kept of the service's page at the page's own address, its scripts and
// styles from the copy, its content from the offline store, and the live
// page takes its place by itself when the network returns. Without a copy
// for the signed-in user (another user's, or none after "Clear cache") the
// error page, as before.
#include "home_client_fixture.h"

#include <signal.h>
#include <sys/resource.h>

#include "helpers/page_copy_store.h"
#include "pages/home/offline_bar.h"
#include "services/passport.h"
#include "support/manual_clock.h"
#include "support/switched_network.h"
#include "webview/load_retry.h"

namespace lorvane::home_client_test {
namespace {

using test::SwitchedNetwork;

class KeptPageTest : public HomeClientTest {
 protected:
  // The client's timers (the load retry's among them) never fire: only the
  // network's return brings the live page back.
  test::ManualClock clock_;

  void SetUp() override {
    HomeClientTest::SetUp();
    // The fixture's controller goes before the account's state it listens to.
    controller_.reset();
    PassportService::resetForTesting();
    PageCopyStore::init(cacheDir_);
    controller_ = std::make_unique<HomePageController>(seams());
  }

  void TearDown() override {
    HomeClientTest::TearDown();
    controller_.reset();
    PageCopyStore::resetForTesting();
    PageCopyStore::failWritesForTesting(false);
    PassportService::resetForTesting();
  }

  static HomePageController::Seams seams() { return {}; }

  // Quits and starts again: the stores closed and opened, a new controller;
  // the engine's own data (the page's storage, cookies) stays, as on disk.
  void restart() {
    closeMainView();
    controller_.reset();
    HttpCacheHelper::resetForTesting();
    PageCopyStore::resetForTesting();
    PassportService::resetForTesting();
    test::await(HttpCacheHelper::init(cacheDir_));
    PageCopyStore::init(cacheDir_);
    controller_ = std::make_unique<HomePageController>(seams());
  }

  // Every host of the service stops answering, and the system says offline.
  void cutNetwork(SwitchedNetwork& network) {
    network.set(false);
    for (const auto& host : allHosts()) service_->control().setMode(host, HostMode::Down);
  }
  void restoreNetwork(SwitchedNetwork& network) {
    for (const auto& host : allHosts()) service_->control().setMode(host, HostMode::Up);
    network.set(true);
  }
  std::vector<std::string> allHosts() const {
    std::vector<std::string> hosts = service_->hosts().webHosts;
    hosts.push_back(service_->hosts().cdn);
    hosts.insert(hosts.end(), service_->hosts().apiHosts.begin(), service_->hosts().apiHosts.end());
    return hosts;
  }

  // Waits until the home page is kept with the resources named.
  void waitUntilKept(std::int64_t user, const std::vector<std::string>& resources) {
    const bool kept = test::runLoopUntil(
        [&] {
          const auto page = PageCopyStore::page(kHome, user);
          if (!page) return false;
          for (const auto& wanted : resources) {
            if (std::none_of(page->resources.begin(), page->resources.end(),
                             [&](const std::string& url) { return url.find(wanted) != std::string::npos; })) {
              return false;
            }
          }
          return true;
        },
        20s, 50ms);
    ASSERT_TRUE(kept) << "the home page was not kept with its resources";
  }

  json openMap(const std::string& id) {
    return callAsync("await window.LorvaneMaps.open('" + id + "'); return window.sampleResults.map;");
  }

  std::size_t listedFiles() {
    return evaluate("document.querySelectorAll('#recent-list li[data-id]').length").get<std::size_t>();
  }

  bool showsErrorPage() { return evaluate("!!document.getElementById('reason') && !document.getElementById('recent-list')") == true; }

  // What the online run leaves for the offline one: the home page kept and,
  // when asked, two maps opened.
  void runOnline(bool openTwoMaps) {
    openMainView();
    ASSERT_TRUE(test::runLoopUntil([&] { return evaluate("window.sampleResults.mapViewerLoaded === true") == true; },
                                   20s, 50ms));
    // Both kinds of script: the page's own host (no-cache) and the CDN (a
    // hashed name kept for a year), the style sheet and the generated
    // configuration.
    waitUntilKept(0, {"/assets/common.js", "/assets/recents.js", "/assets/style.css", "/app/site-config.js",
                      "/static/js/maps.5e1c07aa.js"});
    if (openTwoMaps) {
      EXPECT_EQ(openMap("m7f3a91")["ok"], true);
      EXPECT_EQ(openMap("m5b1d77")["ok"], true);
    }
  }
};

TEST_F(KeptPageTest, StartedOfflineTheKeptPageShowsTheRecentFilesAndTheMapsOpenedBeforeAndTheLivePageReturns) {
  SwitchedNetwork network;
  runOnline(/*openTwoMaps=*/true);
  restart();
  cutNetwork(network);
  openMainView(/*waitForItsContent=*/false);

  // The recent files, from the copy's scripts and the offline store.
  ASSERT_TRUE(test::runLoopUntil([&] { return evaluate("!!document.getElementById('recent-list')") == true && listedFiles() == 5; },
                                 20s, 50ms))
      << "the recent files did not appear offline: " << controller_->keptPageSavedAt.get() << " "
      << evaluate("location.href + ' ' + document.documentElement.outerHTML.slice(0, 3000) + JSON.stringify(window.sampleResults)");
  EXPECT_EQ(evaluate("location.href"), kHome) << "the copy stands at the page's own address";
  EXPECT_EQ(evaluate("getComputedStyle(document.querySelector('.topbar')).display"), "flex") << "styled from the copy";
  ASSERT_TRUE(test::runLoopUntil([&] { return evaluate("window.sampleResults.mapViewerLoaded === true") == true; },
                                 10s, 50ms))
      << "the CDN's script did not come from the copy";
  EXPECT_GT(controller_->keptPageSavedAt.get(), 0) << "the bar says a copy is shown";
  EXPECT_FALSE(controller_->isLoading.get()) << "the failed load ended the launch phase";

  const json first = openMap("m7f3a91");
  EXPECT_EQ(first["ok"], true) << first.dump();
  EXPECT_EQ(first["topics"], 4);
  EXPECT_EQ(openMap("m5b1d77")["ok"], true);
  // Never opened: the page says so itself.
  EXPECT_EQ(openMap("m3a6c58")["ok"], false);
  EXPECT_EQ(evaluate("document.getElementById('map-title').textContent"), "This map could not be opened");

  // The network returns: the live page, at once, and the bar goes.
  evaluate("window.sampleResults.contentLoaded = 'copy'");
  restoreNetwork(network);
  waitForContent(20s);
  EXPECT_EQ(controller_->keptPageSavedAt.get(), 0);
  EXPECT_EQ(listedFiles(), 5u);
}

TEST_F(KeptPageTest, AMapsOwnAddressOfflineIsRoutedByTheKeptHomePage) {
  SwitchedNetwork network;
  runOnline(/*openTwoMaps=*/true);
  restart();
  cutNetwork(network);
  const std::string map = "http://www.lorvane.localhost:47800/app/maps/m7f3a91";
  openMainView(/*waitForItsContent=*/false);
  ASSERT_TRUE(test::runLoopUntil([&] { return controller_->keptPageSavedAt.get() > 0; }, 20s, 50ms));
  evaluate("location.href = '" + map + "'");
  ASSERT_TRUE(test::runLoopUntil([&] { return evaluate("window.sampleResults && window.sampleResults.map && window.sampleResults.map.ok") == true; },
                                 20s, 50ms))
      << "the map did not open from the kept home page: " << controller_->keptPageSavedAt.get() << " "
      << evaluate("location.href + ' ' + document.title + ' ' + JSON.stringify(window.sampleResults)");
  EXPECT_EQ(evaluate("location.href"), map);
  EXPECT_EQ(evaluate("document.getElementById('map-title').textContent"), "Product roadmap 2025");
}

TEST_F(KeptPageTest, WithoutACopyForTheSignedInUserTheErrorPageStays) {
  struct Case {
    const char* name;
    std::function<void()> afterOnlineRun;
  };
  const std::vector<Case> cases = {
      // The client learnt of another user signing in (a sign-in it completed)
      // after the page was kept for nobody signed in.
      {"another user", [] { PassportService::userApiToken().set("\"token,4242,x\""); }},
      {"after Clear cache", [this] {
         for (const auto& host : allHosts()) service_->control().setMode(host, HostMode::Down);
                  test::await(controller_->clear());
         EXPECT_FALSE(PageCopyStore::page(kHome, 0)) << "the copy was not removed";
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SwitchedNetwork network;
    restoreNetwork(network);
    // What the case before kept must not pass for this run's copy.
    test::await(PageCopyStore::deleteAll());
    runOnline(/*openTwoMaps=*/false);
    c.afterOnlineRun();
    restart();
    cutNetwork(network);
    openMainView(/*waitForItsContent=*/false);
    ASSERT_TRUE(test::runLoopUntil([&] { return showsErrorPage(); }, 20s, 50ms)) << "no error page";
    EXPECT_EQ(evaluate("document.querySelector('h2').textContent"), "You are offline");
    EXPECT_EQ(controller_->keptPageSavedAt.get(), 0);
    restoreNetwork(network);
    waitForContent(20s);
    closeMainView();
  }
}

TEST_F(KeptPageTest, ADiskThatTakesNoMoreIsSaidOnceInTheBarAndTheClientGoesOn) {
  SwitchedNetwork network;
  GtkWidget* bar = g_object_ref_sink(OfflineBar::build(*controller_));
  EXPECT_FALSE(gtk_widget_get_visible(bar));
  int said = 0;
  const auto listener = controller_->storeCannotWrite.listen([&](const std::string&) { ++said; });
  runOnline(/*openTwoMaps=*/false);

  // The disk fills: no file of this process grows past 8 KiB any more. The
  // kernel would end the process at the limit; with the signal ignored the
  // stores' writes fail, as "disk I/O error" (a full disk's "database or disk
  // is full" is said as a full disk, see OfflineBarTest and the store's
  // test). The engine's processes started before and keep their own limits.
  signal(SIGXFSZ, SIG_IGN);
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  rlimit small = saved;
  small.rlim_cur = 8 * 1024;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  // Both stores write: the page's copy, and its content's responses.
  reloadAndWait();
  const bool saidSo = test::runLoopUntil([&] { return !controller_->storeCannotWrite.get().empty(); }, 20s, 50ms);
  // Writes keep being tried, quietly: the page works on.
  reloadAndWait();
  EXPECT_EQ(listedFiles(), 5u);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &saved), 0);
  ASSERT_TRUE(saidSo) << "the failed writes were not said";
  EXPECT_EQ(controller_->storeCannotWrite.get(),
            "Nothing new is being kept for offline use: the disk cannot be written.");
  EXPECT_EQ(said, 1) << "said once per run";
  EXPECT_TRUE(gtk_widget_get_visible(bar));

  // With room again, the next page is kept.
  test::await(PageCopyStore::deleteAll());
  reloadAndWait();
  waitUntilKept(0, {"/assets/common.js"});
  controller_->storeCannotWrite.unlisten(listener);
  g_object_unref(bar);
}

}  // namespace
}  // namespace lorvane::home_client_test

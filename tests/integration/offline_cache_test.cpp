// The offline response cache and the exports, end to end: the sample
// service's home page in the client's main view (real engine, real page
// scripts, real bridge), the home page controller deciding, the cache store
// in a temporary directory, and the save dialog answered by the test.
#include <gtest/gtest.h>

#include <glib/gstdio.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "generated/assets.h"
#include "global/config.h"
#include "helpers/http_cache_helper.h"
#include "pages/home/controller.h"
#include "platform/base64.h"
#include "platform/size_budgets.h"
#include "sample_service/cdn_site.h"
#include "sample_service/large_map.h"
#include "sample_service/sample_service.h"
#include "support/client_lookup.h"
#include "support/config_test_fixture.h"
#include "support/http_cache_test_support.h"
#include "support/own_code_speed.h"
#include "support/page_script.h"
#include "support/test_environment.h"
#include "webview/webview_helper.h"
#include "home_client_fixture.h"

namespace lorvane {
namespace {

using namespace home_client_test;

using nlohmann::json;
using namespace std::chrono_literals;
using sample::HostMode;

const std::string kPageTitle = "Recent files – Lorvane";

// What the page shows of its content, and what it recorded about it.
const char* kContentSnapshot = R"((() => {
  const text = (id) => document.getElementById(id).textContent;
  const r = window.sampleResults;
  return {
    recents: text('recent-list'), templates: text('template-list'), tip: text('tip'), notes: text('release-notes'),
    ok: {recents: r.recents.ok, templates: r.templates.ok, tip: r.tip.ok, notes: r.releaseNotes.ok},
    count: r.recents.count,
  };
})())";

class OfflineCacheTest : public HomeClientTest {};

TEST_F(OfflineCacheTest, ContentSeenOnceIsShownAgainWhenTheCdnIsDown) {
  openMainView();
  const json online = evaluate(kContentSnapshot);
  ASSERT_EQ(online["ok"], json({{"recents", true}, {"templates", true}, {"tip", true}, {"notes", true}})) << online;

  // fetch (with a method, and with a Request object) and XMLHttpRequest
  // (JSON and text) are stored under the signed-out user; the fetch without
  // a method is never handed over.
  struct Stored {
    std::string path;
    std::string contentType;
  };
  for (const Stored& s : std::vector<Stored>{{"/content/recents.json", "application/json; charset=utf-8"},
                                             {"/content/templates.json", "application/json; charset=utf-8"},
                                             {"/content/tips.json", "application/json; charset=utf-8"},
                                             {"/content/release-notes.txt?v=1.0.0", "text/plain; charset=utf-8"}}) {
    SCOPED_TRACE(s.path);
    const auto record = HttpCacheHelper::get(HttpCacheModel("GET", kCdn + s.path, 0));
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(record->contentType, s.contentType);
    if (s.contentType.starts_with("application/json")) {
      EXPECT_EQ(json::parse(record->body), fileJson(s.path.substr(9)));
    } else {
      EXPECT_EQ(record->body, test::readFile(sample::defaultSiteDir() + "/cdn/content/release-notes.txt"));
    }
  }
  EXPECT_FALSE(HttpCacheHelper::get(HttpCacheModel("GET", kCdn + "/content/announcement.json", 0)).has_value());
  EXPECT_EQ(rows(), 4);

  setCdn(HostMode::Down);
  reloadAndWait();
  EXPECT_EQ(evaluate(kContentSnapshot), online);
  // The page really went without the network: its unhandled fetch failed.
  EXPECT_EQ(evaluate("window.sampleResults.announcement.ok"), false);

  // Answers from the store arrive with status 200 and the stored content type.
  const json byFetch = callAsync(
      "const r = await fetch('" + kCdn + "/content/recents.json', {method: 'GET'});"
      "return {status: r.status, type: r.headers.get('content-type'), body: await r.json()};");
  EXPECT_EQ(byFetch["status"], 200);
  EXPECT_EQ(byFetch["type"], "application/json; charset=utf-8");
  EXPECT_EQ(byFetch["body"], fileJson("recents.json"));
  const json byXhr = callAsync(R"(return await new Promise((resolve) => {
      const x = new XMLHttpRequest();
      x.open('GET', ')" + kCdn + R"(/content/release-notes.txt?v=1.0.0');
      x.onload = () => resolve({status: x.status, body: x.responseText});
      x.onerror = () => resolve({error: true});
      x.send();
    });)");
  EXPECT_EQ(byXhr["status"], 200);
  EXPECT_EQ(byXhr["body"], test::readFile(sample::defaultSiteDir() + "/cdn/content/release-notes.txt"));
}

// A large map (24 MB of JSON) that the page loaded online is stored, and
// with the CDN down the same request is answered from the store: the page
// gets the same map. One test per way the page asks for it (fetch, and
// XMLHttpRequest as text and as JSON), so each stays within its time.
class OfflineLargeMapTest : public OfflineCacheTest, public testing::WithParamInterface<std::string> {};

TEST_P(OfflineLargeMapTest, LargeMapSeenOnlineOpensOffline) {
  constexpr std::size_t kBytes = 24'000'000;
  const std::string via = GetParam();
  openMainView();
  holdThePagesTimeOuts();
  const auto load = [&] {
    return test::callAsync(view(), "return await window.sampleLoadLargeMap('" + via + "', " + std::to_string(kBytes) + ");",
                           100s);
  };
  const std::int64_t before = rows();
  const json online = load();
  ASSERT_EQ(online.value("ok", false), true) << online;
  EXPECT_EQ(online["topics"], sample::largeMapTopicCount(kBytes));

  // The page has its map before the report of it has reached the store.
  ASSERT_TRUE(test::runLoopUntil([&] { return rows() == before + 1; }, 60s));
  const auto stored = test::await(
      HttpCacheHelper::lookup(HttpCacheModel("GET", kCdn + std::string(sample::kLargeMapPath) + "?bytes=" +
                                                        std::to_string(kBytes), 0)),
      60s);
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ(stored->contentType, "application/json; charset=utf-8");
  EXPECT_GE(stored->body.size(), kBytes * 9 / 10);  // re-written JSON may be a little shorter

  setCdn(HostMode::Down);
  const json offline = load();
  ASSERT_EQ(offline.value("ok", false), true) << offline;
  EXPECT_EQ(offline["topics"], online["topics"]);
  EXPECT_EQ(offline["digest"], online["digest"]);
}

// A person opening many maps at once: every report is stored and every
// request is answered offline with its own map, however many are in flight:
// many small ones, which all fit in the view's budget for messages in
// flight, and a few large ones, which do not (a 24 MB map's report takes
// 72 MiB of the 128 MiB, its reply 24 MB), so that most of them wait for
// room, in each direction, and are answered all the same.
class OfflineManyMapsTest : public OfflineCacheTest, public testing::WithParamInterface<std::pair<int, int>> {};

TEST_P(OfflineManyMapsTest, ManyMapsAtOnceAreAllStoredAndAllAnsweredOffline) {
  // The sanitizer build's own code is several times slower: fewer maps there.
  // Each request's time-out stands still (holdThePagesTimeOuts), so however
  // slowly a busy machine moves them, none is aborted.
  const int kMaps = std::max(2, GetParam().first / test::kOwnCodeSlowdown);
  const int bytes = GetParam().second;
  openMainView();
  holdThePagesTimeOuts();
  // Each map of its own size, so of its own content; by each way in turn.
  const std::string loadAll = "const ways = ['fetch', 'xhr', 'xhr-json'];"
                              "return await Promise.all(Array.from({length: " + std::to_string(kMaps) + "}, (_, i) =>"
                              "  window.sampleLoadLargeMap(ways[i % 3], " + std::to_string(bytes) + " + 1000 * i)));";
  const std::int64_t before = rows();
  const json online = test::callAsync(view(), loadAll, 100s);
  ASSERT_EQ(online.size(), std::size_t(kMaps));
  for (int i = 0; i < kMaps; ++i) {
    ASSERT_EQ(online[i].value("ok", false), true) << i << ": " << online[i];
    EXPECT_EQ(online[i]["topics"], sample::largeMapTopicCount(bytes + 1000 * i)) << i;
  }
  ASSERT_TRUE(test::runLoopUntil([&] { return rows() == before + kMaps; }, 60s)) << rows() - before << " stored";

  setCdn(HostMode::Down);
  const json offline = test::callAsync(view(), loadAll, 100s);
  ASSERT_EQ(offline.size(), std::size_t(kMaps));
  for (int i = 0; i < kMaps; ++i) {
    ASSERT_EQ(offline[i].value("ok", false), true) << i << ": " << offline[i];
    EXPECT_EQ(offline[i]["digest"], online[i]["digest"]) << i;
  }
}

INSTANTIATE_TEST_SUITE_P(SmallAndLarge, OfflineManyMapsTest,
                         testing::Values(std::pair{32, 1000000}, std::pair{8, 24 * 1024 * 1024}),
                         [](const testing::TestParamInfo<std::pair<int, int>>& info) {
                           return info.param.second > 16 * 1024 * 1024 ? std::string("LargeOnesWaitingForRoom")
                                                                       : std::string("SmallOnes");
                         });

INSTANTIATE_TEST_SUITE_P(ByEachWay, OfflineLargeMapTest, testing::Values("fetch", "xhr", "xhr-json"),
                         [](const testing::TestParamInfo<std::string>& info) {
                           return info.param == "xhr-json" ? std::string("xhrJson") : info.param;
                         });

TEST_F(OfflineCacheTest, AnswersThatComeTooLateAreReplacedByTheStoredOnes) {
  openMainView();
  const json online = evaluate(kContentSnapshot);

  // Held back past the 8-second time-out (and past this test's wait): only
  // the store can answer in time.
  for (const char* path : {"/content/recents.json", "/content/templates.json", "/content/tips.json"}) {
    service_->control().setDelay(service_->hosts().cdn, path, 60s);
  }
  const auto started = std::chrono::steady_clock::now();
  reloadAndWait(40s);
  const auto took = std::chrono::steady_clock::now() - started;
  EXPECT_EQ(evaluate(kContentSnapshot), online);
  EXPECT_GE(took, 7s);  // the page did wait for its request first
  EXPECT_LT(took, 40s);
}

TEST_F(OfflineCacheTest, StoreOutlivesARestart) {
  openMainView();
  const json online = evaluate(kContentSnapshot);
  closeMainView();

  HttpCacheHelper::resetForTesting();
  test::await(HttpCacheHelper::init(cacheDir_));
  setCdn(HostMode::Down);
  openMainView();
  EXPECT_EQ(evaluate(kContentSnapshot), online);
}

TEST_F(OfflineCacheTest, AddressesDifferingOnlyInParameterOrderOrRndShareARecord) {
  openMainView();
  const auto fetchTips = [this](const std::string& query) {
    return callAsync("try { const r = await fetch('" + kCdn + "/content/tips.json?" + query +
                     "', {method: 'GET'}); return {status: r.status, body: await r.json()}; }"
                     " catch (e) { return {error: String(e)}; }");
  };
  const auto xhrTips = [this](const std::string& query) {
    return callAsync(R"(return await new Promise((resolve) => {
        const x = new XMLHttpRequest();
        x.open('GET', ')" + kCdn + "/content/tips.json?" + query + R"(');
        x.onload = () => resolve({status: x.status, body: JSON.parse(x.responseText)});
        x.onerror = () => resolve({error: 'network'});
        x.send();
      });)");
  };
  const json tips = fileJson("tips.json");
  const std::int64_t before = rows();
  EXPECT_EQ(fetchTips("lang=en&from=home&rnd=0.25"), json({{"status", 200}, {"body", tips}}));
  EXPECT_EQ(xhrTips("from=home&rnd=0.75&lang=en"), json({{"status", 200}, {"body", tips}}));
  EXPECT_EQ(rows(), before + 1);
  EXPECT_TRUE(HttpCacheHelper::get(HttpCacheModel("GET", kCdn + "/content/tips.json?from=home&lang=en", 0)));

  setCdn(HostMode::Down);
  EXPECT_EQ(fetchTips("rnd=0.5&lang=en&from=home"), json({{"status", 200}, {"body", tips}}));
  EXPECT_EQ(xhrTips("from=home&lang=en&rnd=0.9"), json({{"status", 200}, {"body", tips}}));
  // Another parameter value is another record, which nobody stored.
  EXPECT_TRUE(fetchTips("lang=de&from=home").contains("error"));
}

TEST_F(OfflineCacheTest, ExportsReachTheSaveDialogWithTheirBytesNameAndExtension) {
  openMainView();
  const auto click = [this](const std::string& action) {
    evaluate("document.querySelector('[data-action=\"" + action + "\"]').click()");
  };
  const auto waitForSaves = [this](std::size_t count) {
    return test::runLoopUntil([&] { return saves_.size() >= count; }, 20s);
  };

  // A blob the page navigates to: read back through the page (a second or more).
  click("export-image-blob");
  ASSERT_TRUE(waitForSaves(1));
  EXPECT_EQ(saves_[0].proposedName, kPageTitle + ".png");
  test::runLoopUntil([&] { return test::exists(saves_[0].path); }, 5s);
  const std::string png = test::readFile(saves_[0].path);
  EXPECT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1a\n");
  EXPECT_EQ(json(png.size()), evaluate("window.sampleResults.exportImageBlob.size"));
  // The page stayed where it was.
  EXPECT_EQ(std::string(webkit_web_view_get_uri(view())), kHome);

  click("export-outline-blob");
  ASSERT_TRUE(waitForSaves(2));
  EXPECT_EQ(saves_[1].proposedName, kPageTitle + ".txt");
  test::runLoopUntil([&] { return test::exists(saves_[1].path); }, 5s);
  EXPECT_EQ(test::readFile(saves_[1].path), "Product roadmap\n  Goals\n  Milestones\n  Risks\n");

  // Data addresses: the page's download of the address itself.
  click("export-png-data");
  ASSERT_TRUE(waitForSaves(3));
  EXPECT_EQ(saves_[2].proposedName, kPageTitle + ".png");
  const std::string pngAddress = evaluate("window.sampleResults.exportPngData.address");
  const auto pngBytes = decodeBase64(pngAddress.substr(pngAddress.find(',') + 1));
  ASSERT_TRUE(pngBytes.has_value());
  test::runLoopUntil([&] { return test::exists(saves_[2].path); }, 5s);
  EXPECT_EQ(test::readFile(saves_[2].path), std::string(pngBytes->begin(), pngBytes->end()));

  click("export-svg-data");
  ASSERT_TRUE(waitForSaves(4));
  EXPECT_EQ(saves_[3].proposedName, kPageTitle + ".svg");
  const json svg = evaluate(
      "decodeURIComponent(window.sampleResults.exportSvgData.address.slice('data:image/svg+xml,'.length))");
  test::runLoopUntil([&] { return test::exists(saves_[3].path); }, 5s);
  EXPECT_EQ(test::readFile(saves_[3].path), svg.get<std::string>());
  EXPECT_NE(svg.get<std::string>().find("Roadmap &amp; plan"), std::string::npos);
  EXPECT_EQ(saves_.size(), 4u);
}

// The save dialog opens over the window whose page asked for it: a pop-up's
// export over the pop-up, and with the main window hidden in the tray, as a
// window of its own rather than over one the person cannot see.
TEST_F(OfflineCacheTest, AnExportsDialogOpensOverTheWindowThatAskedAndIsSeen) {
  openMainView();
  evaluate("document.querySelector('[data-action=\"open-help-window\"]').click()");
  GtkWindow* popup = nullptr;
  ASSERT_TRUE(test::runLoopUntil(
      [&] {
        GList* toplevels = gtk_window_list_toplevels();
        for (GList* item = toplevels; item; item = item->next) {
          auto* candidate = GTK_WINDOW(item->data);
          WebKitWebView* popupView = test::webViewIn(GTK_WIDGET(candidate));
          if (GTK_WIDGET(candidate) != window_ && popupView && webkit_web_view_get_uri(popupView) &&
              std::string(webkit_web_view_get_uri(popupView)).find("/app/help") != std::string::npos &&
              !webkit_web_view_is_loading(popupView)) {
            popup = candidate;
          }
        }
        g_list_free(toplevels);
        return popup != nullptr;
      },
      20s));
  test::evaluate(test::webViewIn(GTK_WIDGET(popup)),
                 "location.href = URL.createObjectURL(new Blob(['from the help window'], {type: 'text/plain'})); true");
  ASSERT_TRUE(test::runLoopUntil([&] { return saves_.size() == 1; }, 20s));
  EXPECT_EQ(saves_[0].parent, popup);
  test::runLoopUntil([&] { return test::exists(saves_[0].path); }, 5s);
  EXPECT_EQ(test::readFile(saves_[0].path), "from the help window");
  gtk_widget_destroy(GTK_WIDGET(popup));

  gtk_widget_hide(window_);  // closed to the tray
  evaluate("document.querySelector('[data-action=\"export-outline-blob\"]').click()");
  ASSERT_TRUE(test::runLoopUntil([&] { return saves_.size() == 2; }, 20s));
  EXPECT_EQ(saves_[1].parent, nullptr);
}

// An export larger than one bridge message can carry (96 MiB, in Base64)
// comes in pieces and is written as it comes: saved byte for byte, whatever
// its size. One piece (4 MiB) more than a message carries: its Base64 is
// more than a view's transfers may hold at once, too, so the pieces' room
// must be given back as they are written.
TEST_F(OfflineCacheTest, AnExportLargerThanOneMessageIsSavedByteForByte) {
  constexpr std::size_t kBytes = kMaxBridgeMessageBytes / 4 * 3 + 4u * 1024 * 1024;
  static_assert(kBytes / 3 * 4 > kBridgeBytesInFlight);
  const auto byteAt = [](std::size_t i) { return static_cast<unsigned char>((i * 31 + (i >> 16)) & 255); };
  openMainView();
  evaluate("(() => { const b = new Uint8Array(" + std::to_string(kBytes) +
           "); for (let i = 0; i < b.length; i++) b[i] = (i * 31 + Math.floor(i / 65536)) & 255;"
           " location.href = URL.createObjectURL(new Blob([b], {type: 'application/octet-stream'})); return true; })()");
  ASSERT_TRUE(test::runLoopUntil([&] { return saves_.size() == 1; }, 30s));
  const std::string path = saves_[0].path;
  ASSERT_TRUE(test::runLoopUntil(
      [&] {
        GStatBuf info;
        return g_stat(path.c_str(), &info) == 0 && static_cast<std::size_t>(info.st_size) == kBytes;
      },
      90s))
      << "not saved whole";
  const std::string saved = test::readFile(path);
  ASSERT_EQ(saved.size(), kBytes);
  std::size_t firstWrong = kBytes;
  for (std::size_t i = 0; i < kBytes && firstWrong == kBytes; ++i) {
    if (static_cast<unsigned char>(saved[i]) != byteAt(i)) firstWrong = i;
  }
  EXPECT_EQ(firstWrong, kBytes) << "the first wrong byte";
  // Nothing is left beside it.
  GDir* dir = g_dir_open(saveDir_.c_str(), 0, nullptr);
  ASSERT_NE(dir, nullptr);
  std::vector<std::string> names;
  while (const char* name = g_dir_read_name(dir)) names.emplace_back(name);
  g_dir_close(dir);
  EXPECT_EQ(names, std::vector<std::string>{"save-0"});
}

TEST_F(OfflineCacheTest, ImageDataAddressesAreDecodedByTheirEncoding) {
  openMainView();
  auto controller = controller_->webViewController();
  const std::string svg = R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0,0,10,10"><path d="M1,1 L9,9"/></svg>)";
  struct Case {
    const char* name;
    std::string address;
    std::optional<std::string> bytes;  // nothing: no dialog
  };
  const std::vector<Case> cases = {
      {"SVG in Base64", "data:image/svg+xml;base64," + encodeBase64(svg), svg},
      {"SVG with commas of its own", "data:image/svg+xml;charset=utf-8," + svg, svg},
      {"SVG percent-encoded", "data:image/svg+xml,%3Csvg%2F%3E%20%C3%A9", "<svg/> \xc3\xa9"},
      {"not an image", "data:text/plain;base64," + encodeBase64("words"), std::nullopt},
      {"an ordinary file", "http://www.lorvane.localhost:47800/files/roadmap.png", std::nullopt},
      {"broken Base64", "data:image/png;base64,iVBOR%%%", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t before = saves_.size();
    test::await(controller->onDownloadStartRequest(c.address));
    if (!c.bytes) {
      EXPECT_EQ(saves_.size(), before);
      continue;
    }
    ASSERT_EQ(saves_.size(), before + 1);
    EXPECT_EQ(saves_.back().proposedName, kPageTitle + ".svg");
    EXPECT_EQ(test::readFile(saves_.back().path), *c.bytes);
  }
}

}  // namespace
}  // namespace lorvane

// The client's home page end to end, for the integration tests that need all
// of it: the sample service's home page in the client's main view (real
// engine, real page scripts, real bridge), the home page controller
// deciding, the cache store in a temporary directory, and the save dialog
// answered by the test.
#pragma once

#include <gtest/gtest.h>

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
#include "sample_service/cdn_site.h"
#include "sample_service/sample_service.h"
#include "support/config_test_fixture.h"
#include "support/http_cache_test_support.h"
#include "support/page_script.h"
#include "support/test_environment.h"
#include "webview/webview_helper.h"

namespace lorvane::home_client_test {

using nlohmann::json;
using namespace std::chrono_literals;
using sample::HostMode;

inline const std::string kHome = "http://www.lorvane.localhost:47800/app/recents";
inline const std::string kCdn = "http://cdn.lorvane.localhost:47800";

// One save the dialog was asked for.
struct Save {
  std::string proposedName;
  std::string path;
  GtkWindow* parent = nullptr;  // the window the dialog opened over
};

class HomeClientTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "run under xvfb-run";
    service_ = std::make_unique<sample::SampleService>(sample::ServiceOptions{});
    service_->start();

    RuvoCommonPlatform::setInstance(std::make_shared<test::FakeRuvoCommonPlatform>());
    test::await(Config::init());
    test::await(WebViewHelper::init(std::string(assets::scripts::documentStartSource), ScreenRect{1440, 900}, Config::webviewUserAgent(),
                                    Config::webviewDataDir(), false));
    test::await(HttpCacheHelper::init(cacheDir_));

    HomePageController::Seams seams;
    seams.chooseSavePath = [this](const std::string& proposed, GtkWindow* parent) -> Task<std::optional<std::string>> {
      const std::string path = saveDir_ + "/save-" + std::to_string(saves_.size());
      saves_.push_back({proposed, path, parent});
      co_return path;
    };
    controller_ = std::make_unique<HomePageController>(std::move(seams));
  }

  void TearDown() override {
    closeMainView();
    HttpCacheHelper::resetForTesting();
  }

  // The main view, as the home screen builds it, in a window of its own;
  // by default once its content has loaded.
  void openMainView(bool waitForItsContent = true) {
    window_ = gtk_offscreen_window_new();
    gtk_window_set_default_size(GTK_WINDOW(window_), 1280, 900);
    GtkWidget* placeholder = gtk_label_new("no web engine");
    GtkWidget* view = WebViewHelper::createWebView(
        controller_->webViewClient(),
        [this](std::shared_ptr<WebViewController> controller) { controller_->onWebViewCreated(controller); },
        placeholder, kHome);
    ASSERT_NE(view, placeholder);
    gtk_container_add(GTK_CONTAINER(window_), view);
    gtk_widget_show_all(window_);
    if (waitForItsContent) waitForContent();
  }

  void closeMainView() {
    if (!window_) return;
    // Closed once the engine let go of the view.
    gpointer gone = controller_->webViewController() ? view() : nullptr;
    if (gone) g_object_add_weak_pointer(G_OBJECT(gone), &gone);
    gtk_widget_destroy(window_);
    window_ = nullptr;
    test::runLoopUntil([&] { return gone == nullptr; });
    if (gone) g_object_remove_weak_pointer(G_OBJECT(gone), &gone);
  }

  WebKitWebView* view() { return controller_->webViewController()->engineController(); }

  // The value of a script's last expression, as JSON.
  json evaluate(const std::string& script) {
    return test::evaluate(view(), script);
  }

  // Runs `body` as an async function in the page and yields what it resolves with.
  json callAsync(const std::string& body, std::chrono::milliseconds timeout = 30s) {
    return test::callAsync(view(), body, timeout);
  }

  // Waits until the home page has finished its first content loads.
  void waitForContent(std::chrono::milliseconds timeout = 30s) {
    const bool loaded = test::runLoopUntil(
        [&] { return evaluate("window.sampleResults && window.sampleResults.contentLoaded === true") == true; },
        timeout, 100ms);
    if (!loaded) FAIL() << "the home page did not finish loading its content";
  }

  void reloadAndWait(std::chrono::milliseconds timeout = 30s) {
    // The old document must not pass for the new one while the reload starts.
    evaluate("window.sampleResults.contentLoaded = 'reloading'");
    webkit_web_view_reload(view());
    waitForContent(timeout);
  }

  // The page's request time-outs (the intercept's timer for a fetch, and an
  // XMLHttpRequest's own time-out, both as the client's reply sets them) on
  // a clock that the test holds still from here on: what a test sets up
  // through large transfers does not race the wall clock of a busy machine.
  // The time-outs themselves are page_scripts_test.cpp's.
  void holdThePagesTimeOuts() {
    const json held = evaluate(R"((() => {
      const pageSetTimeout = window.setTimeout;
      window.setTimeout = function (handler, ms, ...rest) {
        return ms >= 2000 ? 0 : pageSetTimeout.call(window, handler, ms, ...rest);
      };
      Object.defineProperty(XMLHttpRequest.prototype, 'timeout', {configurable: true, get() { return 0; }, set(ms) {}});
      return true;
    })())");
    ASSERT_EQ(held, true);
  }

  void setCdn(HostMode mode) { service_->control().setMode(service_->hosts().cdn, mode); }

  std::int64_t rows() const { return test::cacheRowCount(HttpCacheHelper::databasePath(cacheDir_)); }

  static json fileJson(const std::string& name) {
    return json::parse(test::readFile(sample::defaultSiteDir() + "/cdn/content/" + name));
  }

  std::unique_ptr<sample::SampleService> service_;
  std::unique_ptr<HomePageController> controller_;
  GtkWidget* window_ = nullptr;
  const std::string cacheDir_ = test::freshDirectory(test::testRoot(), "response-cache");
  const std::string saveDir_ = test::freshDirectory(test::testRoot(), "saved");
  std::vector<Save> saves_;
};

}  // namespace lorvane::home_client_test

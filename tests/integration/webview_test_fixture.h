// The client's own web view in the real engine: WebViewHelper prepared once
// for the process (each test runs in a process of its own), the main view
// built by createWebView in a window of its own, every callback recorded, and
// a page server on 127.0.0.1:47800 for the pages the tests load.
#pragma once

#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "generated/assets.h"
#include "generated/build_settings.h"
#include "support/expect_nothing_within.h"
#include "support/page_script.h"
#include "support/test_environment.h"
#include "support/webview_harness.h"
#include "webview/webview_controller.h"
#include "webview/webview_helper.h"
#include "webview/webview_signals.h"

namespace lorvane::webview_test {

using json = nlohmann::json;
using namespace std::chrono_literals;
using test::PageResponse;

inline const std::string kServiceHost = "www.lorvane.localhost";
inline const std::string kOtherHost = "other.localhost";

// What the controller handed to the home page's side.
struct Recorded {
  struct Download {
    std::vector<std::uint8_t> bytes;
    std::optional<std::string> filename;
    std::optional<std::string> extension;
  };
  std::vector<std::string> loadStarts;
  std::vector<std::string> loadStops;
  std::vector<int> progress;
  std::vector<std::string> navigations;
  std::vector<std::optional<WebViewInterceptRequest>> intercepts;
  std::vector<Download> downloads;
  std::vector<std::string> privacyTypes;
  int microphoneDenied = 0;
  // What onWebViewMicrophonePermissionDenied answers.
  std::optional<std::string> microphoneNotice;
  // What onWebViewInterceptRequest answers a request with.
  std::optional<WebViewInterceptResponse> interceptAnswer = WebViewInterceptResponse{std::nullopt, std::nullopt, 4321};
};

// The view's client: records what the controller handed over and answers
// as the test set in `recorded`.
class RecordingClient final : public WebViewClient {
 public:
  explicit RecordingClient(std::shared_ptr<Recorded> recorded) : rec_(std::move(recorded)) {}

  void onWebViewLoadStart(const std::string& url) override { rec_->loadStarts.push_back(url); }
  void onWebViewLoadStop(const std::string& url) override { rec_->loadStops.push_back(url); }
  void onWebViewProgressChanged(int percent) override { rec_->progress.push_back(percent); }
  Task<std::optional<NavigationDecision>> onWebViewShouldOverrideUrlLoading(const NavigationAction& action,
                                                                            HideWindow hide) override {
    rec_->navigations.push_back(action.url);
    // A sign-in's return, as the home page's rules see it: the window that
    // got there is hidden and the navigation goes nowhere.
    if (action.url.find("/signed-in?state=") != std::string::npos) {
      hide();
      co_return NavigationDecision::cancel;
    }
    co_return std::nullopt;
  }
  Task<std::optional<WebViewInterceptResponse>> onWebViewInterceptRequest(
      std::optional<WebViewInterceptRequest> request) override {
    const bool hasRequest = request.has_value();
    rec_->intercepts.push_back(std::move(request));
    if (!hasRequest) co_return std::nullopt;
    co_return rec_->interceptAnswer;
  }
  Task<void> onWebViewDownloadFile(std::vector<std::uint8_t> bytes, std::optional<std::string> filename,
                                   std::optional<std::string> extension, GtkWindow*) override {
    rec_->downloads.push_back({std::move(bytes), std::move(filename), std::move(extension)});
    co_return;
  }
  Task<std::optional<std::string>> onWebViewMicrophonePermissionDenied() override {
    ++rec_->microphoneDenied;
    co_return rec_->microphoneNotice;
  }
  void onWebViewOpenPrivacyAndSecurity(const std::string& type) override { rec_->privacyTypes.push_back(type); }

 private:
  std::shared_ptr<Recorded> rec_;
};

class WebViewTest : public testing::Test {
 protected:
  // The screen size handed to init; absent for the fixture without one.
  virtual std::optional<ScreenRect> screenSize() const { return ScreenRect{1920, 1080}; }

  void SetUp() override {
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "needs a display: run under xvfb-run";
    server.route("/start", PageResponse{.body = test::htmlPage("start")});
    test::await(WebViewHelper::init(std::string(assets::scripts::documentStartSource), screenSize(),
                                    "LorvaneTest/1.0", test::testRoot() + "/webview", false));

    GtkWidget* placeholder = gtk_label_new("no web engine");
    g_object_ref_sink(placeholder);
    GtkWidget* widget = WebViewHelper::createWebView(
        std::make_shared<RecordingClient>(recorded),
        [this](std::shared_ptr<WebViewController> c) { controller = std::move(c); }, placeholder, startUrl());
    g_object_unref(placeholder);
    ASSERT_TRUE(WEBKIT_IS_WEB_VIEW(widget));
    ASSERT_NE(controller, nullptr);
    view = WEBKIT_WEB_VIEW(widget);
    // Xvfb has no microphone: the engine's mock devices reach the permission
    // request instead.
    webkit_settings_set_enable_mock_capture_devices(webkit_web_view_get_settings(view), TRUE);
    g_signal_connect(view, "script-dialog", G_CALLBACK(onScriptDialog), this);

    // A real window: the engine holds back getUserMedia in a view whose
    // window never has the focus, as an offscreen one.
    window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 1024, 768);
    gtk_container_add(GTK_CONTAINER(window), widget);
    gtk_widget_show_all(window);
    gtk_window_present(GTK_WINDOW(window));
    ASSERT_TRUE(waitForLoadStop(startUrl(), 0)) << "the start page did not load";
  }

  void TearDown() override {
    setPermissionAskerForTesting(nullptr);
    for (GtkWindow* popup : popupWindows()) gtk_widget_destroy(GTK_WIDGET(popup));
    if (view) g_signal_handlers_disconnect_by_data(view, this);
    // Torn down once the engine let go of the view.
    gpointer gone = view;
    if (gone) g_object_add_weak_pointer(G_OBJECT(gone), &gone);
    if (window) gtk_widget_destroy(window);
    test::runLoopUntil([&] { return gone == nullptr; });
    if (gone) g_object_remove_weak_pointer(G_OBJECT(gone), &gone);
  }

  std::string startUrl() const { return server.url(kServiceHost, "/start"); }

  static gboolean onScriptDialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer data) {
    static_cast<WebViewTest*>(data)->dialogs.push_back(webkit_script_dialog_get_message(dialog));
    return TRUE;  // closed at once
  }

  // Waits until a load stop for `url` is recorded at index `from` or later.
  bool waitForLoadStop(const std::string& url, std::size_t from, std::chrono::milliseconds timeout = 20s) {
    return test::runLoopUntil(
        [&] {
          for (std::size_t i = from; i < recorded->loadStops.size(); ++i) {
            if (recorded->loadStops[i] == url) return true;
          }
          return false;
        },
        timeout);
  }

  // Serves `body` at `path` and loads it in the main view from `host`.
  std::string open(const std::string& host, const std::string& path, const std::string& body = test::htmlPage()) {
    server.route(path, PageResponse{.body = body});
    const std::string url = server.url(host, path);
    const std::size_t from = recorded->loadStops.size();
    test::await(controller->loadUrl(url));
    if (!waitForLoadStop(url, from)) throw std::runtime_error("timed out loading " + url);
    return url;
  }

  json evaluate(const std::string& script, WebKitWebView* in = nullptr) {
    return test::evaluate(in ? in : view, script);
  }
  json callAsync(const std::string& body, WebKitWebView* in = nullptr, std::chrono::milliseconds timeout = 15s) {
    return test::callAsync(in ? in : view, body, timeout);
  }
  // Polls a page expression until it is true.
  bool waitForPage(const std::string& expression, WebKitWebView* in = nullptr,
                   std::chrono::milliseconds timeout = 15s) {
    return test::runLoopUntil(
        [&] {
          try {
            return evaluate("!!(" + expression + ")", in) == true;
          } catch (const std::exception&) {
            return false;  // a page in between loads: look again
          }
        },
        timeout, 100ms);
  }

  std::string uri(WebKitWebView* of = nullptr) const {
    const char* text = webkit_web_view_get_uri(of ? of : view);
    return text ? text : "";
  }

  // Top-level windows other than the main view's, that hold a web view.
  std::vector<GtkWindow*> popupWindows() const {
    std::vector<GtkWindow*> found;
    GList* toplevels = gtk_window_list_toplevels();
    for (GList* item = toplevels; item; item = item->next) {
      auto* candidate = GTK_WINDOW(item->data);
      if (GTK_WIDGET(candidate) != window && test::webViewIn(GTK_WIDGET(candidate))) found.push_back(candidate);
    }
    g_list_free(toplevels);
    return found;
  }

  // Waits for a pop-up window whose view shows `url`.
  GtkWindow* waitForPopup(const std::string& url, std::chrono::milliseconds timeout = 20s) {
    GtkWindow* found = nullptr;
    test::runLoopUntil(
        [&] {
          for (GtkWindow* popup : popupWindows()) {
            WebKitWebView* popupView = test::webViewIn(GTK_WIDGET(popup));
            if (uri(popupView) == url && !webkit_web_view_is_loading(popupView)) found = popup;
          }
          return found != nullptr;
        },
        timeout);
    return found;
  }

  test::PageServer server;
  std::shared_ptr<Recorded> recorded = std::make_shared<Recorded>();
  std::vector<std::string> dialogs;
  std::shared_ptr<WebViewController> controller;
  WebKitWebView* view = nullptr;
  GtkWidget* window = nullptr;
};

}  // namespace lorvane::webview_test

// The web view controller in the real engine: the page-bridge handlers,
// page-function calls and localStorage, new-window requests and pop-up
// windows, the blocked script, the console rule, permissions and failed
// loads.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gio/gio.h>

#include "support/async_errors.h"
#include "webview_test_fixture.h"

namespace lorvane::webview_test {
namespace {

// ---------------------------------------------------------------------------
// Page bridge and page functions
// ---------------------------------------------------------------------------

TEST_F(WebViewTest, BridgeHandlersAreRegisteredOnceHoweverManyPagesLoad) {
  // Every load start runs the registration again.
  open(kServiceHost, "/one");
  open(kOtherHost, "/two");
  open(kServiceHost, "/three");
  // The bound is a minimum because the three opens above already give three starts. What matters
  // is that registration has run several times on the same controller before the handlers are
  // called.
  EXPECT_GE(recorded->loadStarts.size(), 4u);
  // Comparing with a set shows which names exist but would hide a double registration. The sizes
  // of the recorded lists below are what prove that one call runs one handler.
  EXPECT_EQ(controller->registeredHandlers(),
            (std::set<std::string>{"flutterDownloadBob", "flutterInterceptRequest", "flutterOpenPrivacyAndSecurity"}));

  // Each call reaches its operation exactly once and resolves with its result.
  const json replies = callAsync(R"(
    const privacy = await lorvaneBridge.callHandler('flutterOpenPrivacyAndSecurity', {type: 'Privacy_Camera'});
    const intercept = await lorvaneBridge.callHandler('flutterInterceptRequest',
        {type: 'onRequest', initiator: 'fetch', method: 'GET', url: 'http://cdn.lorvane.localhost:47800/a.json',
         headers: {request: {}}});
    const noType = await lorvaneBridge.callHandler('flutterOpenPrivacyAndSecurity', 'not an object');
    return [privacy, intercept, noType];
  )");
  // The privacy operation has no result, so it resolves to null. The third call passes a string
  // instead of an object and still resolves rather than rejecting.
  EXPECT_EQ(replies, json::parse(R"([null, {"timeout": 4321}, null])"));
  // Two privacy calls leave two entries. The argument that was not an object arrives as an empty
  // type and is not dropped.
  EXPECT_EQ(recorded->privacyTypes, (std::vector<std::string>{"Privacy_Camera", ""}));
  // Fatal checks come first here because the lines after them index the list and dereference its
  // entry.
  ASSERT_EQ(recorded->intercepts.size(), 1u);
  ASSERT_TRUE(recorded->intercepts[0]);
  EXPECT_EQ(recorded->intercepts[0]->url, "http://cdn.lorvane.localhost:47800/a.json");
}

TEST_F(WebViewTest, EvaluateJavascriptCallsThePageFunctionWithItsJsonArgument) {
  open(kServiceHost, "/functions", test::htmlPage("", R"(<script>
    window.calls = 0;
    function echo(value) { calls++; return value; }
    function count() { calls++; return calls; }
    function nothing() { calls++; }
    function fail() { throw new Error('page refused'); }
  </script>)"));

  // The quote, the backslash and the closing script tag would break a call that pasted the
  // argument into script text without escaping. The mixed list and the empty object check that
  // types survive the round trip.
  const json argument = json::parse(R"({"text": "quote \" and </script>", "list": [1, 2.5, null, true], "nested": {}})");
  EXPECT_EQ(test::await(controller->evaluateJavascript("echo", argument)), argument);
  // Gives 2 because echo has already raised the counter to 1 and count raises it again before
  // returning it.
  EXPECT_EQ(test::await(controller->evaluateJavascript("count", std::nullopt)), json(2));
  // A page function that returns undefined gives no value, which is different from throwing.
  EXPECT_EQ(test::await(controller->evaluateJavascript("nothing", std::nullopt)), std::nullopt);
  // A returned null also becomes no value, so a caller cannot tell null from undefined.
  EXPECT_EQ(test::await(controller->evaluateJavascript("echo", json(nullptr))), std::nullopt);
  EXPECT_THROW(test::await(controller->evaluateJavascript("fail", std::nullopt)), std::runtime_error);
  // Four calls counted: echo, count, nothing and echo again. The function that throws does not
  // touch the counter, so a total of 4 shows that no call ran twice.
  EXPECT_EQ(evaluate("calls"), 4);
}

// A call nothing waits for (the page reads a blob and answers later) still
// names its function when the page refuses it, long after the call returned.
TEST_F(WebViewTest, APageFunctionCallNothingWaitsForNamesItselfWhenThePageRefusesIt) {
  open(kServiceHost, "/refuses", test::htmlPage("", R"(<script>
    window.flutterDownloadBob = function () { throw new Error('page refused'); };
  </script>)"));
  // The collector has to be in place before the call, since the page's refusal is reported through
  // it and not through the awaited task.
  test::CollectedAsyncErrors errors;
  // This await must finish without throwing even though the page function throws. A failure here
  // would mean the call had started to wait for the page.
  test::await(controller->downloadBlob("blob:http://www.lorvane.localhost:47800/1f", "map", "image/png"));
  // Runs the loop until the late report arrives. The fatal check also guards the access to the
  // first message below.
  ASSERT_TRUE(test::runLoopUntil([&] { return !errors.messages.empty(); }));
  // Only the prefix is compared, as the text after it carries the page's own error.
  EXPECT_TRUE(errors.messages[0].starts_with("flutterDownloadBob: ")) << errors.messages[0];
}

TEST_F(WebViewTest, LocalStoragesAreWrittenReadBackAndReadWithEmptyTextsForMissingValues) {
  // Stores the four-letter text null, not a missing value, to set up the last of the three reads
  // below.
  open(kServiceHost, "/storage", test::htmlPage("", "<script>localStorage.setItem('nullText', 'null');</script>"));

  // Both values are JSON texts themselves. The quotes and commas inside them are part of the
  // stored value and must come back unchanged, neither parsed nor stripped.
  const auto echoed = test::await(controller->setLocalStorages(
      {{"passport_api_token", "\"token,42,x\""}, {"mindmap_user_info", "{\"nickname\":\"Ada\"}"}}));
  ASSERT_TRUE(echoed);
  ASSERT_EQ(echoed->size(), 2u);
  EXPECT_EQ((*echoed)[0].key, "passport_api_token");
  EXPECT_EQ((*echoed)[0].value, "\"token,42,x\"");
  EXPECT_EQ((*echoed)[1].key, "mindmap_user_info");
  EXPECT_EQ((*echoed)[1].value, "{\"nickname\":\"Ada\"}");
  EXPECT_EQ(evaluate("localStorage.getItem('mindmap_user_info')"), "{\"nickname\":\"Ada\"}");

  // The answer keeps the order and number of the requested keys, so a missing key still takes its
  // place with an empty value. The stored text null reads as empty too, just like the missing one.
  const auto read = test::await(controller->getLocalStorages({"passport_api_token", "missing", "nullText"}));
  ASSERT_TRUE(read);
  ASSERT_EQ(read->size(), 3u);
  EXPECT_EQ((*read)[0].value, "\"token,42,x\"");
  EXPECT_EQ((*read)[1].key, "missing");
  EXPECT_EQ((*read)[1].value, "");
  EXPECT_EQ((*read)[2].key, "nullText");
  EXPECT_EQ((*read)[2].value, "");

  // The stored values survive another page of the same origin.
  open(kServiceHost, "/storage-again");
  const auto again = test::await(controller->getLocalStorages({"mindmap_user_info"}));
  ASSERT_TRUE(again);
  EXPECT_EQ(again->at(0).value, "{\"nickname\":\"Ada\"}");
}

TEST_F(WebViewTest, DeleteCacheRemovesTheSignInStateOfEveryPage) {
  open(kServiceHost, "/signed-in");
  // The max-age makes this a lasting cookie instead of one that ends with the session. The closing
  // true gives the evaluation a simple result.
  evaluate("localStorage.setItem('passport_api_token', 't'); document.cookie = 'session=1; max-age=3600'; true");
  open(kOtherHost, "/elsewhere");
  // A second origin gets an entry of its own, so that clearing only the origin of the page on show
  // would not pass.
  evaluate("localStorage.setItem('other', 'o'); true");

  // The call is static and takes no controller, which fits its reach: it clears the data of all
  // origins, not that of one view.
  test::await(WebViewHelper::deleteCache(), 15s);
  open(kServiceHost, "/signed-in-again");
  EXPECT_EQ(evaluate("[localStorage.length, document.cookie]"), json::parse(R"([0, ""])"));
  open(kOtherHost, "/elsewhere-again");
  EXPECT_EQ(evaluate("localStorage.length"), 0);
}

TEST_F(WebViewTest, LocalStorageAnswersThatAreNotItemListsFail) {
  open(kServiceHost, "/odd-storage");
  // A case either throws, gives no list at all, or, with both flags false, gives a list of two
  // items with empty values.
  struct Case {
    const char* pageFunction;
    bool fails;
    bool nothing;
  };
  for (const Case& c : {
           // The three failing answers go wrong at different depths: no list at all, an item
           // without a key, and an item that is not an object. An absent or null value, by
           // contrast, is accepted as empty.
           Case{"() => 42", true, false},
           Case{"() => [{value: 'no key'}]", true, false},
           Case{"() => ['text']", true, false},
           Case{"() => [{key: 'k'}, {key: 'n', value: null}]", false, false},
           Case{"() => null", false, true},
           Case{"() => undefined", false, true},
       }) {
    SCOPED_TRACE(c.pageFunction);
    // Replaces the page function that getLocalStorages calls, so the controller's reading of the
    // answer is tested apart from real storage. Each case overwrites the one before on the same
    // page.
    evaluate(std::string("window.flutterGetLocalStorages = ") + c.pageFunction + "; true");
    if (c.fails) {
      EXPECT_THROW(test::await(controller->getLocalStorages({"k"})), std::runtime_error);
      continue;
    }
    const auto items = test::await(controller->getLocalStorages({"k"}));
    // Null and undefined mean no answer and give an empty optional, not an empty list.
    if (c.nothing) {
      EXPECT_FALSE(items);
      continue;
    }
    ASSERT_TRUE(items);
    ASSERT_EQ(items->size(), 2u);
    // The first item has no value field and the second has a null one. Both must read as empty
    // text.
    EXPECT_EQ((*items)[0].value, "");
    EXPECT_EQ((*items)[1].value, "");
  }
}

// ---------------------------------------------------------------------------
// New windows
// ---------------------------------------------------------------------------

TEST_F(WebViewTest, WindowOpenWithAnAddressShowsItInAPopupAndTheMainViewStaysAndMovesOnLater) {
  const std::string page = open(kServiceHost, "/opener");
  server.route("/help", PageResponse{.body = test::htmlPage("<script>document.title = 'Help';</script>")});
  const std::string target = server.url(kServiceHost, "/help");
  // Taken after the opener has loaded, so any later start would mean that the main view moved.
  const std::size_t startsBefore = recorded->loadStarts.size();

  // The page gets null from window.open, so it holds no handle on the new window. Only the
  // application knows the pop-up.
  EXPECT_EQ(evaluate("window.open(" + json(target).dump() + ") === null"), true);
  GtkWindow* popup = waitForPopup(target);
  ASSERT_NE(popup, nullptr) << "no pop-up window showed " << target;
  EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(popup)));

  // Its own view and controller, with the bridge of its own.
  WebKitWebView* popupView = test::webViewIn(GTK_WIDGET(popup));
  auto popupController = WebViewController::fromView(popupView);
  ASSERT_NE(popupController, nullptr);
  // A shared controller would send the pop-up's bridge replies and later calls to the wrong view.
  EXPECT_NE(popupController, controller);
  EXPECT_EQ(popupController->engineController(), popupView);
  EXPECT_EQ(popupController->registeredHandlers().size(), 3u);
  // The title is set by a script, so this shows that the page ran in the pop-up and that the
  // helper evaluates in the view it is given.
  EXPECT_EQ(evaluate("document.title", popupView), "Help");
  EXPECT_EQ(callAsync("return await lorvaneBridge.callHandler('flutterInterceptRequest', {url: "
                      "'http://cdn.lorvane.localhost:47800/b.json', method: 'GET', headers: {}});",
                      popupView),
            json::parse(R"({"timeout": 4321})"));
  // The pop-up passes its navigations to the home page's rules and its
  // reports to the same interception handler; load events are the main view's only.
  EXPECT_NE(std::find(recorded->navigations.begin(), recorded->navigations.end(), target),
            recorded->navigations.end());
  // The single entry is the call made from the pop-up just above. The main view has made none in
  // this test.
  EXPECT_EQ(recorded->intercepts.size(), 1u);
  EXPECT_EQ(std::count(recorded->loadStarts.begin(), recorded->loadStarts.end(), target), 0);

  // The main view did not move.
  EXPECT_EQ(uri(), page);
  EXPECT_EQ(recorded->loadStarts.size(), startsBefore);

  // The next navigation of the main view, by the page itself, goes ahead.
  const std::string next = server.url(kServiceHost, "/next");
  server.route("/next", PageResponse{.body = test::htmlPage("next")});
  // Counted before the page navigates, so the wait cannot be satisfied by a stop from an earlier
  // load.
  const std::size_t stopsBefore = recorded->loadStops.size();
  evaluate("location.href = " + json(next).dump() + "; true");
  EXPECT_TRUE(waitForLoadStop(next, stopsBefore));
  EXPECT_EQ(uri(), next);

  // Closing the window ends its controller.
  std::weak_ptr<WebViewController> weak = popupController;
  // The local shared pointer has to be dropped first. While it lives, the controller cannot expire
  // and the wait below would run into its time limit.
  popupController.reset();
  gtk_widget_destroy(GTK_WIDGET(popup));
  // Waits on the loop instead of checking at once, as the controller may be let go only after some
  // further loop turns.
  EXPECT_TRUE(test::runLoopUntil([&] { return weak.expired(); }, 10s));
  EXPECT_TRUE(popupWindows().empty());
}

TEST_F(WebViewTest, APopupHiddenAtTheEndOfItsSignInIsReleasedWithItsPage) {
  open(kServiceHost, "/login");
  server.route("/provider", PageResponse{.body = test::htmlPage("provider")});
  // The provider is on another host than the login page, as in a real sign-in.
  const std::string provider = server.url(kOtherHost, "/provider");
  evaluate("window.open(" + json(provider).dump() + "); true");
  GtkWindow* popup = waitForPopup(provider);
  ASSERT_NE(popup, nullptr);
  // From here on the window may be destroyed while the loop runs, which would leave the raw
  // pointer dangling. The weak pointers become null instead and do not keep the objects alive.
  GWeakPtr<GtkWindow> window(popup);
  GWeakPtr<WebKitWebView> popupView(test::webViewIn(GTK_WIDGET(popup)));
  // Held weakly from the start, so the test itself never delays the release it is about to check.
  std::weak_ptr<WebViewController> popupController = WebViewController::fromView(popupView.get());
  ASSERT_FALSE(popupController.expired());

  // The provider sends the person back with the sign-in's state.
  evaluate("location.href = '/signed-in?state=s1&action=login'; true", popupView.get());
  // The window may be hidden and destroyed within one loop run, so a null pointer counts as
  // hidden. Testing it first also keeps the visibility query from running on a window that is
  // gone.
  ASSERT_TRUE(test::runLoopUntil([&] { return !window || !gtk_widget_get_visible(GTK_WIDGET(window.get())); }, 10s));
  // Hidden for good: the window, its view and its controller go.
  EXPECT_TRUE(test::runLoopUntil([&] { return !window && !popupView && popupController.expired(); }, 10s));
  EXPECT_TRUE(popupWindows().empty());
  // The main view is as it was and still works.
  EXPECT_EQ(evaluate("location.pathname"), "/login");
}

TEST_F(WebViewTest, WindowOpenWithoutARealAddressOpensNothingAndStays) {
  const std::string page = open(kServiceHost, "/opener");
  const std::size_t startsBefore = recorded->loadStarts.size();
  // The navigation count catches what the window count cannot: a request that was passed to the
  // home page's rules although it opened nothing.
  const std::size_t navigationsBefore = recorded->navigations.size();

  // The three forms that carry no real address: the blank page, an empty text and no argument.
  evaluate("window.open('about:blank'); window.open(''); window.open(); true");
  // A real address afterwards: once its pop-up is there, the three requests
  // before it have long been decided.
  server.route("/marker", PageResponse{.body = test::htmlPage("marker")});
  const std::string marker = server.url(kServiceHost, "/marker");
  evaluate("window.open(" + json(marker).dump() + "); true");
  ASSERT_NE(waitForPopup(marker), nullptr);

  // Four windows were requested and one exists, which is the marker's.
  EXPECT_EQ(popupWindows().size(), 1u);
  EXPECT_EQ(uri(), page);
  EXPECT_EQ(recorded->loadStarts.size(), startsBefore);
  // Exactly one more navigation than before. If one of the three empty requests had reached the
  // rules, the difference would be larger.
  EXPECT_EQ(recorded->navigations.size(), navigationsBefore + 1) << "only the pop-up's own navigation";
}

TEST_F(WebViewTest, SignInPopupIsCentredOnTheScreenAtTheTableSize) {
  server.route("/o/oauth2/auth", PageResponse{.body = test::htmlPage("sign in")});
  open(kServiceHost, "/login");
  const std::string signIn = "http://" + std::string(settings::kSignInHostGoogle) + "/o/oauth2/auth?client_id=1";
  evaluate("window.open(" + json(signIn).dump() + "); true");
  GtkWindow* popup = waitForPopup(signIn);
  ASSERT_NE(popup, nullptr);
  // On a screen of 1920 by 1080 the frame of 500 by 700 starts at x = 710 and y = 190, which
  // leaves equal margins on opposite sides.
  EXPECT_EQ(WebViewHelper::lastPopupFrameForTesting(),
            (ScreenRect{.width = 500, .height = 700, .x = (1920 - 500) / 2, .y = (1080 - 700) / 2}));
  // The frame above is what was computed. This checks that its size was also given to the window.
  int width = 0, height = 0;
  gtk_window_get_default_size(popup, &width, &height);
  EXPECT_EQ(width, 500);
  EXPECT_EQ(height, 700);

  // An address outside the table gets the default frame.
  server.route("/elsewhere", PageResponse{.body = test::htmlPage("elsewhere")});
  const std::string elsewhere = server.url(kOtherHost, "/elsewhere");
  evaluate("window.open(" + json(elsewhere).dump() + "); true");
  // The frame is that of the last pop-up, so this one must be there before the frame is read.
  ASSERT_NE(waitForPopup(elsewhere), nullptr);
  // No value here also means that the frame of the sign-in window before it was not left standing.
  EXPECT_EQ(WebViewHelper::lastPopupFrameForTesting(), std::nullopt);
}

// The same fixture without a known screen size, so there is nothing from which a centred position
// could be computed.
class WebViewWithoutScreenTest : public WebViewTest {
 protected:
  std::optional<ScreenRect> screenSize() const override { return std::nullopt; }
};

TEST_F(WebViewWithoutScreenTest, SignInPopupGetsTheDefaultFrameWhenTheScreenIsUnknown) {
  server.route("/dialog/oauth", PageResponse{.body = test::htmlPage("sign in")});
  open(kServiceHost, "/login");
  const std::string signIn = "http://" + std::string(settings::kSignInHostFacebook) + "/dialog/oauth";
  evaluate("window.open(" + json(signIn).dump() + "); true");
  GtkWindow* popup = waitForPopup(signIn);
  ASSERT_NE(popup, nullptr);
  // Although this is a sign-in address, no frame is computed, not even one with a size and no
  // position.
  EXPECT_EQ(WebViewHelper::lastPopupFrameForTesting(), std::nullopt);
  int width = 0, height = 0;
  gtk_window_get_default_size(popup, &width, &height);
  // Without a frame the window falls back to the default size of 1024 by 768.
  EXPECT_EQ(width, 1024);
  EXPECT_EQ(height, 768);
}

// ---------------------------------------------------------------------------
// The web application's own copy of the request hook script
// ---------------------------------------------------------------------------

TEST_F(WebViewTest, BlockedScriptIsAnsweredWithTheStubWithAndWithoutAQuery) {
  // The script counts its own runs, so one number tells how many copies were executed. The same
  // body is served under the blocked name and under another one.
  const std::string ownScript = "window.appHookRuns = (window.appHookRuns || 0) + 1;";
  server.route("/static/js/ajaxhook.ade23bc2.js",
               PageResponse{.contentType = "application/javascript", .body = ownScript});
  server.route("/static/js/other.js", PageResponse{.contentType = "application/javascript", .body = ownScript});
  // The same file name on another host and with a query, so a rule that compared whole addresses
  // or the end of the address would miss it.
  const std::string cdnScript =
      "http://" + std::string(settings::kCdnDomain) + "/static/js/ajaxhook.ade23bc2.js?v=3.0.3";
  // The wrapper around console.warn must come before the script tags, or the stub's warnings would
  // be gone before anything recorded them. It still calls the original function, so the message
  // reaches the console as well.
  open(kServiceHost, "/app",
       test::htmlPage("", R"(<script>
         window.warnings = [];
         const pageWarn = console.warn;
         console.warn = function () { warnings.push(Array.from(arguments).join(' ')); return pageWarn.apply(console, arguments); };
       </script>
       <script src="/static/js/ajaxhook.ade23bc2.js"></script>
       <script src=")" + cdnScript + R"("></script>
       <script src="/static/js/other.js"></script>)"));

  // One warning for the copy on the page's own host and one for the copy with the query. This
  // shows that both tags were answered with the stub and not merely dropped.
  EXPECT_EQ(evaluate("window.warnings"), json({"ajaxhook blocked", "ajaxhook blocked"}));
  // Only the script of another name ran; the blocked one never left the engine.
  EXPECT_EQ(evaluate("window.appHookRuns"), 1);
  EXPECT_EQ(server.requestCount("/static/js/ajaxhook.ade23bc2.js"), 0u);
  // A count of 1 shows that the server does count script requests, so the zero above is
  // meaningful.
  EXPECT_EQ(server.requestCount("/static/js/other.js"), 1u);
  // The injected library is still the page's.
  EXPECT_EQ(evaluate("typeof ah.proxy"), "function");
}

// ---------------------------------------------------------------------------
// Console messages
// ---------------------------------------------------------------------------

TEST_F(WebViewTest, MicrophoneDenialInTheConsoleIsMatchedCaseSensitivelyAndShowsTheNotice) {
  open(kServiceHost, "/microphone", test::htmlPage("", R"(<script>
    window.deniedEvents = 0;
    window.addEventListener('onWebViewMicrophonePermissionDenied', () => deniedEvents++);
  </script>)"));
  recorded->microphoneNotice = "Allow the microphone in the settings.";

  // The engine's own wording does not match; the lower-case one does. Both go
  // through the same channel in this order, so once the second one's notice
  // is done the first has long been judged.
  evaluate(R"(
    console.error('Unhandled Promise Rejection: NotAllowedError: The request is not allowed by the user agent or the '
                  + 'platform in the current context, possibly because the user denied permission.');
    console.log('notallowederror alone');
    console.log('possibly because the user denied permission, alone');
    console.error('microphone: notallowederror: the request is not allowed, possibly because the user denied permission');
    true)");
  // The privacy entry is the last effect of a matched message, so by then the event and the dialog
  // below have already happened.
  ASSERT_TRUE(test::runLoopUntil([&] { return !recorded->privacyTypes.empty(); }, 15s));

  // One of the four messages counts. The first has capitals in the error name, the next two hold
  // only one of the two phrases each, and the last holds both in the expected case.
  EXPECT_EQ(recorded->microphoneDenied, 1);
  // The page is told through an event as well, so it can react without reading the console.
  EXPECT_EQ(evaluate("deniedEvents"), 1);
  EXPECT_EQ(dialogs, (std::vector<std::string>{"Allow the microphone in the settings."}));
  EXPECT_EQ(recorded->privacyTypes, (std::vector<std::string>{"Privacy_Microphone"}));
}

TEST_F(WebViewTest, MicrophoneDenialWithoutANoticeShowsThePageDefault) {
  open(kServiceHost, "/microphone");
  // A warning is matched like the error in the test before, and the text between the two phrases
  // does not matter.
  evaluate("console.warn('notallowederror ... possibly because the user denied permission'); true");
  ASSERT_TRUE(test::runLoopUntil([&] { return !recorded->privacyTypes.empty(); }, 15s));
  EXPECT_EQ(recorded->microphoneDenied, 1);
  // No notice was set in this test, so the built-in text is shown.
  EXPECT_EQ(dialogs, (std::vector<std::string>{"You need to allow microphone permission to use this feature."}));
}

// ---------------------------------------------------------------------------
// Permissions
// ---------------------------------------------------------------------------

TEST_F(WebViewTest, PermissionsAreGrantedToServicePagesAndAskedForElsewhere) {
  std::vector<std::string> questions;
  bool allow = false;
  // Captures both locals by reference, so each case can change the answer and read the questions
  // without installing a new asker.
  setPermissionAskerForTesting([&](WebKitWebView*, const std::string& question) -> Task<bool> {
    questions.push_back(question);
    co_return allow;
  });
  // Returns a text for either outcome, so a refusal does not end the call with an exception. The
  // tracks are stopped to release the microphone before the next case asks for it.
  const std::string askForMicrophone = R"(
    try {
      const stream = await navigator.mediaDevices.getUserMedia({audio: true});
      const tracks = stream.getAudioTracks().length;
      stream.getTracks().forEach((track) => track.stop());
      return 'granted ' + tracks;
    } catch (e) {
      return 'refused ' + e.name;
    })";

  // The asked flag says whether a question is expected. The answer in allowWhenAsked has an effect
  // only in those cases.
  struct Case {
    std::string host;
    bool allowWhenAsked;
    bool asked;
    std::string outcome;
  };
  for (const Case& c : {
           // The domain and hosts below it are granted without a question. The other three only
           // resemble it: the name under a foreign parent, the name as the tail of a longer label,
           // and the whole domain in front of another one. A plain search for the text would let
           // them through.
           Case{kServiceHost, false, false, "granted 1"},
           Case{"lorvane.localhost", false, false, "granted 1"},
           Case{"deep.cdn.lorvane.localhost", false, false, "granted 1"},
           Case{"lorvane.other.localhost", false, true, "refused NotAllowedError"},
           Case{"notlorvane.localhost", false, true, "refused NotAllowedError"},
           Case{"lorvane.localhost.other.localhost", true, true, "granted 1"},
       }) {
    SCOPED_TRACE(c.host);
    open(c.host, "/media-" + c.host);
    // Cleared after the page has opened, so only questions raised by the microphone request below
    // count for this host.
    questions.clear();
    allow = c.allowWhenAsked;
    EXPECT_EQ(callAsync(askForMicrophone), c.outcome);
    if (c.asked) {
      ASSERT_FALSE(questions.empty());
      // The question must name the host that asks and the device, as the person decides on that
      // text alone.
      EXPECT_NE(questions.back().find(c.host), std::string::npos) << questions.back();
      EXPECT_NE(questions.back().find("microphone"), std::string::npos) << questions.back();
    } else {
      // The first question is read only when the check fails, since the message of a passing check
      // is not evaluated. The list is then not empty.
      EXPECT_TRUE(questions.empty()) << questions.front();
    }
  }
}

// ---------------------------------------------------------------------------
// Failed loads
// ---------------------------------------------------------------------------

// A TCP port on the loopback interface that refuses connections: bound, not
// listening, for as long as the object lives.
class ClosedPort {
 public:
  // The address is zeroed, so the port is 0 and the system picks a free one. This avoids clashes
  // with other tests or programs.
  ClosedPort() : fd_(socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) throw std::runtime_error("bind");
    socklen_t length = sizeof address;
    // Asks the system which port it chose. The answer is in network byte order and is converted
    // before it is stored.
    getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
  }
  ~ClosedPort() { close(fd_); }
  unsigned port() const { return port_; }

 private:
  int fd_;
  unsigned port_ = 0;
};

// A loopback port whose server accepts each connection and closes it without
// an answer: at once (the client sees a reset), or after reading the request
// (the client sees the connection end in the middle).
class HangingUpPort {
 public:
  // The flag travels to the plain C callback inside the pointer argument, so there is no data
  // whose lifetime would need care.
  explicit HangingUpPort(bool readRequestFirst) : service_(adoptGRef(g_socket_service_new())) {
    port_ = g_socket_listener_add_any_inet_port(G_SOCKET_LISTENER(service_.get()), nullptr, nullptr);
    g_signal_connect(service_.get(), "incoming",
                     G_CALLBACK(+[](GSocketService*, GSocketConnection* connection, GObject*, gpointer read) {
                       if (read) {
                         char request[8192];
                         // One blocking read is enough, as the aim is only to take the request off
                         // the socket before closing. The content and the result are ignored.
                         g_input_stream_read(g_io_stream_get_input_stream(G_IO_STREAM(connection)), request,
                                             sizeof request, nullptr, nullptr);
                       }
                       g_io_stream_close(G_IO_STREAM(connection), nullptr, nullptr);
                       // Tells the signal that the connection has been dealt with, so no further
                       // handler runs for it.
                       return TRUE;
                     }),
                     GINT_TO_POINTER(readRequestFirst));
    g_socket_service_start(service_.get());
  }
  // Stopping only ends the accepting of connections. Closing the listener afterwards releases the
  // port.
  ~HangingUpPort() { g_socket_service_stop(service_.get()); g_socket_listener_close(G_SOCKET_LISTENER(service_.get())); }
  unsigned port() const { return port_; }

 private:
  GRefPtr<GSocketService> service_;
  unsigned port_ = 0;
};

// Remembers how long the recorded lists were before a load, so the tests compare only what that
// load added and not the entries from opening the first page.
class FailedLoadTest : public WebViewTest {
 protected:
  // Loads `url` and waits until the engine shows the error page for `failing`.
  void loadUntilErrorPage(const std::string& url, const std::string& failing) {
    // Both counts must be taken before the load begins, or its own start could fall outside the
    // compared range.
    startsBefore = recorded->loadStarts.size();
    stopsBefore = recorded->loadStops.size();
    test::await(controller->loadUrl(url));
    // The error page is shown under the failed address.
    ASSERT_TRUE(waitForPage("document.getElementById('reload') !== null"));
    // Lets the error page finish, so that a stop wrongly reported for it would already be in the
    // list when the test compares. A fatal failure here leaves only this helper, and the calling
    // test goes on.
    ASSERT_TRUE(test::runLoopUntil([&] { return !webkit_web_view_is_loading(view); }, 10s));
    EXPECT_EQ(uri(), failing);
  }
  // Copies the entries added since the last load. The result is empty if there were none.
  std::vector<std::string> startsSince() const {
    return {recorded->loadStarts.begin() + startsBefore, recorded->loadStarts.end()};
  }
  std::vector<std::string> stopsSince() const {
    return {recorded->loadStops.begin() + stopsBefore, recorded->loadStops.end()};
  }
  std::size_t startsBefore = 0;
  std::size_t stopsBefore = 0;
};

TEST_F(FailedLoadTest, FailedLoadOfTheLoadStartAddressEndsLoadingOnceAndShowsTheErrorPage) {
  open(kServiceHost, "/before");
  ClosedPort closed;
  const std::string refused = "http://127.0.0.1:" + std::to_string(closed.port()) + "/home";
  loadUntilErrorPage(refused, refused);
  // A single start, for the requested address. The error page must not add a second one.
  EXPECT_EQ(startsSince(), std::vector<std::string>{refused});
  EXPECT_EQ(controller->loadStartUrl(), refused);
  // Reported once, by the error rule; the error page is no load of its own.
  EXPECT_EQ(stopsSince(), std::vector<std::string>{refused});
  // The page names the reason of the failure, not just that it failed.
  EXPECT_NE(evaluate("document.body.textContent").get<std::string>().find("Connection refused"), std::string::npos);
}

TEST_F(FailedLoadTest, FailedLoadOfAnotherAddressLeavesLoadingToTheFallback) {
  open(kServiceHost, "/before");
  ClosedPort closed;
  const std::string refused = "http://127.0.0.1:" + std::to_string(closed.port()) + "/moved";
  server.route("/redirect", PageResponse{.status = 302, .body = "", .headers = {{"Location", refused}}});
  const std::string start = server.url(kServiceHost, "/redirect");
  // The load starts at the redirect but fails at its target, so the error page stands under an
  // address that differs from the load start.
  loadUntilErrorPage(start, refused);
  EXPECT_EQ(startsSince(), std::vector<std::string>{start});
  EXPECT_EQ(controller->loadStartUrl(), start);
  // The refused address is not the load start, so the error rule reports no stop.
  EXPECT_EQ(stopsSince(), std::vector<std::string>{});

  // The Reload button loads the failed address again, as a load of its own.
  evaluate("document.getElementById('reload').click(); true");
  // The counts still date from before the first load, so the reload shows up as the second start.
  EXPECT_TRUE(test::runLoopUntil([&] { return startsSince().size() == 2; }, 15s));
  EXPECT_EQ(startsSince(), (std::vector<std::string>{start, refused}));
  // The list of stops was empty until now, so a stop found from the same mark can only belong to
  // the reload.
  EXPECT_TRUE(waitForLoadStop(refused, stopsBefore)) << "the same address as its load start, this time";
}

TEST_F(FailedLoadTest, ConnectionClosedWithoutAnAnswerEndsLoadingForAnyAddress) {
  for (const bool readRequestFirst : {false, true}) {
    SCOPED_TRACE(readRequestFirst ? "closed after reading the request" : "closed at once");
    open(kServiceHost, "/before");
    // Lives for one round, so the port stays open throughout the load and each round gets a server
    // with its own way of closing.
    HangingUpPort hangingUp(readRequestFirst);
    const std::string aborted = "http://127.0.0.1:" + std::to_string(hangingUp.port()) + "/gone";
    // Set again in each round, since the redirect has to lead to the port of the current server.
    server.route("/redirect", PageResponse{.status = 302, .body = "", .headers = {{"Location", aborted}}});
    const std::string start = server.url(kServiceHost, "/redirect");
    loadUntilErrorPage(start, aborted);
    EXPECT_EQ(controller->loadStartUrl(), start);
    // Unlike a refused connection, this failure is reported as a stop even though the failed
    // address is not the load start.
    EXPECT_EQ(stopsSince(), std::vector<std::string>{aborted});
  }
}

}  // namespace
}  // namespace lorvane::webview_test

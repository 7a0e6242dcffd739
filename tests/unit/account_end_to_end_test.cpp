// The account client, tracking and the remote log against the sample
// service's peers, run in-process on a free port: the client's requests for
// its own host names reach it through the HTTP client's proxy seam.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "account_test_support.h"
#include "helpers/aliyun_sls_helper.h"
#include "helpers/crypto_helper.h"
#include "helpers/event_tracking_helper.h"
#include "pages/home/controller.h"
#include "platform/main_loop.h"
#include "support/manual_clock.h"
#include "sample_service/sample_service.h"
#include "services/passport.h"
#include "support/expect_nothing_within.h"

namespace lorvane {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;

// Runs each test against a fresh in-process service, with the client's HTTP traffic routed to it
// and the client's time under the test's control. GoogleTest makes a new fixture per test, so
// service, clock and collected errors are not shared; the client's static state is, which is why
// SetUp resets it.
class AccountEndToEndTest : public test::ConfigFixture {
 protected:
  void SetUp() override {
    ConfigFixture::SetUp();
    // Port 0 lets the system pick a free port, so base() gives a usable address only after
    // start().
    service = std::make_unique<sample::SampleService>(sample::ServiceOptions{.port = 0});
    service->start();
    HttpClient::setProxyForTesting(base());
    initWith(std::nullopt);
    EventTrackingHelper::resetForTesting();
    PassportService::resetForTesting();
    resetSlsForTesting();
    // A fixed time makes the reported times exact: start_time is 1700000000 and, eight seconds on,
    // end_time 1700000008.
    clock.setNow(adoptGRef(g_date_time_new_from_unix_local(1700000000)).get());
  }
  // The proxy is process-wide and would otherwise point the next test at a service that is gone.
  void TearDown() override { HttpClient::setProxyForTesting(std::nullopt); }

  std::string base() const { return "http://127.0.0.1:" + std::to_string(service->port()); }

  // One call of the control path; yields the JSON answer.
  Json control(const std::string& method, const std::string& pathAndQuery) {
    HttpRequest request;
    request.method = method;
    request.url = base() + "/__control" + pathAndQuery;
    const HttpResponse response = test::await(HttpClient::fetch(request));
    EXPECT_EQ(response.status, 200) << pathAndQuery << ": " << response.body;
    return response.body.empty() ? Json() : Json::parse(response.body);
  }
  // Waits for `done`; once the service holds an answer back (the "timeout"
  // fault), moves the clock past the client's limit on the request.
  bool waitOutHeldAnswer(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s) {
    // The count is taken first because an answer held for an earlier request may still be open;
    // only a rise above it means that this request is being held.
    const std::size_t heldBefore = service->heldBackCount();
    if (!test::runLoopUntil([&] { return done() || service->heldBackCount() > heldBefore; }, limit)) return false;
    // Moved only once the service has the request, so that it is the wait for the answer that runs
    // out. The amount is the default limit, so this serves requests that keep the default.
    if (!done()) clock.advance(HttpRequest().timeout);
    return test::runLoopUntil(done, limit);
  }
  void fault(const std::string& route, const std::string& name) {
    // Earlier faults are removed first, so at most one set here is in force, and "none" leaves the
    // service answering normally.
    control("DELETE", "/faults");
    if (name != "none") control("POST", "/faults?route=" + route + "&fault=" + name);
  }
  // `count` is a lower bound: more entries end the wait as well, so callers that want an exact
  // number check the size themselves. After a time-out the last list fetched is returned.
  Json waitForList(const std::string& path, std::size_t count = 1) {
    Json list;
    EXPECT_TRUE(test::runLoopUntil([&] {
      list = control("GET", path);
      return list.size() >= count;
    }, 10s)) << path;
    return list;
  }
  // Lets the main-loop work queued meanwhile happen: the loop has caught up.
  static void settle() { test::runLoopUntil(test::nothingReady); }

  std::unique_ptr<sample::SampleService> service;
  // The installation report waits on it: a test moves it on.
  test::ManualClock clock;
  test::CollectedAsyncErrors asyncErrors;
};

TEST_F(AccountEndToEndTest, StartOfTrackingStoresAttributionAndSendsAReportTheServiceAccepts) {
  // The id is the second field of the token, so this user is 77 in the report; the token is stored
  // here with its quotes.
  PassportService::userApiToken().set("\"abc,77,1700000000\"");
  EventTrackingHelper::setUserIdSource(PassportService::userId);
  // init() has to complete without the delayed report, because the clock stands still until the
  // next line moves it.
  test::await(EventTrackingHelper::init(Config::userDataDir()));
  clock.advance(EventTrackingHelper::kInstallationDelay);

  const Json reports = waitForList("/reports");
  ASSERT_EQ(reports.size(), 1u);
  const Json& entry = reports[0];
  EXPECT_EQ(entry["accepted"], true) << entry.dump();
  EXPECT_TRUE(entry["problems"].empty()) << entry.dump();
  EXPECT_EQ(entry["key_identifier"], CryptoHelper::cryptoItem(460).keyIdentifier);
  const Json& report = entry["report"];
  std::vector<std::string> keys;
  for (const auto& item : report.items()) keys.push_back(item.key());
  // ordered_json keeps the members as they came in the answer, so this compares their order as
  // well as their names.
  EXPECT_EQ(keys, (std::vector<std::string>{"platform", "product_id", "device_hash", "user_id", "apptype",
                                            "app_version", "language", "ui_language_code", "os_version",
                                            "os_language", "start_time", "end_time"}));
  EXPECT_EQ(report["user_id"], 77);
  EXPECT_EQ(report["start_time"], 1700000000);
  EXPECT_EQ(report["end_time"].get<std::int64_t>() - report["start_time"].get<std::int64_t>(), 8);
  EXPECT_EQ(report["device_hash"], EventTrackingHelper::getDeviceHash());

  // The attribution answer reached config.ini.
  ASSERT_TRUE(test::runLoopUntil([&] {
    return test::exists(configPath()) && test::readFile(configPath()).find("VisitorID") != std::string::npos;
  }));
  // Loaded again from the file's text, so the checks below see what was written to disk and not
  // what init() left in memory.
  initWith(test::readFile(configPath()));
  EXPECT_EQ(Config::appType(), "sample");
  EXPECT_EQ(Config::getIniConfig("GAID"), "gaid-sample-0001");
  EXPECT_EQ(Config::getIniConfig("VisitorID"), "visitor-sample-0001");
  // The next start opens the home page with the attribution values.
  const std::string web = std::string(settings::kServiceScheme) + "://" + std::string(settings::kWebHostOverseas);
  EXPECT_EQ(Config::appHomePageUrl(),
            web + "/app/recents?apptype=sample-mac&lang=en&appgaid=gaid-sample-0001&appvisitor=visitor-sample-0001");
  // The one attribution query, as the service received it.
  const Json queries = control("GET", "/requests?path=/api/client/info");
  ASSERT_EQ(queries.size(), 1u);
  EXPECT_EQ(queries[0]["host"], test::kInfoHost);
  // front() is evaluated only when the check fails, so an empty list is never read from.
  EXPECT_TRUE(asyncErrors.messages.empty()) << asyncErrors.messages.front();
}

TEST_F(AccountEndToEndTest, AttributionFaultsStoreOnlyWhatTheRulesAllow) {
  // How far an answer gets: `nothing` leaves the file untouched, `emptyText` writes an empty
  // TrackInfo, `raw` keeps a TrackInfo text but takes no app type from it, and `full` replaces the
  // app type.
  enum Stored { nothing, emptyText, raw, full };
  struct Case {
    std::string fault;
    Stored stored;
  };
  for (const Case& c : std::vector<Case>{{"none", full},
                                         {"status_error", full},
                                         {"http500", nothing},
                                         {"not_json", nothing},
                                         {"field_type", nothing},
                                         {"empty", emptyText},
                                         {"data_null", emptyText},
                                         {"data_type", emptyText},
                                         {"track_info_not_base64", raw},
                                         {"timeout", nothing}}) {
    SCOPED_TRACE(c.fault);
    fault("client_info.info", c.fault);
    // Starting from "team" shows whether the answer replaced the app type: only `full` turns it
    // into "sample".
    initWith("[Main]\nAppType = team\n");
    Task<void> attribution = EventTrackingHelper::attribution();
    ASSERT_TRUE(waitOutHeldAnswer([&] { return attribution.done(); }));
    // result() would rethrow a failure of the task, so this also asserts that no fault listed
    // makes attribution() throw, not even http500 or timeout.
    attribution.result();
    settle();
    const std::string file = test::readFile(configPath());
    initWith(file);
    // An empty TrackInfo counts as existing, so `emptyText` expects true here.
    EXPECT_EQ(Config::existTrackInfo(), c.stored != nothing);
    switch (c.stored) {
      case nothing: EXPECT_EQ(file, "[Main]\nAppType = team\n"); break;
      case emptyText: EXPECT_EQ(Config::getIniConfig("TrackInfo"), ""); EXPECT_EQ(Config::appType(), "team"); break;
      case raw: EXPECT_FALSE(Config::getIniConfig("TrackInfo").empty()); EXPECT_EQ(Config::appType(), "team"); break;
      case full: EXPECT_EQ(Config::appType(), "sample"); break;
    }
  }
  EXPECT_TRUE(asyncErrors.messages.empty());
}

// The status is never looked at: an empty body ends quietly, and any other
// body must decrypt, so the service's plain JSON error of a 500 fails too.
TEST_F(AccountEndToEndTest, InstallationAnswersEndQuietlyOnlyWhenEmptyOrDecryptable) {
  for (const auto& [name, fails] : std::vector<std::pair<std::string, bool>>{
           {"none", false}, {"empty", false}, {"http500", true}, {"not_json", true}, {"undecryptable", true}}) {
    SCOPED_TRACE(name);
    fault("support.collections", name);
    Task<void> report = EventTrackingHelper::installation();
    // The delay timer must already be started when the clock moves: one started afterwards would
    // count from the new time and never fall due.
    clock.advance(EventTrackingHelper::kInstallationDelay);
    ASSERT_TRUE(test::runLoopUntil([&] { return report.done(); }, 10s));
    if (fails) {
      EXPECT_THROW(report.result(), std::runtime_error);
    } else {
      EXPECT_NO_THROW(report.result());
    }
  }
}

TEST_F(AccountEndToEndTest, ThirdPartySignInYieldsTheProvidersUser) {
  const Json approved = control("POST", "/sign-ins?provider=google&decision=allow");
  const std::string state = approved["state"];
  HomePageController controller;
  test::await(controller.fetchUserInfoByThirdPartyLoginState(state));
  EXPECT_EQ(PassportService::userId(), approved["user_id"].get<std::int64_t>());
  EXPECT_EQ(PassportService::userApiToken().get().find('"'), std::string::npos);  // bare
  EXPECT_FALSE(controller.isLoading.get());
  const Json signIns = control("GET", "/sign-ins");
  ASSERT_FALSE(signIns.empty());
  EXPECT_EQ(signIns.back()["exchanges"], 1);
  EXPECT_TRUE(asyncErrors.messages.empty()) << asyncErrors.messages.front();
}

TEST_F(AccountEndToEndTest, PassportFaultsClearLoadingAndFailuresReachTheHook) {
  // `error` tells whether a case ends with one message at the error hook; the loading flag has to
  // clear either way.
  struct Case {
    std::string route;
    std::string fault;
    bool error;
  };
  for (const Case& c : std::vector<Case>{{"passport.state", "http500", true},
                                         {"passport.state", "not_json", true},
                                         {"passport.state", "data_type", true},
                                         {"passport.state", "field_type", true},
                                         {"passport.state", "data_null", false},
                                         {"passport.state", "empty", false},
                                         {"passport.user", "http500", true},
                                         {"passport.user", "field_type", true},
                                         {"passport.user", "data_null", false},
                                         {"passport.state", "status_error", false},
                                         {"passport.state", "timeout", true}}) {
    SCOPED_TRACE(c.route + " " + c.fault);
    fault(c.route, c.fault);
    asyncErrors.messages.clear();
    const std::string state = control("POST", "/sign-ins?provider=qq&decision=allow")["state"];
    HomePageController controller;
    // The task is dropped, so the flag going back to false is the sole sign of the end; the wait
    // works only if the call raises it before returning.
    controller.isLoading.set(false);
    (void)controller.fetchUserInfoByThirdPartyLoginState(state);
    ASSERT_TRUE(waitOutHeldAnswer([&] { return !controller.isLoading.get(); }));
    if (c.error) {
      // The flag may clear before the error reaches the hook, so wait for it; the result is
      // ignored as the count below reports a miss.
      test::runLoopUntil([&] { return !asyncErrors.messages.empty(); });
    } else {
      // An absence cannot be waited for, so the loop is watched for 100 ms.
      test::expectNothingWithin(100ms, [&] { return !asyncErrors.messages.empty(); }, "an error escaped");
    }
    EXPECT_EQ(asyncErrors.messages.size(), c.error ? 1u : 0u);
  }
}

TEST_F(AccountEndToEndTest, RemoteLogRecordsReachTheLogStoreAsTexts) {
  sls().i("app started, cost: 5ms");
  sls().e("Gtk: bad", "ui-framework-error");
  const Json bodies = waitForList("/log-records", 2);
  std::vector<std::string> messages;
  for (const auto& entry : bodies) {
    EXPECT_EQ(entry["accepted"], true) << entry.dump();
    EXPECT_EQ(entry["content_type"], "text/plain; charset=utf-8");
    const Json& record = entry["body"]["__logs__"][0];
    messages.push_back(record["message"]);
    EXPECT_EQ(record["session_id"], AliyunSLSHelper::sessionId());
  }
  // The two records may arrive in either order; sorted by byte, the capital G comes before the
  // small a.
  std::sort(messages.begin(), messages.end());
  EXPECT_EQ(messages, (std::vector<std::string>{"Gtk: bad", "app started, cost: 5ms"}));
}

// A log store that answers badly still gets each record once: nothing is
// retried, nothing reaches the error hook, and the loop goes on.
TEST_F(AccountEndToEndTest, LogStoreFaultsAreNeitherRetriedNorReported) {
  // The service keeps records across the cases, so the expected number grows from 1 to 4.
  std::size_t kept = 0;
  for (const std::string name : {"http500", "empty", "not_json", "timeout"}) {
    SCOPED_TRACE(name);
    fault("log_store.track", name);
    sls().i("record during " + name);
    kept += 1;
    // The wait ends at `kept` or more, so a resent record that has arrived by then makes the size
    // too big.
    EXPECT_EQ(waitForList("/log-records", kept).size(), kept);
  }
  // The late answer of the last one comes after the client gave up.
  clock.advance(HttpRequest().timeout);
  ASSERT_TRUE(test::runLoopUntil([&] { return service->heldBackCount() == 0; }, 20s));
  // A retry after the time-out would show here as a fifth record.
  EXPECT_EQ(control("GET", "/log-records").size(), kept);
  EXPECT_TRUE(asyncErrors.messages.empty()) << asyncErrors.messages.front();
}

}  // namespace
}  // namespace lorvane

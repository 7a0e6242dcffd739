// The remote log: its records, the frames it keeps, and the requests it
// makes to a fake log store.
#include "helpers/aliyun_sls_helper.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "account_test_support.h"
#include "app/error_hooks.h"
#include "helpers/event_tracking_helper.h"
#include "helpers/logger_helper.h"
#include "platform/stack_trace.h"
#include "support/expect_nothing_within.h"

namespace lorvane {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;

const std::string kTrackPath = "/logstores/lorvane-log/track";

class SlsTest : public test::PeerFixture {
 protected:
  void SetUp() override {
    PeerFixture::SetUp();
    EventTrackingHelper::resetForTesting();
    resetSlsForTesting();
    peer.answer(kTrackPath, test::FakePeer::json("{}"));
  }
  // The single record of each request the log store received, in order.
  std::vector<Json> received() {
    std::vector<Json> records;
    for (const auto& request : peer.requestsTo(kTrackPath)) {
      const Json body = Json::parse(request.body);
      EXPECT_EQ(body["__logs__"].size(), 1u);
      records.push_back(body["__logs__"][0]);
    }
    return records;
  }
};

TEST_F(SlsTest, StaticFieldsInOrderWithTheRegionFromTheSystem) {
  for (const auto& [region, expected] : std::vector<std::pair<std::optional<std::string>, std::string>>{
           {"CN", "mainland"}, {"US", "overseas"}, {"", "overseas"}}) {
    SCOPED_TRACE(region.value_or("(none)"));
    initWith(std::nullopt, region);
    resetSlsForTesting();
    const Json& fields = sls().staticFields();
    std::vector<std::string> keys;
    for (const auto& item : fields.items()) keys.push_back(item.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"session_id", "region", "version", "device_locale", "os", "os_version",
                                              "device_hash", "app_type", "app_language"}));
    EXPECT_EQ(fields["region"], expected);
    EXPECT_EQ(fields["session_id"], AliyunSLSHelper::sessionId());
    EXPECT_EQ(fields["version"], Config::appVersion());
    EXPECT_EQ(fields["device_locale"], "en_US");
    EXPECT_EQ(fields["os"], "macos");
    EXPECT_EQ(fields["os_version"], Config::systemVersion());
    EXPECT_EQ(fields["device_hash"], EventTrackingHelper::getDeviceHash());
    EXPECT_EQ(fields["app_type"], "saas");
    EXPECT_EQ(fields["app_language"], "en");
  }
}

TEST_F(SlsTest, OnePostPerEventToTheTrackAddressAsPlainText) {
  EXPECT_EQ(sls().trackUrl(), std::string(settings::kLogScheme) + "://" + test::kLogHost + kTrackPath +
                                  "?APIVersion=0.6.0");
  sls().i("app started, cost: 12ms");
  sls().e("boom", "some-hook", std::string("#0 nowhere"));
  ASSERT_TRUE(test::runLoopUntil([&] { return peer.requestsTo(kTrackPath).size() == 2; }));
  for (const auto& request : peer.requestsTo(kTrackPath)) {
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.host, test::kLogHost);
    EXPECT_EQ(request.query, "APIVersion=0.6.0");
    EXPECT_EQ(request.header("content-type"), "text/plain; charset=utf-8");
    EXPECT_FALSE(request.hasHeader("user-agent"));
    const Json body = Json::parse(request.body);
    EXPECT_EQ(body["__topic__"], "desktop");
    EXPECT_EQ(body["__source__"], "macos");
    EXPECT_EQ(body.begin().key(), "__topic__");
  }
}

TEST_F(SlsTest, RecordsCarryLevelMessageAndATagOnlyWhenGiven) {
  sls().i("started");
  ASSERT_TRUE(test::runLoopUntil([&] { return peer.requestsTo(kTrackPath).size() == 1; }));
  sls().e("failed", "ui-framework-error", std::string("#0 ") + AliyunSLSHelper::sourcePrefix() + "app/x.cpp:1 f()");
  ASSERT_TRUE(test::runLoopUntil([&] { return peer.requestsTo(kTrackPath).size() == 2; }));
  const auto records = received();

  std::vector<std::string> infoKeys;
  for (const auto& item : records[0].items()) infoKeys.push_back(item.key());
  EXPECT_EQ(std::vector<std::string>(infoKeys.end() - 4, infoKeys.end()),
            (std::vector<std::string>{"time", "message", "level", "stack_trace"}));
  EXPECT_FALSE(records[0].contains("tag"));  // absent, not empty
  EXPECT_EQ(records[0]["level"], "info");
  EXPECT_EQ(records[0]["message"], "started");
  // Called from a test, so no frame of the client's own code is on the stack.
  EXPECT_EQ(records[0]["stack_trace"], "\n");

  EXPECT_EQ(records[1]["level"], "error");
  EXPECT_EQ(records[1]["tag"], "ui-framework-error");
  EXPECT_EQ(records[1].rbegin().key(), "tag");
  EXPECT_EQ(records[1]["stack_trace"], "\n#0 " + AliyunSLSHelper::sourcePrefix() + "app/x.cpp:1 f()");
  // One run, one session.
  EXPECT_EQ(records[0]["session_id"], records[1]["session_id"]);
  const std::string session = records[0]["session_id"];
  EXPECT_EQ(session.size(), 36u);
  EXPECT_EQ(session[14], '4');
}

TEST_F(SlsTest, ErrorsFromTheHooksKeepTheClientsFramesButNeverTheHelpers) {
  test::await(logger().init(test::testRoot() + "/logs"));
  setRemoteErrorSink([](const std::string& message, const std::string& tag, const std::optional<std::string>& stack,
                        RemoteDelivery) { sls().e(message, tag, stack); });
  handleMainContextError("std::logic_error: bad", "#0 somewhere");      // no stack given: the call's own
  handleUiFrameworkError("Gtk: assertion failed", std::nullopt);        // likewise
  ASSERT_TRUE(test::runLoopUntil([&] { return peer.requestsTo(kTrackPath).size() == 2; }));
  // Shipped side by side: they may arrive in either order.
  auto records = received();
  std::sort(records.begin(), records.end(),
            [](const Json& a, const Json& b) { return a["tag"].get<std::string>() < b["tag"].get<std::string>(); });
  ASSERT_LT(std::string(kMainContextErrorTag), std::string(kUiFrameworkErrorTag));
  for (const auto& record : records) {
    const std::string trace = record["stack_trace"];
    SCOPED_TRACE(trace);
    EXPECT_EQ(trace.front(), '\n');
    EXPECT_NE(trace.find("/app/error_hooks.cpp:"), std::string::npos);
    EXPECT_EQ(trace.find("aliyun_sls_helper"), std::string::npos);
    EXPECT_EQ(trace.find("/tests/"), std::string::npos);
  }
  EXPECT_EQ(records[0]["message"], "std::logic_error: bad\n#0 somewhere");
  EXPECT_EQ(records[0]["tag"], kMainContextErrorTag);
  EXPECT_EQ(records[1]["tag"], kUiFrameworkErrorTag);
  setRemoteErrorSink(nullptr);
}

// Real messages of GLib itself: a failed precondition is a critical and is
// sent; a mistake GLib only warns about (here one it reports while holding
// its signal lock) is not.
TEST_F(SlsTest, AGLibCriticalIsShippedAGLibWarningIsNot) {
  test::await(logger().init(test::testRoot() + "/logs"));
  setRemoteErrorSink([](const std::string& message, const std::string& tag, const std::optional<std::string>& stack,
                        RemoteDelivery) { sls().e(message, tag, stack); });
  installErrorHooks();
  GRefPtr<GObject> object = adoptGRef(G_OBJECT(g_object_new(G_TYPE_OBJECT, nullptr)));
  g_signal_handler_disconnect(object.get(), 12345);  // "no handler with id": a warning
  (void)g_object_ref(static_cast<GObject*>(nullptr));  // a critical
  ASSERT_TRUE(test::runLoopUntil([&] { return peer.requestsTo(kTrackPath).size() == 1; }));
  test::expectNothingWithin(300ms, [&] { return peer.requestsTo(kTrackPath).size() > 1; }, "the warning was sent");
  ASSERT_EQ(peer.requestsTo(kTrackPath).size(), 1u);
  const Json record = received()[0];
  EXPECT_EQ(record["tag"], kUiFrameworkErrorTag);
  EXPECT_EQ(record["message"], "GLib-GObject: g_object_ref: assertion 'G_IS_OBJECT (object)' failed");
  setRemoteErrorSink(nullptr);
}

TEST(SlsFramesTest, KeepsOnlyTheClientsOwnFramesOutsideTheHelper) {
  const std::string src = AliyunSLSHelper::sourcePrefix();
  ASSERT_FALSE(src.empty());
  EXPECT_EQ(src.back(), '/');
  const std::string trace = "#0 " + src + "helpers/aliyun_sls_helper.cpp:10 lorvane::AliyunSLSHelper::send()\n" +
                            "#1 " + src + "app/startup.cpp:120 lorvane::runStartup()\n" +
                            "#2 /usr/include/c++/12/coroutine:240 std::coroutine_handle<void>::resume()\n" +
                            "   " + src + "app/not_a_frame.cpp:1\n" +
                            "#3 <unknown> ??\n" +
                            "#4 " + src + "main.cpp:9 main\n";
  EXPECT_EQ(AliyunSLSHelper::keptFrames(trace), "\n#1 " + src + "app/startup.cpp:120 lorvane::runStartup()\n#4 " +
                                                    src + "main.cpp:9 main");
  EXPECT_EQ(AliyunSLSHelper::keptFrames(""), "\n");
  EXPECT_EQ(AliyunSLSHelper::keptFrames("#0 /usr/lib/libc.so.6:1 start\n"), "\n");
}

TEST(SlsFramesTest, TheCurrentStackNamesSourceLinesOfThisBuild) {
  const std::string trace = AliyunSLSHelper::currentStackTrace();
  EXPECT_EQ(trace.rfind("#0 ", 0), 0u) << trace;
  EXPECT_NE(trace.find("aliyun_sls_helper_test.cpp:"), std::string::npos) << trace;
}

// A stack is named on a worker, which may still be at it while the process
// ends and its statics go: what naming reads must outlive them.
TEST(SlsFramesDeathTest, NamingAStackWhileTheProcessEndsReadsNothingFreed) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        const CapturedStack stack = captureStack();
        (void)describeStack(stack);  // the statics exist before the worker starts
        std::atomic<bool> naming{false};
        std::thread([&naming, stack] {
          for (;;) {
            (void)describeStack(stack);
            naming = true;
          }
        }).detach();
        while (!naming) std::this_thread::yield();
        std::exit(0);
      },
      testing::ExitedWithCode(0), "");
}

TEST(SlsTimeTest, MillisecondsAlwaysMicrosecondsOnlyWhenNotZero) {
  for (const auto& [seconds, text] : std::vector<std::pair<double, std::string>>{
           {5.0, "2024-03-07 09:08:05.000"},
           {5.123, "2024-03-07 09:08:05.123"},
           {5.123456, "2024-03-07 09:08:05.123456"},
           {5.000007, "2024-03-07 09:08:05.000007"}}) {
    GRefPtr<GTimeZone> zone = adoptGRef(g_time_zone_new_offset(3600));
    // Whole microseconds, free of floating-point residue.
    GRefPtr<GDateTime> base = adoptGRef(g_date_time_new(zone.get(), 2024, 3, 7, 9, 8, 0));
    GRefPtr<GDateTime> time = adoptGRef(g_date_time_add(base.get(), static_cast<GTimeSpan>(seconds * 1e6 + 0.5)));
    EXPECT_EQ(AliyunSLSHelper::formatTime(time.get()), text);
  }
}

TEST_F(SlsTest, WithTheLogStoreUnreachableCallsReturnAtOnceAndNothingEscapes) {
  std::string deadProxy;
  {
    test::FakePeer gone;
    deadProxy = gone.proxyUrl();
  }
  HttpClient::setProxyForTesting(deadProxy);
  // The first stack trace of a process reads its debug information, which
  // is CPU work and no wait on the network: done before the clock starts.
  (void)AliyunSLSHelper::currentStackTrace();
  const auto started = std::chrono::steady_clock::now();
  sls().e("network down", "tag");
  sls().i("still down");
  EXPECT_LT(std::chrono::steady_clock::now() - started, 1s);
  test::expectNothingWithin(300ms, [&] { return !asyncErrors.messages.empty(); }, "an error escaped");
  EXPECT_TRUE(asyncErrors.messages.empty());
}

// The last record of a process that is ending waits for its request, but a
// log store that refuses or never answers holds the caller only up to the limit.
TEST_F(SlsTest, TheLastRecordHoldsTheCallerNoLongerThanItsLimit) {
  std::string deadProxy;
  {
    test::FakePeer gone;
    deadProxy = gone.proxyUrl();
  }
  test::CannedAnswer never;
  never.never = true;
  peer.answer(kTrackPath, never);
  for (const auto& [name, proxy] : std::vector<std::pair<std::string, std::string>>{
           {"refused", deadProxy}, {"never answered", peer.proxyUrl()}}) {
    SCOPED_TRACE(name);
    HttpClient::setProxyForTesting(proxy);
    // The record takes the stack trace of here; the first of a process reads
    // the debug information, CPU work that no limit on the network bounds
    // (seconds on a busy machine or in the sanitizer build): done before the
    // clock starts.
    (void)AliyunSLSHelper::currentStackTrace();
    const auto started = std::chrono::steady_clock::now();
    sls().eBeforeExit("about to end", kMainContextErrorTag, std::nullopt, 500ms);
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_LT(took, 1500ms);
  }
  test::expectNothingWithin(300ms, [&] { return !asyncErrors.messages.empty(); }, "an error escaped");
  EXPECT_TRUE(asyncErrors.messages.empty());
}

// A GLib error ends the process about a second later, even when nothing
// answers its record (this process's own peer cannot while it waits).
TEST_F(SlsTest, AFatalToolkitErrorEndsTheProcessPromptlyEvenWhenTheRecordGetsNoAnswer) {
  const auto started = std::chrono::steady_clock::now();
  EXPECT_DEATH(
      {
        test::await(logger().init(test::testRoot() + "/logs"));
        setRemoteErrorSink([](const std::string& message, const std::string& tag,
                              const std::optional<std::string>& stack, RemoteDelivery) {
          std::fprintf(stderr, "sending the last record\n");
          sls().eBeforeExit(message, tag, stack, kLastRecordLimit);
        });
        installErrorHooks();
        g_log("Gtk", G_LOG_LEVEL_ERROR, "cannot go on");
      },
      "sending the last record\n.*Gtk-ERROR.*cannot go on");
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
}

TEST_F(SlsTest, WithoutItsFactsTheHelperDropsRecordsQuietly) {
  Config::resetForTesting();  // nothing recorded: every fact read fails
  resetSlsForTesting();
  EXPECT_TRUE(sls().staticFields().empty());
  sls().i("lost");
  test::expectNothingWithin(150ms, [&] { return !peer.requests.empty() || !asyncErrors.messages.empty(); },
                            "a record without its facts was sent");
  EXPECT_TRUE(peer.requests.empty());
  EXPECT_TRUE(asyncErrors.messages.empty());
}

}  // namespace
}  // namespace lorvane

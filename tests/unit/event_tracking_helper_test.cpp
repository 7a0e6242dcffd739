// Installation and attribution tracking against a fake client-info service
// and support API, and the device hash over real files.
#include "helpers/event_tracking_helper.h"

#include <glib.h>
#include <glib/gstdio.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "account_test_support.h"
#include "helpers/common_helper.h"
#include "helpers/crypto_helper.h"
#include "platform/base64.h"
#include "platform/main_loop.h"
#include "support/expect_nothing_within.h"
#include "support/manual_clock.h"
#include "support/test_environment.h"

namespace lorvane {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;

// Runs the tracking code against the fixture's fake peer, with config.ini as the only lasting
// result of an attribution. Time is manual: the installation report sends nothing until a test
// advances the clock.
class EventTrackingTest : public test::PeerFixture {
 protected:
  void SetUp() override {
    PeerFixture::SetUp();
    // The helper is used through static calls, so its state would otherwise carry over from one
    // test to the next.
    EventTrackingHelper::resetForTesting();
    // Fixes the instant but expresses it in the machine's own time zone. A test that checks the
    // zone has to set the clock again with a zone of its own.
    clock.setNow(adoptGRef(g_date_time_new_from_unix_local(kStart)).get());
  }

  // Starts config.ini afresh with `ini` and asks for attribution once.
  void attributeWith(const std::string& ini, const test::CannedAnswer& answer) {
    initWith(ini);
    // Requests of an earlier round are dropped, so a count taken after this call covers one
    // attribution only.
    peer.requests.clear();
    peer.answer(EventTrackingHelper::kClientInfoPath, answer);
    test::await(EventTrackingHelper::attribution());
    // config.ini is written on a later loop turn than the one that stores the value. Reading the
    // file before the loop has caught up could still show the old content.
    settle();
  }

  // Unix seconds. The same number is expected as "mt" and "ct" in the attribution query and as
  // "start_time" in the installation report.
  static constexpr std::int64_t kStart = 1700000000;
  // The installation report waits on it: a test moves it on.
  test::ManualClock clock;
};

TEST_F(EventTrackingTest, AttributionQueryKeepsItsOrderAndEncodesOnlyTheTimeZone) {
  // 5 h 30 min is 19800 seconds east of UTC. It must appear as GMT+0530, without a colon, and its
  // plus sign as %2B, since a bare plus in a query is often read as a space.
  GRefPtr<GTimeZone> zone = adoptGRef(g_time_zone_new_offset(5 * 3600 + 30 * 60));
  GRefPtr<GDateTime> start = adoptGRef(g_date_time_new_from_unix_utc(kStart));
  clock.setNow(adoptGRef(g_date_time_to_timezone(start.get(), zone.get())).get());
  // The fractions tell cutting off from rounding: 1440.9 has to become 1440, where rounding would
  // give 1441.
  platform->screenSize = EncodableMap{{"width", 1440.9}, {"height", 900.2}};
  initWith(std::nullopt);

  // Version and processor count depend on the machine running the test, so they are computed here.
  // Everything else is literal, which pins the order of the parameters as well as their values.
  const std::string expectedQuery = "mt=1700000000&ct=1700000000&ot=2&ov=" + Config::systemVersion() +
                                    "&tz=GMT%2B0530&cc=" + std::to_string(g_get_num_processors()) +
                                    "&sw=1440&sh=900&cl=en&h=" + std::string(settings::kClientInfoAccessValue);
  EXPECT_EQ(EventTrackingHelper::attributionUrl(),
            std::string(settings::kServiceScheme) + "://" + test::kInfoHost + "/api/client/info?" + expectedQuery);
  // "ov" goes as three numbers joined by dots, unencoded.
  EXPECT_NE(expectedQuery.find("&ov=" + Config::systemVersion() + "&"), std::string::npos);

  // The URL compared above was only built. This second half sends it, to show that the request on
  // the wire carries the very same query.
  peer.answer(EventTrackingHelper::kClientInfoPath, test::FakePeer::json(R"({"data":null})"));
  test::await(EventTrackingHelper::attribution());
  ASSERT_EQ(peer.requests.size(), 1u);
  EXPECT_EQ(peer.requests[0].method, "GET");
  EXPECT_EQ(peer.requests[0].host, test::kInfoHost);
  EXPECT_EQ(peer.requests[0].query, expectedQuery);
  EXPECT_EQ(peer.requests[0].header("content-type"), "application/json; charset=utf-8");
}

TEST_F(EventTrackingTest, WithoutAScreenSizeTheQuerySaysZero) {
  // A null value instead of a map: both sizes fall back to 0 and keep their place in the query,
  // rather than being left out.
  platform->screenSize = EncodableValue();
  initWith(std::nullopt);
  const std::string url = EventTrackingHelper::attributionUrl();
  EXPECT_NE(url.find("&sw=0&sh=0&"), std::string::npos) << url;
}

// Letters, digits and -_.!~*'() stay as they are; other characters are escaped byte by byte in
// UTF-8 with upper-case hex digits. So "é", one character of two bytes, becomes %C3%A9, and a
// space becomes %20 rather than a plus.
TEST(EventTrackingEncodingTest, EncodesLikeEncodeUriComponent) {
  for (const auto& [text, encoded] : std::vector<std::pair<std::string, std::string>>{
           {"GMT+0800", "GMT%2B0800"},
           {"GMT-0330", "GMT-0330"},
           {"Europe/Berlin", "Europe%2FBerlin"},
           {"a b&c=d?e#f", "a%20b%26c%3Dd%3Fe%23f"},
           {"-_.!~*'()", "-_.!~*'()"},
           {"é", "%C3%A9"},
           {"", ""}}) {
    EXPECT_EQ(EventTrackingHelper::encodeUriComponent(text), encoded) << text;
  }
}

// The presence of the key decides, not its value. The canned answer would deliver "x", so an
// unwanted request would show both in the request list and in the file.
TEST_F(EventTrackingTest, AnExistingTrackInfoEvenEmptyAsksNothing) {
  attributeWith("[Main]\nTrackInfo = \n", test::FakePeer::json(R"({"data":{"track_info":"x"}})"));
  EXPECT_TRUE(peer.requests.empty());
  EXPECT_EQ(test::readFile(configPath()), "[Main]\nTrackInfo = \n");
}

// A value the client cannot use (start-up names it in the local log) is no
// answer: the attribution is asked for again and replaces it.
TEST_F(EventTrackingTest, AnUnusableTrackInfoIsAskedForAgain) {
  const std::string info = encodeBase64(R"({"apptype":"edu","appgaid":"G1","appvisitor":"V1"})");
  // One value is not valid UTF-8, the other is 20000 characters long. Failing to decode is not
  // enough to be unusable: the table in the next test expects "%%not base64%%" to be kept.
  for (const std::string& unusable : {std::string("\xff\xfe"), std::string(20000, 'A')}) {
    SCOPED_TRACE(unusable.size());
    attributeWith("[Main]\nTrackInfo = " + unusable + "\n",
                  test::FakePeer::json(R"({"status":0,"data":{"track_info":")" + info + R"("}})"));
    EXPECT_EQ(peer.requests.size(), 1u);
    // Starting again from the written file proves that the replacement reached the disk and not
    // just memory.
    initWith(test::readFile(configPath()));
    EXPECT_EQ(Config::getIniConfig("TrackInfo"), info);
    EXPECT_EQ(Config::appType(), "edu");
  }
}

// Three outcomes are told apart. A text in track_info is stored as it came, even if it does not
// decode. An answer with no data object stores an empty text, which counts as present and ends the
// asking. A failed or malformed answer leaves the key absent, so a later start can ask again.
TEST_F(EventTrackingTest, AttributionStoresWhatTheAnswerAllowsAndNothingOnFailure) {
  const std::string ini = "[Main]\nAppType = team\n";
  const std::string info = encodeBase64(R"({"apptype":"edu","appgaid":"G1","appvisitor":"V1"})");
  test::CannedAnswer html;
  html.contentType = "text/html";
  html.body = "<html>sign in to the network</html>";
  test::CannedAnswer empty = test::FakePeer::json("");

  struct Case {
    std::string name;
    test::CannedAnswer answer;
    // An empty text and no value are different expectations here: the first means the key is
    // written with nothing after it.
    std::optional<std::string> trackInfo;  // nothing: TrackInfo stays absent
    std::string appType;
  };
  // A numeric envelope status is not acted on, so 500 there still stores the value, while HTTP
  // status 500 stores nothing. A status that is not a number spoils the whole answer, even though
  // its track_info is a proper text.
  for (const Case& c : std::vector<Case>{
           {"track info", test::FakePeer::json(R"({"status":0,"data":{"track_info":")" + info + R"("}})"), info, "edu"},
           {"error status in the envelope", test::FakePeer::json(R"({"status":500,"data":{"track_info":")" + info + R"("}})"), info, "edu"},
           {"data null", test::FakePeer::json(R"({"status":0,"data":null})"), "", "team"},
           {"data of another type", test::FakePeer::json(R"({"data":[1,2]})"), "", "team"},
           {"empty body", empty, "", "team"},
           {"not Base64", test::FakePeer::json(R"({"data":{"track_info":"%%not base64%%"}})"), "%%not base64%%", "team"},
           {"HTTP 500", test::FakePeer::json(R"({"data":{"track_info":")" + info + R"("}})", 500), std::nullopt, "team"},
           {"not JSON", html, std::nullopt, "team"},
           {"broken JSON", test::FakePeer::json(R"({"data":{"track_info")"), std::nullopt, "team"},
           {"track_info missing", test::FakePeer::json(R"({"data":{}})"), std::nullopt, "team"},
           {"track_info not a text", test::FakePeer::json(R"({"data":{"track_info":12}})"), std::nullopt, "team"},
           {"envelope status of another type", test::FakePeer::json(R"({"status":"ok","data":{"track_info":"x"}})"), std::nullopt, "team"},
       }) {
    SCOPED_TRACE(c.name);
    attributeWith(ini, c.answer);
    EXPECT_EQ(peer.requests.size(), 1u);
    if (!c.trackInfo) {
      EXPECT_EQ(test::readFile(configPath()), ini);  // untouched
    }
    // What the next start sees.
    initWith(test::readFile(configPath()));
    EXPECT_EQ(Config::existTrackInfo(), c.trackInfo.has_value());
    if (c.trackInfo) {
      EXPECT_EQ(Config::getIniConfig("TrackInfo"), *c.trackInfo);
    }
    // "team" comes from the initial file and must survive unless the stored text decodes to an
    // apptype of its own, as in the first two rows.
    EXPECT_EQ(Config::appType(), c.appType);
  }
  // Checked once for all rows: a bad attribution answer is dealt with inside the helper and does
  // not surface as an uncaught error.
  EXPECT_TRUE(asyncErrors.messages.empty());
}

TEST_F(EventTrackingTest, ATrackInfoTheFileCannotHoldLeavesConfigIniIntactAndReachesTheHook) {
  // In the raw string, \n is a JSON escape, so the parsed value holds a real line break. Written
  // out unchecked, its second half would become a GAID entry of its own.
  attributeWith("[Main]\nAppType = team\n", test::FakePeer::json(R"({"data":{"track_info":"a\nGAID = injected"}})"));
  // The write runs after attribution() has completed, so its failure cannot be thrown to the
  // caller and arrives through the async error hook.
  ASSERT_TRUE(test::runLoopUntil([&] { return !asyncErrors.messages.empty(); }));
  EXPECT_NE(asyncErrors.messages[0].find("line break"), std::string::npos) << asyncErrors.messages[0];
  EXPECT_EQ(test::readFile(configPath()), "[Main]\nAppType = team\n");
}

// Calls deviceHashFrom with a directory of the test's own, so each case starts without a stored
// hash and needs neither the fake peer nor a configuration.
class DeviceHashTest : public testing::Test {
 protected:
  void SetUp() override { directory = test::freshDirectory(test::testRoot(), "device-hash"); }
  std::string file() const { return directory + "/.device.bin"; }
  // A generated hash is exactly 32 lower-case hex digits; upper-case ones fail this check.
  static bool isHash(const std::string& text) {
    return text.size() == 32 && text.find_first_not_of("0123456789abcdef") == std::string::npos;
  }
  std::string directory;
};

TEST_F(DeviceHashTest, AHardwareIdOf32CharactersIsTheHash) {
  const std::string id = "0123456789abcdef0123456789abcdef";
  EXPECT_EQ(EventTrackingHelper::deviceHashFrom(id, directory), id);
  // An id that serves as the hash is not written down.
  EXPECT_FALSE(test::exists(file()));
}

TEST_F(DeviceHashTest, OtherwiseTheFileKeepsOneAcrossCalls) {
  // One character short of the 32 that would be taken over directly.
  const std::string shortId(31, 'a');
  const std::string made = EventTrackingHelper::deviceHashFrom(shortId, directory);
  EXPECT_TRUE(isHash(made)) << made;
  EXPECT_EQ(test::readFile(file()), made);  // no line break
  EXPECT_EQ(EventTrackingHelper::deviceHashFrom(shortId, directory), made);
  // Once the file exists, the hardware id passed in no longer matters as long as it is unusable:
  // an empty one gives the same hash as the 31 letters did.
  EXPECT_EQ(EventTrackingHelper::deviceHashFrom("", directory), made);
}

TEST_F(DeviceHashTest, AFileOfAnyOtherLengthIsReplaced) {
  const std::string kept = "ffffffffffffffffffffffffffffffff";
  // The rows hold 32, 33, 31, 0 and again 32 bytes. The last one has the right length, 2 + 30, but
  // begins with bytes that are no hex digits, so length alone does not keep a file.
  for (const auto& [content, keptAsIs] : std::vector<std::pair<std::string, bool>>{
           {kept, true},
           {kept + "\n", false},
           {kept.substr(1), false},
           {"", false},
           {std::string("\xff\xfe", 2) + kept.substr(2), false}}) {
    SCOPED_TRACE(content);
    test::writeFile(file(), content);
    const std::string hash = EventTrackingHelper::deviceHashFrom("short", directory);
    if (keptAsIs) {
      EXPECT_EQ(hash, content);
    } else {
      EXPECT_TRUE(isHash(hash)) << hash;
      // The replacement has to be stored as well, or the next call would make yet another hash.
      EXPECT_EQ(test::readFile(file()), hash);
    }
  }
}

TEST_F(DeviceHashTest, AnUnreadableFileFailsClearly) {
  // The path exists but cannot be read as a file. That must end in an error, unlike a missing
  // file, which leads to a new hash.
  ASSERT_EQ(g_mkdir(file().c_str(), 0700), 0);  // a folder where the file should be
  try {
    EventTrackingHelper::deviceHashFrom("short", directory);
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& error) {
    EXPECT_NE(std::string(error.what()).find("device hash"), std::string::npos) << error.what();
  }
}

// The support API's side: decrypt and check what arrived.
struct ReceivedReport {
  Json report;
  std::string signature;
};

// Uses the same product key as the client. The report is parsed into ordered JSON so that callers
// can check the order of its fields; the signature is only handed on, not verified here.
ReceivedReport decryptReport(const test::RecordedRequest& request) {
  const CryptoItem& key = CryptoHelper::cryptoItem(CryptoHelper::kProductId);
  ReceivedReport received;
  received.report = Json::parse(CryptoHelper::decrypt(request.body, key.secretKey));
  received.signature = request.header("x-encrypt");
  return received;
}

TEST_F(EventTrackingTest, InstallationReportGoesOutEncryptedAndSignedAfterTheDelay) {
  const CryptoItem& key = CryptoHelper::cryptoItem(CryptoHelper::kProductId);
  test::CannedAnswer answer;
  answer.contentType = "text/plain";
  // The client decrypts the answer too, so the canned body has to be encrypted with the product's
  // key; plain JSON would make the report fail.
  answer.body = CryptoHelper::encrypt(R"({"status":0})", key.secretKey);
  peer.answer(EventTrackingHelper::kCollectionsPath, answer);
  EventTrackingHelper::setUserIdSource([] { return 42; });
  test::await(EventTrackingHelper::init(Config::userDataDir()));
  // The report is now waiting on the manual clock. Without this step the loop below would run
  // until it gives up.
  clock.advance(EventTrackingHelper::kInstallationDelay);

  ASSERT_TRUE(test::runLoopUntil([&] { return !peer.requestsTo(EventTrackingHelper::kCollectionsPath).empty(); }));
  const test::RecordedRequest request = peer.requestsTo(EventTrackingHelper::kCollectionsPath)[0];
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.host, test::kApiHost);
  EXPECT_EQ(request.header("content-type"), "application/json; charset=utf-8");
  EXPECT_EQ(request.header("content-length"), std::to_string(request.body.size()));

  const ReceivedReport received = decryptReport(request);
  std::vector<std::string> keys;
  for (const auto& item : received.report.items()) keys.push_back(item.key());
  // The field order is compared too, which works only because the JSON type keeps insertion order.
  EXPECT_EQ(keys, (std::vector<std::string>{"platform", "product_id", "device_hash", "user_id", "apptype",
                                            "app_version", "language", "ui_language_code", "os_version",
                                            "os_language", "start_time", "end_time"}));
  EXPECT_EQ(received.report["platform"], "macos");
  EXPECT_EQ(received.report["product_id"], 460);
  EXPECT_EQ(received.report["device_hash"], EventTrackingHelper::getDeviceHash());
  EXPECT_EQ(received.report["user_id"], 42);
  EXPECT_EQ(received.report["apptype"], "saas");
  EXPECT_EQ(received.report["os_version"], "macos " + Config::systemVersion());
  EXPECT_EQ(received.report["start_time"], 1700000000);
  // start_time is taken before the wait and end_time after it. The clock moved by
  // kInstallationDelay alone, which accounts for the 8 seconds between them.
  EXPECT_EQ(received.report["end_time"], 1700000008);

  // The signature covers the encrypted body at the time it names.
  const std::string seconds = received.signature.substr(0, received.signature.find(','));
  // The header begins with the signing time in seconds, up to the first comma. Signing the
  // received body again with that time must reproduce the entire header, so a change to the body,
  // the URL or the key would show.
  EXPECT_EQ(received.signature,
            CryptoHelper::signatureAt(request.body, key.keyIdentifier, key.secretKey,
                                      Config::apiBaseUrl() + EventTrackingHelper::kCollectionsPath,
                                      std::stoll(seconds)));
  // An error could still be reported after the request has arrived, while the answer is being
  // handled, so the test keeps watching for a while.
  test::expectNothingWithin(150ms, [&] { return !asyncErrors.messages.empty(); }, "an error escaped");
  EXPECT_TRUE(asyncErrors.messages.empty());
}

TEST_F(EventTrackingTest, InstallationAnswersEndQuietlyUnlessTheyDoNotDecrypt) {
  const CryptoItem& key = CryptoHelper::cryptoItem(CryptoHelper::kProductId);
  // The HTTP status alone does not fail the report: this body decrypts, so the 500 passes quietly
  // even though the text inside is not JSON.
  test::CannedAnswer encrypted500;
  encrypted500.status = 500;
  encrypted500.contentType = "text/plain";
  encrypted500.body = CryptoHelper::encrypt("server trouble", key.secretKey);
  test::CannedAnswer garbage;
  garbage.contentType = "text/html";
  garbage.body = "<html>not for you</html>";
  struct Case {
    std::string name;
    std::optional<test::CannedAnswer> answer;  // nothing: no peer at all
    bool fails;
  };
  for (const Case& c : std::vector<Case>{{"empty body", test::FakePeer::json(""), false},
                                         {"HTTP 500 with an encrypted body", encrypted500, false},
                                         {"no answer", std::nullopt, false},
                                         {"an answer that does not decrypt", garbage, true}}) {
    SCOPED_TRACE(c.name);
    asyncErrors.messages.clear();
    std::optional<test::FakePeer> gone;
    if (c.answer) {
      peer.answer(EventTrackingHelper::kCollectionsPath, *c.answer);
    } else {
      // A second peer is created just to obtain a proxy address, then destroyed so that connecting
      // to it fails. The fixture's own peer stays up for the next row.
      gone.emplace();
      HttpClient::setProxyForTesting(gone->proxyUrl());
      gone.reset();  // nobody listens there any more
    }
    // Started directly rather than through init(), so the test holds the task and can look at its
    // result. The wait begins with this call, so the clock may be advanced only afterwards.
    Task<void> report = EventTrackingHelper::installation();
    clock.advance(EventTrackingHelper::kInstallationDelay);
    ASSERT_TRUE(test::runLoopUntil([&] { return report.done(); }));
    if (c.fails) {
      EXPECT_THROW(report.result(), std::runtime_error);
    } else {
      EXPECT_NO_THROW(report.result());
    }
    // Undoes the dead proxy of the "no answer" row; otherwise the row after it would never reach
    // the peer and would end quietly instead of failing.
    HttpClient::setProxyForTesting(peer.proxyUrl());
  }
}

TEST_F(EventTrackingTest, AFailingReportReachesTheUncaughtErrorHookAndStartUpGoesOn) {
  test::CannedAnswer garbage;
  garbage.contentType = "text/plain";
  garbage.body = "!!";
  peer.answer(EventTrackingHelper::kCollectionsPath, garbage);
  // Gives the attribution request a harmless answer, so that the single error counted at the end
  // can only be the report's.
  peer.answer(EventTrackingHelper::kClientInfoPath, test::FakePeer::json(R"({"data":null})"));
  // init() does not wait for the report. Its failure therefore has no caller to go to and must
  // turn up in the hook, once.
  Task<void> init = EventTrackingHelper::init(Config::userDataDir());
  EXPECT_TRUE(init.done());  // completes at once
  clock.advance(EventTrackingHelper::kInstallationDelay);
  ASSERT_TRUE(test::runLoopUntil([&] { return !asyncErrors.messages.empty(); }));
  EXPECT_EQ(asyncErrors.messages.size(), 1u);
}

}  // namespace
}  // namespace lorvane

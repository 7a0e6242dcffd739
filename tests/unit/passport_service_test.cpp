// The account client against a fake passport and user API, and the home
// page controller's session duties without a page.
#include "services/passport.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "account_test_support.h"
#include "models/http_response_model.h"
#include "pages/home/controller.h"
#include "support/manual_clock.h"

namespace lorvane {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;

// The id 42 appears in this path, in both payloads and in the token's second field. They must
// agree, or the fake answer is not at the path the client asks for.
const std::string kUserPath = std::string(PassportService::kUserPathPrefix) + "42";
const std::string kLoginUser = R"({"api_token":"tok,42,abc","nickname":"Ann","user_id":42})";
// Compared character for character with the model's own JSON, so the key order and the lack of
// spaces matter here.
const std::string kBusinessUser = R"({"user_id":42,"nickname":"Ann","vip":{"level":2}})";

TEST(PassportUserIdTest, ComesFromTheTokensSecondField) {
  // Quotes are dropped wherever they stand, then the text between the first and second comma must
  // be a whole number: a"b,1"2,c becomes ab,12,c and gives 12. A blank, a stray letter, an empty
  // field or a number too large for 64 bits gives 0, the same as no user. A third field is not
  // needed, and a minus sign is accepted.
  for (const auto& [token, id] : std::vector<std::pair<std::string, std::int64_t>>{
           {"", 0},
           {"abc,42,xyz", 42},
           {"\"abc,42,xyz\"", 42},
           {"abc,42", 42},
           {"abc", 0},
           {"\"abc\"", 0},
           {"abc,,xyz", 0},
           {"abc,4x2,xyz", 0},
           {"abc, 42", 0},
           {"abc,-7,x", -7},
           {"abc,99999999999999999999,x", 0},
           {"a\"b,1\"2,c", 12}}) {
    EXPECT_EQ(PassportService::userIdFromToken(token), id) << token;
  }
  // The token is static state that outlives a test, so it is cleared before the id is expected to
  // be 0.
  PassportService::resetForTesting();
  EXPECT_EQ(PassportService::userId(), 0);
  PassportService::userApiToken().set("\"t,7,x\"");
  EXPECT_EQ(PassportService::userId(), 7);
}

class PassportServiceTest : public test::PeerFixture {
 protected:
  void SetUp() override {
    PeerFixture::SetUp();
    PassportService::resetForTesting();
  }
  // Takes whole response bodies, not payloads: the caller wraps a user in its "data" envelope.
  void answerBoth(const std::string& loginBody, const std::string& userBody) {
    peer.answer(PassportService::kLoginStatePath, test::FakePeer::json(loginBody));
    peer.answer(kUserPath, test::FakePeer::json(userBody));
  }
};

TEST_F(PassportServiceTest, DefaultQueryIsFixedAtItsFirstUse) {
  EXPECT_EQ(PassportService::defaultQuery(), (HttpParameters{{"product_id", "343"}, {"language", "en"}}));
  I18N::updateLocale("ja");
  // Proves that the locale really changed. Without this, an update that did nothing would let the
  // next check pass for the wrong reason.
  ASSERT_EQ(I18N::getCurrentLanguageCode(), "ja");
  EXPECT_EQ(PassportService::defaultQuery(), (HttpParameters{{"product_id", "343"}, {"language", "en"}}));
}

TEST_F(PassportServiceTest, LoginStateCallPostsTheStateAndReadsTheUser) {
  answerBoth(R"({"status":0,"message":"ok","data":)" + kLoginUser + "}", "{}");
  const auto user = test::await(PassportService::getUserInfoByThirdPartyLoginState("st-1"));
  ASSERT_TRUE(user);
  EXPECT_EQ(user->apiToken, "tok,42,abc");
  EXPECT_EQ(user->userId, 42);

  ASSERT_EQ(peer.requests.size(), 1u);
  const auto& seen = peer.requests[0];
  EXPECT_EQ(seen.method, "POST");
  EXPECT_EQ(seen.host, test::kApiHost);
  EXPECT_EQ(seen.path, PassportService::kLoginStatePath);
  EXPECT_EQ(seen.query, "product_id=343&language=en");
  EXPECT_EQ(seen.header("content-type"), "application/json; charset=utf-8");
  EXPECT_EQ(seen.header("content-length"), std::to_string(seen.body.size()));
  EXPECT_EQ(seen.body, R"({"state":"st-1"})");
  EXPECT_FALSE(seen.hasHeader("user-agent"));
}

TEST_F(PassportServiceTest, UserInfoCallSendsTheBearerTokenAndKeepsThePayload) {
  answerBoth("{}", R"({"status":40100,"data":)" + kBusinessUser + "}");
  // Built by hand, so no login call comes first and the user request is the only one recorded.
  UserBasicModel user;
  user.apiToken = "tok,42,abc";
  user.userId = 42;
  const auto info = test::await(PassportService::getUserInfoByApiToken(user));
  ASSERT_TRUE(info);  // the envelope's error status is not looked at
  // The nested "vip" object must come through too: the payload is kept whole.
  EXPECT_EQ(info->toJsonString(), kBusinessUser);

  ASSERT_EQ(peer.requests.size(), 1u);
  const auto& seen = peer.requests[0];
  EXPECT_EQ(seen.method, "GET");
  EXPECT_EQ(seen.path, kUserPath);
  EXPECT_EQ(seen.query, "product_id=343&language=en");
  EXPECT_EQ(seen.header("authorization"), "Bearer tok,42,abc");
  EXPECT_EQ(seen.header("content-type"), "application/json; charset=utf-8");
}

TEST_F(PassportServiceTest, AnswersWithoutAPayloadYieldNothingAndBadOnesFail) {
  test::CannedAnswer html;
  html.contentType = "text/html";
  html.body = "<html></html>";
  // Unscoped, so that the table and the switch can use the bare names.
  enum Outcome { user, nothing, httpError, bodyError, typeError };
  struct Case {
    std::string name;
    test::CannedAnswer answer;
    Outcome outcome;
    std::string message;
  };
  // The HTTP status is judged before the body: a 500 that carries a good user still fails. An
  // empty body or a missing payload is a normal "nothing", while text that is not JSON, or a field
  // of the wrong type, is an error. That holds for the envelope's "message" as well as for the
  // user's fields.
  for (const Case& c : std::vector<Case>{
           {"a user", test::FakePeer::json(R"({"data":)" + kLoginUser + "}"), user, ""},
           {"data null", test::FakePeer::json(R"({"status":0,"data":null})"), nothing, ""},
           {"no data key", test::FakePeer::json(R"({"status":0})"), nothing, ""},
           {"JSON null", test::FakePeer::json("null"), nothing, ""},
           {"empty body", test::FakePeer::json(""), nothing, ""},
           {"HTTP 500", test::FakePeer::json(R"({"data":)" + kLoginUser + "}", 500), httpError, "Internal Server Error"},
           {"HTTP 401", test::FakePeer::json("{}", 401), httpError, "Unauthorized"},
           {"not JSON", html, bodyError, ""},
           {"data an array", test::FakePeer::json(R"({"data":[1]})"), typeError, ""},
           {"data a text", test::FakePeer::json(R"({"data":"user"})"), typeError, ""},
           {"user_id a text", test::FakePeer::json(R"({"data":{"user_id":"42"}})"), typeError, ""},
           {"api_token a number", test::FakePeer::json(R"({"data":{"api_token":5}})"), typeError, ""},
           {"message a number", test::FakePeer::json(R"({"message":1,"data":{}})"), typeError, ""},
       }) {
    SCOPED_TRACE(c.name);
    peer.answer(PassportService::kLoginStatePath, c.answer);
    // Kept as a task instead of awaited, so that a failure surfaces only where result() is called
    // in the switch below.
    Task<std::optional<UserBasicModel>> call = PassportService::getUserInfoByThirdPartyLoginState("s");
    ASSERT_TRUE(test::runLoopUntil([&] { return call.done(); }));
    switch (c.outcome) {
      case user: EXPECT_TRUE(call.result().has_value()); break;
      case nothing: EXPECT_FALSE(call.result().has_value()); break;
      case httpError:
        try {
          call.result();
          // Reached only when result() did not throw. Without it, a call that wrongly succeeds
          // would pass this case.
          ADD_FAILURE() << "no error";
        } catch (const HttpError& error) {
          EXPECT_EQ(error.what(), c.message);
        }
        break;
      case bodyError: EXPECT_THROW(call.result(), HttpBodyError); break;
      case typeError: EXPECT_THROW(call.result(), JsonTypeError); break;
    }
  }
}

class SessionTest : public PassportServiceTest {
 protected:
  void SetUp() override {
    PassportServiceTest::SetUp();
    controller = std::make_unique<HomePageController>();
  }

  // Runs `task` to its end, moving the clock on to each timer it waits for;
  // yields those waits.
  std::vector<std::chrono::milliseconds> runTimersOut(Task<void>& task) {
    // Each wait is noted before the clock moves by exactly that much, so the list holds the delays
    // the task asked for, in order.
    std::vector<std::chrono::milliseconds> waits;
    while (!task.done()) {
      const std::optional<std::chrono::milliseconds> next = clock.untilNext();
      // With no timer pending, advancing the clock cannot help, and the loop would never end. The
      // task may then be unfinished, so the caller checks done() itself.
      if (!next) break;
      waits.push_back(*next);
      clock.advance(*next);
    }
    return waits;
  }

  // Declared before the controller, so it is destroyed after it.
  test::ManualClock clock;
  std::unique_ptr<HomePageController> controller;
};

TEST_F(SessionTest, WithoutAPageTheTokenIsAskedTenTimesOneSecondApart) {
  PassportService::userApiToken().set("earlier");
  Task<void> fetch = controller->fetchUserApiTokenFromLocalStorage();
  // Ten tries have nine gaps between them: there is no wait after the last one.
  EXPECT_EQ(runTimersOut(fetch), std::vector<std::chrono::milliseconds>(9, 1000ms));
  ASSERT_TRUE(fetch.done());
  // Finding no token leaves the one already held in place.
  EXPECT_EQ(PassportService::userApiToken().get(), "earlier");
}

TEST_F(SessionTest, AnEmptyStateDoesNothing) {
  controller->isLoading.set(false);
  test::await(controller->fetchUserInfoByThirdPartyLoginState(""));
  EXPECT_FALSE(controller->isLoading.get());
  EXPECT_TRUE(peer.requests.empty());
}

TEST_F(SessionTest, ASignInKeepsTheBareTokenAndAsksForTheUserWithIt) {
  answerBoth(R"({"data":)" + kLoginUser + "}", R"({"data":)" + kBusinessUser + "}");
  // Set before the listener is attached, so the recorded changes are only those of the sign-in.
  controller->isLoading.set(false);
  std::vector<bool> loading;
  controller->isLoading.listen([&](bool value) { loading.push_back(value); });

  test::await(controller->fetchUserInfoByThirdPartyLoginState("st-9"));
  EXPECT_EQ(PassportService::userApiToken().get(), "tok,42,abc");
  EXPECT_EQ(PassportService::userId(), 42);
  ASSERT_EQ(peer.requests.size(), 2u);
  EXPECT_EQ(peer.requests[0].body, R"({"state":"st-9"})");
  EXPECT_EQ(peer.requests[1].header("authorization"), "Bearer tok,42,abc");
  // No page to write to: nothing echoes, the launch screen goes away.
  EXPECT_EQ(loading, (std::vector<bool>{true, false}));
}

TEST_F(SessionTest, AFailedCallClearsLoadingAndReachesTheUncaughtErrorHook) {
  struct Case {
    std::string name;
    test::CannedAnswer login;
    test::CannedAnswer user;
    std::string error;
    std::string token;
  };
  // The token column shows how far each sign-in got. It is stored once the login answer is read
  // and before the user is asked for, so a failure after that point leaves it set; only the failed
  // login call leaves it empty.
  for (const Case& c : std::vector<Case>{
           {"login state 500", test::FakePeer::json("{}", 500), test::FakePeer::json("{}"), "Internal Server Error", ""},
           {"user info 502", test::FakePeer::json(R"({"data":)" + kLoginUser + "}"), test::FakePeer::json("{}", 502),
            "Bad Gateway", "tok,42,abc"},
           // A sign-in answer that names no user cannot be completed.
           {"no user id", test::FakePeer::json(R"({"data":{"api_token":"tok,42,abc","nickname":"Ann"}})"),
            test::FakePeer::json(R"({"data":)" + kBusinessUser + "}"), PassportService::kNoUserIdMessage,
            "tok,42,abc"},
       }) {
    SCOPED_TRACE(c.name);
    PassportService::resetForTesting();
    // The wait below ends at the first message, so one left from the previous case would end it at
    // once.
    asyncErrors.messages.clear();
    peer.answer(PassportService::kLoginStatePath, c.login);
    peer.answer(kUserPath, c.user);
    controller->isLoading.set(false);
    // Started without waiting, as the event listener does.
    (void)controller->fetchUserInfoByThirdPartyLoginState("s");
    // The call runs up to its first wait before it returns, so the flag is already up here, with
    // no turn of the main loop.
    EXPECT_TRUE(controller->isLoading.get());
    // The task was dropped, so there is no result to read: the hook is the only place where the
    // error shows.
    ASSERT_TRUE(test::runLoopUntil([&] { return !asyncErrors.messages.empty(); }));
    EXPECT_EQ(asyncErrors.messages, std::vector<std::string>{c.error});
    EXPECT_FALSE(controller->isLoading.get());
    EXPECT_EQ(PassportService::userApiToken().get(), c.token);
  }
}

TEST_F(SessionTest, AUserWithoutPayloadEndsTheSignInQuietly) {
  answerBoth(R"({"data":null})", "{}");
  test::await(controller->fetchUserInfoByThirdPartyLoginState("s"));
  EXPECT_FALSE(controller->isLoading.get());
  // Only the login call went out. Without a user there is no token to keep and nobody to ask
  // about, and unlike a user without an id this is not an error.
  EXPECT_EQ(peer.requests.size(), 1u);
  EXPECT_EQ(PassportService::userApiToken().get(), "");
}

}  // namespace
}  // namespace lorvane

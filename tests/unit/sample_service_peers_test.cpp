// The client's peers in the sample service (passport and user APIs, identity
// providers, client-info, support API, log store) and their fault switches,
// run in-process on a free port and asked over real HTTP by libsoup.
#include <gtest/gtest.h>
#include <libsoup/soup.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "generated/build_settings.h"
#include "helpers/crypto_helper.h"
#include "platform/g_ref_ptr.h"
#include "sample_service/sample_service.h"
#include "sample_service/sign_in_registry.h"
#include "support/test_environment.h"

namespace lorvane::sample {
namespace {

using json = nlohmann::json;
using ordered_json = nlohmann::ordered_json;
using Headers = std::vector<std::pair<std::string, std::string>>;

// Starts the sample service inside the test process, calls it as the client would and checks the
// status, headers and payload of the answers. HttpClient turns libsoup's asynchronous call into a
// blocking one by running the main loop until the answer is in. SamplePeersTest builds addresses
// from the hosts and the port of its own service, wraps the client's calls, and reads what the
// service recorded through the /__control paths. A state must be approved at a provider before the
// passport exchanges it for a token, which in turn opens the user record. SamplePeerFaultsTest
// adds a correct call for each route, so that a bad answer can be put down to the fault switched
// on.
constexpr const char* kJsonType = "application/json; charset=utf-8";

struct Reply {
  guint status = 0;  // 0: no answer; the error says why
  std::string error;
  std::string body;
  std::map<std::string, std::string> headers;  // names in lower case

  // The name has to be given in lower case, as the keys are stored. A missing header and an empty
  // one look the same here.
  std::string header(const std::string& name) const {
    const auto found = headers.find(name);
    return found == headers.end() ? "" : found->second;
  }
  // Throws if the body is not JSON, so the tests of empty or broken answers look at body itself.
  json bodyJson() const { return json::parse(body); }
  // Keeps the members in the order of the body. The plain json type sorts them by name, which
  // would make a check of the key order meaningless.
  ordered_json bodyOrderedJson() const { return ordered_json::parse(body); }
};

// Filled with designated initialisers, which have to follow the order of these fields. Fields left
// out keep their defaults, so a call with just a url is a GET without a body.
struct Call {
  std::string method = "GET";
  std::string url;
  Headers headers;
  std::string body;
  std::string contentType;  // of the body; also sent on a call without one
};

// Real HTTP through a SoupSession on this thread's main loop. Redirects are
// not followed, so the identity providers' answers can be read.
class HttpClient {
 public:
  // 0 means no timeout in libsoup; the limit in send() still applies.
  explicit HttpClient(guint timeoutSeconds = 0)
      : session_(adoptGRef(soup_session_new_with_options("timeout", timeoutSeconds, nullptr))) {}
  ~HttpClient() { soup_session_abort(session_.get()); }

  Reply send(const Call& call) {
    GRefPtr<SoupMessage> message = adoptGRef(soup_message_new(call.method.c_str(), call.url.c_str()));
    // libsoup returns null for an address it cannot parse, which here means a mistake in the test.
    if (!message) throw std::runtime_error("bad URL in test: " + call.url);
    soup_message_add_flags(message.get(), SOUP_MESSAGE_NO_REDIRECT);
    SoupMessageHeaders* headers = soup_message_get_request_headers(message.get());
    // Replaces instead of appending, so a header listed twice in a call goes out once, with the
    // last value.
    for (const auto& [name, value] : call.headers) soup_message_headers_replace(headers, name.c_str(), value.c_str());
    if (!call.body.empty()) {
      GRefPtr<GBytes> body = adoptGRef(g_bytes_new(call.body.data(), call.body.size()));
      // An empty contentType is passed on as null, not as an empty header value.
      soup_message_set_request_body_from_bytes(message.get(),
                                               call.contentType.empty() ? nullptr : call.contentType.c_str(), body.get());
    } else if (!call.contentType.empty()) {
      // Without a body there is no call that would set the type, so the header is set directly.
      // The user and client-info routes answer 400 to a GET without it.
      soup_message_headers_replace(headers, "Content-Type", call.contentType.c_str());
    }
    Reply reply;
    bool done = false;
    // The callback is a plain function pointer and cannot capture, so the places it writes to
    // travel through this struct.
    struct Pending {
      Reply* reply;
      bool* done;
      SoupMessage* message;
    } pending{&reply, &done, message.get()};
    soup_session_send_and_read_async(
        session_.get(), message.get(), G_PRIORITY_DEFAULT, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          auto* p = static_cast<Pending*>(data);
          GUniqueOutPtr<GError> error;
          // The result is either bytes or an error. A 404 or 500 is still an answer with bytes, so
          // status remains 0 just when no answer came.
          GRefPtr<GBytes> bytes =
              adoptGRef(soup_session_send_and_read_finish(SOUP_SESSION(source), result, error.outPtr()));
          if (bytes) {
            gsize size = 0;
            // For an empty body the data pointer may be null, hence the empty text in its place.
            const auto* content = static_cast<const char*>(g_bytes_get_data(bytes.get(), &size));
            p->reply->body.assign(content ? content : "", size);
            p->reply->status = soup_message_get_status(p->message);
            soup_message_headers_foreach(
                soup_message_get_response_headers(p->message),
                [](const char* name, const char* value, gpointer headers) {
                  std::string lower(name);
                  // HTTP header names ignore letter case, so they are stored in one spelling.
                  // g_ascii_tolower does not depend on the locale. If a name comes twice, the last
                  // value is kept.
                  for (auto& c : lower) c = static_cast<char>(g_ascii_tolower(c));
                  (*static_cast<std::map<std::string, std::string>*>(headers))[lower] = value;
                },
                &p->reply->headers);
          } else {
            p->reply->error = error ? error->message : "no answer";
          }
          *p->done = true;
        },
        &pending);
    // Well above the 1 second timeout of the impatient client further down, so there libsoup
    // reports the failure before this limit is reached.
    if (!test::runLoopUntil([&] { return done; }, std::chrono::seconds(15))) {
      throw std::runtime_error("no reply in time: " + call.url);
    }
    return reply;
  }

 private:
  GRefPtr<SoupSession> session_;
};

std::string escape(const std::string& text) {
  GUniquePtr<char> escaped(g_uri_escape_string(text.c_str(), nullptr, FALSE));
  return escaped.get();
}

std::string base64Decode(const std::string& text) {
  gsize length = 0;
  GUniquePtr<guchar> bytes(g_base64_decode(text.c_str(), &length));
  // Built with the decoded length, because the bytes may contain a zero that would cut the text
  // short.
  return std::string(reinterpret_cast<const char*>(bytes.get()), length);
}

// What the client sends as its installation report, in its key order.
ordered_json sampleReport(std::int64_t userId = 10005) {
  // The service checks the order and the types of these twelve fields. product_id also has to
  // match the product whose key signs the report, 460 unless a test chooses another.
  return {{"platform", "macos"},
          {"product_id", 460},
          {"device_hash", "0123456789abcdef0123456789abcdef"},
          {"user_id", userId},
          {"apptype", "saas"},
          {"app_version", "1.0.0"},
          {"language", "en"},
          {"ui_language_code", "en"},
          {"os_version", "macos 12.0.0"},
          {"os_language", "en_US"},
          {"start_time", 1700000000},
          {"end_time", 1700000008}};
}

// GoogleTest builds a new fixture for each test, and with it a new service whose records are
// empty. That is why the checks can name exact counts and positions in the lists of sign-ins,
// reports and log records.
class SamplePeersTest : public testing::Test {
 protected:
  // Port 0 lets the system pick a free port, so the addresses below have to be asked of the
  // service after it has started.
  SamplePeersTest() : service_(std::make_unique<SampleService>(ServiceOptions{.port = 0})) { service_->start(); }

  const ServiceHosts& hosts() const { return service_->hosts(); }
  std::string url(const std::string& hostName, const std::string& pathAndQuery) const {
    return service_->baseAddress(hostName) + pathAndQuery;
  }
  // host picks one of the API hosts; at() throws for an index beyond the list.
  std::string api(const std::string& pathAndQuery, std::size_t host = 0) const {
    return url(hosts().apiHosts.at(host), pathAndQuery);
  }
  std::string control(const std::string& pathAndQuery) const {
    return url(hosts().webHosts.front(), "/__control" + pathAndQuery);
  }
  json controlGet(const std::string& pathAndQuery) {
    const Reply reply = client_.send({.url = control(pathAndQuery)});
    // An EXPECT, because the fatal ASSERT macros need a function that returns void. After a
    // failure the body is still parsed.
    EXPECT_EQ(reply.status, 200u) << reply.body;
    return reply.bodyJson();
  }
  Reply controlPost(const std::string& pathAndQuery) {
    return client_.send({.method = "POST", .url = control(pathAndQuery)});
  }
  // Both names go into the query unescaped, so they have to be plain words. A failing ASSERT
  // leaves this helper, but the test that called it goes on.
  void switchFault(const std::string& route, const std::string& fault) {
    const Reply reply = controlPost("/faults?route=" + route + "&fault=" + fault);
    ASSERT_EQ(reply.status, 200u) << reply.body;
  }

  // A state approved at a provider, as its page's "Sign in" leaves it.
  std::string approvedState(const std::string& provider = "google") {
    // Has the service issue and approve a state in one step, without the provider's page and its
    // redirect.
    const Reply reply = controlPost("/sign-ins?provider=" + provider);
    EXPECT_EQ(reply.status, 200u) << reply.body;
    return reply.bodyJson()["state"];
  }

  // The client's calls, as the client makes them.
  Reply loginState(const std::string& state, std::size_t host = 0) {
    // The passport and user routes use product 343, whereas the installation report uses 460. The
    // passport refuses 460 with a 400.
    return client_.send({.method = "POST",
                         .url = api("/base/passport/v2/login/state?product_id=343&language=en", host),
                         .body = json({{"state", state}}).dump(),
                         .contentType = kJsonType});
  }
  Reply userInfo(std::int64_t userId, const std::string& apiToken) {
    return client_.send({.url = api("/app/lorvane/v3/user/" + std::to_string(userId) + "?product_id=343&language=en"),
                         .headers = {{"Authorization", "Bearer " + apiToken}},
                         .contentType = kJsonType});
  }
  std::string attributionQuery(const std::string& h = std::string(settings::kClientInfoAccessValue)) const {
    // The service insists on this order and on an escaped tz. h stands last, and a caller can
    // replace it to test a wrong access value.
    return "mt=1700000000&ct=1700000000&ot=2&ov=12.0.0&tz=Europe%2FBerlin&cc=8&sw=1920&sh=1080&cl=en&h=" + h;
  }
  Reply clientInfo(const std::string& query) {
    return client_.send({.url = url(hosts().clientInfo, "/api/client/info?" + query), .contentType = kJsonType});
  }
  Reply installationReport(const std::string& plainReport, int productId = 460) {
    // Encryption comes first, because the signature covers the encrypted body. It covers the
    // address as well, so the same address is used for signing and for sending; a mismatch in
    // either is answered with 401.
    const CryptoItem& key = CryptoHelper::cryptoItem(productId);
    const std::string address = api("/base/support/v2/client/collections");
    const std::string body = CryptoHelper::encrypt(plainReport, key.secretKey);
    return client_.send({.method = "POST",
                         .url = address,
                         .headers = {{"X-Encrypt", CryptoHelper::signature(body, key.keyIdentifier, key.secretKey, address)}},
                         .body = body,
                         .contentType = kJsonType});
  }
  Reply shipLog(const std::string& body, const std::string& query = "?APIVersion=0.6.0") {
    // The host name stands for the project and the path for the store, so a wrong one of either
    // can be tested separately.
    return client_.send({.method = "POST",
                         .url = url(hosts().logProject, "/logstores/lorvane-log/track" + query),
                         .body = body,
                         .contentType = "text/plain; charset=utf-8"});
  }

  // Declared before client_ and so destroyed after it: the client's session is aborted while the
  // service still exists.
  std::unique_ptr<SampleService> service_;
  HttpClient client_;
};

// --- Identity providers and the passport API --------------------------------

TEST_F(SamplePeersTest, EachProviderPageSignsInAndReturnsTheStateToTheWebApplication) {
  ASSERT_EQ(hosts().signInProviders.size(), 5u);
  const std::string web = "http://" + hosts().webHosts[0] + ":" + std::to_string(service_->port());
  const std::string redirect = web + "/app/login/return?action=login";
  for (const auto& provider : hosts().signInProviders) {
    SCOPED_TRACE(provider.id);
    // A state for each provider, 5eedgoogle for google, tells the sign-ins apart in the service's
    // list.
    const std::string state = "5eed" + provider.id;
    const Reply page = client_.send(
        {.url = url(provider.host, provider.path + "?client_id=lorvane-sample&response_type=code&redirect_uri=" +
                                       escape(redirect) + "&state=" + state)});
    ASSERT_EQ(page.status, 200u) << page.body;
    EXPECT_TRUE(page.header("content-type").starts_with("text/html"));
    EXPECT_NE(page.body.find("id=\"sign-in\""), std::string::npos);
    // The page has to carry the state, or the decision that follows could not hand it back.
    EXPECT_NE(page.body.find("value=\"" + state + "\""), std::string::npos);

    // What the page's "Sign in" button submits.
    const Reply decision = client_.send(
        {.url = url(provider.host, "/sample-idp/decision?decision=allow&client_id=lorvane-sample&redirect_uri=" +
                                       escape(redirect) + "&state=" + state)});
    ASSERT_EQ(decision.status, 302u) << decision.body;
    // The redirect address already has a query, so the state is joined with & and not with a
    // second question mark.
    EXPECT_EQ(decision.header("location"), redirect + "&state=" + state);

    // Approval happened at the provider and the exchange happens at the passport. The nickname
    // shows that the service linked the state to that provider's sample user.
    const Reply signedIn = loginState(state);
    ASSERT_EQ(signedIn.status, 200u) << signedIn.body;
    EXPECT_EQ(signedIn.bodyJson()["data"]["nickname"], sampleUserFor(provider.id)->nickname);
  }
  const json signIns = controlGet("/sign-ins");
  ASSERT_EQ(signIns.size(), 5u);
  // Sign-ins are listed in the order they were made. google is the fifth provider, hence index 4,
  // and its state was exchanged once.
  EXPECT_EQ(signIns[4]["state"], "5eedgoogle");
  EXPECT_EQ(signIns[4]["exchanges"], 1);
}

TEST_F(SamplePeersTest, ProvidersReturnOnlyToTheServiceAndReportACancelledSignIn) {
  const auto& google = hosts().signInProviders[4];
  // A missing address, a foreign host, another scheme and a text that is no address. The page
  // answers 400 to each of them and does not show the sign-in button.
  for (const std::string redirect : {"", "http://evil.localhost/app/login/return", "javascript:alert(1)", "not an address"}) {
    SCOPED_TRACE(redirect);
    const Reply page = client_.send(
        {.url = url(google.host, google.path + "?state=abc&redirect_uri=" +
                                     escape(redirect))});
    EXPECT_EQ(page.status, 400u);
    EXPECT_EQ(page.body.find("id=\"sign-in\""), std::string::npos);
  }
  // The decision address is called directly, without the page, so it has to check the redirect
  // address for itself.
  EXPECT_EQ(client_.send({.url = url(google.host, "/sample-idp/decision?decision=allow&state=abc&redirect_uri=http%3A%2F%2Fevil.localhost%2F")})
                .status,
            400u);

  // Written in escaped form, with the second web host, so that the check is seen to accept more
  // than the first host.
  const std::string web = "http%3A%2F%2F" + hosts().webHosts[1] + "%3A" + std::to_string(service_->port()) +
                          "%2Fapp%2Flogin%2Freturn%3Faction%3Dlogin";
  const Reply denied = client_.send({.url = url(google.host, "/sample-idp/decision?decision=deny&state=a%20b&redirect_uri=" + web)});
  ASSERT_EQ(denied.status, 302u);
  // The state goes back on a refusal as well. Its space is sent as %20 and returns as %20, not as
  // a plus sign.
  EXPECT_TRUE(denied.header("location").ends_with("?action=login&error=access_denied&state=a%20b"))
      << denied.header("location");
  // The client still asks for the state; the passport has no user for it.
  const Reply exchange = loginState("a b");
  ASSERT_EQ(exchange.status, 200u);
  EXPECT_TRUE(exchange.bodyJson()["data"].is_null());
}

TEST_F(SamplePeersTest, PassportExchangesAStateForTheUserAndTheTokenOpensTheUserRecord) {
  const std::string state = approvedState("apple");
  // The same state is exchanged at each API host in turn, so an exchange does not use it up, and
  // the hosts share their sign-ins.
  for (std::size_t host = 0; host < hosts().apiHosts.size(); ++host) {
    SCOPED_TRACE(hosts().apiHosts[host]);
    const Reply reply = loginState(state, host);
    ASSERT_EQ(reply.status, 200u) << reply.body;
    EXPECT_TRUE(reply.header("content-type").starts_with("application/json"));
    // Parsed in order, because the list of keys below is compared by position.
    const ordered_json envelope = reply.bodyOrderedJson();
    EXPECT_EQ(envelope["status"], 200);
    std::vector<std::string> keys;
    for (const auto& [key, value] : envelope["data"].items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"api_token", "nickname", "avatar", "country_code", "telephone", "email",
                                              "created_at", "last_login_time", "status", "user_id"}));
    EXPECT_EQ(envelope["data"]["user_id"], 10003);
    EXPECT_TRUE(envelope["data"]["created_at"].is_number_integer());
  }
  // One exchange for each API host makes four at this point; the call that follows is a fifth.
  EXPECT_EQ(controlGet("/sign-ins")[0]["exchanges"], 4);

  const json user = loginState(state).bodyJson()["data"];
  // Commas separate the token's fields. The check takes six characters after the first comma, five
  // for 10003 and one for the comma that closes the field, so a longer number such as 100035 would
  // not pass.
  const std::string token = user["api_token"];
  // The client takes the user id from the token's second field.
  EXPECT_EQ(token.substr(token.find(',') + 1, 6), "10003,");

  const Reply record = userInfo(10003, token);
  ASSERT_EQ(record.status, 200u) << record.body;
  const json data = record.bodyJson()["data"];
  EXPECT_EQ(data["user_id"], 10003);
  EXPECT_EQ(data["nickname"], "Apple Sample");
  EXPECT_TRUE(data["email"].is_string());
  EXPECT_TRUE(data["avatar"].is_string());
  EXPECT_EQ(data["language"], "en");

  const json calls = controlGet("/requests?path=/app/lorvane/v3/user/");
  // The path filter leaves out the passport and control calls, so the single user request remains.
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0]["headers"]["authorization"], "Bearer " + token);
  // Query values are noted as texts, hence "343" in quotes. The comparison of plain json does not
  // depend on their order.
  EXPECT_EQ(calls[0]["params"], json({{"product_id", "343"}, {"language", "en"}}));
}

TEST_F(SamplePeersTest, PassportRefusesCallsThatLackWhatTheClientMustSend) {
  // A good state, so that a refusal below comes from the one thing a row changes.
  const std::string state = approvedState();
  const std::string path = "/base/passport/v2/login/state";
  const std::string body = json({{"state", state}}).dump();
  struct Case {
    std::string name;
    Call call;
    guint status;
    std::string messageHas;
  };
  // The message has to name what is at fault, so that a mistake in the client can be found from
  // the answer. In the "form body" row the content type is right and the body is not JSON; in the
  // row after it the JSON is sound but the state is a number.
  const std::vector<Case> cases = {
      {"no product id", {.method = "POST", .url = api(path + "?language=en"), .body = body, .contentType = kJsonType}, 400, "product_id"},
      {"other product", {.method = "POST", .url = api(path + "?product_id=460&language=en"), .body = body, .contentType = kJsonType}, 400, "product_id"},
      {"no language", {.method = "POST", .url = api(path + "?product_id=343"), .body = body, .contentType = kJsonType}, 400, "language"},
      {"no charset", {.method = "POST", .url = api(path + "?product_id=343&language=en"), .body = body, .contentType = "application/json"}, 400, "content-type"},
      {"form body", {.method = "POST", .url = api(path + "?product_id=343&language=en"), .body = "state=" + state, .contentType = kJsonType}, 400, "\"state\""},
      {"state not a text", {.method = "POST", .url = api(path + "?product_id=343&language=en"), .body = R"({"state":12})", .contentType = kJsonType}, 400, "\"state\""},
      {"GET", {.url = api(path + "?product_id=343&language=en")}, 405, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Reply reply = client_.send(c.call);
    EXPECT_EQ(reply.status, c.status) << reply.body;
    // The GET row has no text to look for, so its body is not examined, just the 405.
    if (!c.messageHas.empty()) {
      EXPECT_NE(reply.bodyJson()["message"].get<std::string>().find(c.messageHas), std::string::npos) << reply.body;
      EXPECT_TRUE(reply.bodyJson()["data"].is_null());
    }
  }
  // A state no provider issued: a null payload, not an HTTP error.
  const Reply unknown = loginState("never-issued");
  // The two status values differ here: HTTP says 200, while the status inside the body does not.
  EXPECT_EQ(unknown.status, 200u);
  EXPECT_NE(unknown.bodyJson()["status"], 200);
  EXPECT_TRUE(unknown.bodyJson()["data"].is_null());
}

TEST_F(SamplePeersTest, UserRecordNeedsTheTokenOfThatUser) {
  // google's sample user is 10005, whose record is asked for below. The token of the qq user is
  // just as valid but belongs to someone else.
  const std::string token = loginState(approvedState("google")).bodyJson()["data"]["api_token"];
  const std::string otherToken = loginState(approvedState("qq")).bodyJson()["data"]["api_token"];
  struct Case {
    std::string name;
    Call call;
    guint status;
  };
  const std::string query = "?product_id=343&language=en";
  // 401 stands for a missing or malformed token and 403 for a valid token of another user. 404 is
  // for a path without a numeric id, even with a good token. 400 means that the token is right but
  // the content type or the default query is missing.
  const std::vector<Case> cases = {
      {"no authorization", {.url = api("/app/lorvane/v3/user/10005" + query), .contentType = kJsonType}, 401},
      {"token without Bearer", {.url = api("/app/lorvane/v3/user/10005" + query), .headers = {{"Authorization", token}}, .contentType = kJsonType}, 401},
      {"token in quotes", {.url = api("/app/lorvane/v3/user/10005" + query), .headers = {{"Authorization", "Bearer \"" + token + "\""}}, .contentType = kJsonType}, 401},
      {"another user's token", {.url = api("/app/lorvane/v3/user/10005" + query), .headers = {{"Authorization", "Bearer " + otherToken}}, .contentType = kJsonType}, 403},
      {"no user id", {.url = api("/app/lorvane/v3/user/" + query), .headers = {{"Authorization", "Bearer " + token}}, .contentType = kJsonType}, 404},
      {"user id not a number", {.url = api("/app/lorvane/v3/user/abc" + query), .headers = {{"Authorization", "Bearer " + token}}, .contentType = kJsonType}, 404},
      {"no content type", {.url = api("/app/lorvane/v3/user/10005" + query), .headers = {{"Authorization", "Bearer " + token}}}, 400},
      {"no default query", {.url = api("/app/lorvane/v3/user/10005"), .headers = {{"Authorization", "Bearer " + token}}, .contentType = kJsonType}, 400},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Reply reply = client_.send(c.call);
    EXPECT_EQ(reply.status, c.status) << reply.body;
    EXPECT_TRUE(reply.bodyJson()["data"].is_null());
  }
  // The same token passes once the call is complete, so the refusals above were due to what each
  // row left out or changed.
  EXPECT_EQ(userInfo(10005, token).status, 200u);
}

// --- Client-info -------------------------------------------------------------

TEST_F(SamplePeersTest, ClientInfoAnswersTheAttributionQueryWithBase64TrackInfo) {
  const Reply reply = clientInfo(attributionQuery());
  ASSERT_EQ(reply.status, 200u) << reply.body;
  const json data = reply.bodyJson()["data"];
  // track_info is JSON packed in Base64 inside the JSON answer, so it takes a second decoding and
  // a second parse.
  const ordered_json trackInfo = ordered_json::parse(base64Decode(data["track_info"]));
  // Comparing ordered values checks the order of the three keys along with their contents.
  EXPECT_EQ(trackInfo, ordered_json({{"apptype", "sample"}, {"appgaid", "gaid-sample-0001"}, {"appvisitor", "visitor-sample-0001"}}));
}

TEST_F(SamplePeersTest, ClientInfoRefusesAQueryOutOfOrderOrWithTheWrongAccessValue) {
  struct Case {
    std::string name;
    std::string query;
    guint status;
    std::string messageHas;
  };
  const std::string h = std::string(settings::kClientInfoAccessValue);
  // A wrong or missing h gives 403, while faults of order, number or form give 400. ov needs three
  // numbers, so 1.2.3 passes and 12.0 does not. ct may equal mt but not come before it: 1 and 1
  // are accepted, 4 after 5 is refused. A slash or plus in tz has to be escaped.
  const std::vector<Case> cases = {
      {"wrong access value", attributionQuery("ffffffffffffffffffffffffffffffff"), 403, "h is not"},
      {"no access value", "mt=1&ct=1&ot=2&ov=1.2.3&tz=UTC&cc=8&sw=0&sh=0&cl=en", 403, "in this order"},
      {"swapped", "ct=1&mt=1&ot=2&ov=1.2.3&tz=UTC&cc=8&sw=0&sh=0&cl=en&h=" + h, 400, "in this order"},
      {"extra parameter", attributionQuery() + "&x=1", 400, "in this order"},
      {"tz with a raw slash", "mt=1&ct=1&ot=2&ov=1.2.3&tz=Europe/Berlin&cc=8&sw=0&sh=0&cl=en&h=" + h, 400, "tz"},
      {"tz with a raw plus", "mt=1&ct=1&ot=2&ov=1.2.3&tz=GMT+08:00&cc=8&sw=0&sh=0&cl=en&h=" + h, 400, "tz"},
      {"ov of two numbers", "mt=1&ct=1&ot=2&ov=12.0&tz=UTC&cc=8&sw=0&sh=0&cl=en&h=" + h, 400, "ov"},
      {"screen width a float", "mt=1&ct=1&ot=2&ov=1.2.3&tz=UTC&cc=8&sw=1920.5&sh=0&cl=en&h=" + h, 400, "sw"},
      {"ct before mt", "mt=5&ct=4&ot=2&ov=1.2.3&tz=UTC&cc=8&sw=0&sh=0&cl=en&h=" + h, 400, "ct"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Reply reply = clientInfo(c.query);
    EXPECT_EQ(reply.status, c.status) << reply.body;
    EXPECT_NE(reply.bodyJson()["message"].get<std::string>().find(c.messageHas), std::string::npos) << reply.body;
  }
  // The query is correct here; the missing content type alone causes the 400.
  const Reply noType = client_.send({.url = url(hosts().clientInfo, "/api/client/info?" + attributionQuery())});
  EXPECT_EQ(noType.status, 400u);
  // Accepted values at the edge: mt equal to ct, a screen of 0 by 0, a language with a script
  // part, and the plus of the time zone sent as %2B.
  EXPECT_EQ(clientInfo("mt=1&ct=1&ot=2&ov=1.2.3&tz=GMT%2B08%3A00&cc=8&sw=0&sh=0&cl=zh-Hans&h=" + h).status, 200u);
}

// --- Support API ---------------------------------------------------------------

TEST_F(SamplePeersTest, SupportApiDecryptsAndVerifiesTheReportAndAnswersEncrypted) {
  const Reply reply = installationReport(sampleReport().dump());
  ASSERT_EQ(reply.status, 200u) << reply.body;
  EXPECT_TRUE(reply.header("content-type").starts_with("text/plain"));
  // The answer is encrypted with the same secret as the report and sent as plain text, so it has
  // to be decrypted before it can be parsed.
  const json answer = json::parse(CryptoHelper::decrypt(reply.body, CryptoHelper::cryptoItem(460).secretKey));
  EXPECT_EQ(answer["status"], 200);

  const Reply listed = client_.send({.url = control("/reports")});
  // Fetched without controlGet(), whose json type would sort the keys that are compared below.
  const ordered_json reports = listed.bodyOrderedJson();
  ASSERT_EQ(reports.size(), 1u) << reports.dump(1);
  EXPECT_EQ(reports[0]["accepted"], true);
  EXPECT_EQ(reports[0]["key_identifier"], CryptoHelper::cryptoItem(460).keyIdentifier);
  EXPECT_EQ(reports[0]["problems"], ordered_json::array());
  // The report as the client wrote it, keys in its order.
  EXPECT_EQ(reports[0]["report"].dump(), sampleReport().dump());
}

TEST_F(SamplePeersTest, SupportApiRefusesABadSignatureAndNotesAMalformedReport) {
  const CryptoItem& key = CryptoHelper::cryptoItem(460);
  const std::string address = api("/base/support/v2/client/collections");
  const std::string body = CryptoHelper::encrypt(sampleReport().dump(), key.secretKey);
  const std::string signature = CryptoHelper::signature(body, key.keyIdentifier, key.secretKey, address);
  const std::string otherBody = CryptoHelper::encrypt(sampleReport(1).dump(), key.secretKey);
  std::string wrongDigest = signature;
  // Makes sure that the last character really changes: a 0 becomes 1, and anything else becomes 0.
  wrongDigest.back() = wrongDigest.back() == '0' ? '1' : '0';
  struct Case {
    std::string name;
    std::string body;
    std::string signature;
    guint status;
    // Whether the refusal is expected to be encrypted with the report's secret. It is not where
    // the signature names an unknown key or is missing, since the request then gives no known key
    // to answer with.
    bool answerDecrypts;
  };
  // Each row breaks one link: the digest, the body, the secret, the key's name, the header, the
  // address or the encryption. The last row is signed correctly over a body that is no cipher
  // text, so the signature passes and the failure is a 400 instead of a 401.
  const std::vector<Case> cases = {
      {"digest altered", body, wrongDigest, 401, true},
      {"body swapped after signing", otherBody, signature, 401, true},
      {"signed with the other key's secret",
       body, CryptoHelper::signature(body, key.keyIdentifier, CryptoHelper::cryptoItem(459).secretKey, address), 401, true},
      {"unknown key", body, CryptoHelper::signature(body, "zzzzzzzzzzz", key.secretKey, address), 401, false},
      {"no signature", body, "", 400, false},
      {"signature of another path", body,
       CryptoHelper::signature(body, key.keyIdentifier, key.secretKey, api("/base/support/v2/client/other")), 401, true},
      {"body not a cipher text", "not a cipher text",
       CryptoHelper::signature("not a cipher text", key.keyIdentifier, key.secretKey, address), 400, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Headers headers;
    // For the row without a signature the header is left out altogether, not sent empty.
    if (!c.signature.empty()) headers.emplace_back("X-Encrypt", c.signature);
    const Reply reply = client_.send(
        {.method = "POST", .url = address, .headers = headers, .body = c.body, .contentType = kJsonType});
    EXPECT_EQ(reply.status, c.status) << reply.body;
    if (c.answerDecrypts) {
      EXPECT_NE(json::parse(CryptoHelper::decrypt(reply.body, key.secretKey))["status"], 200);
    }
  }
  const json reports = controlGet("/reports");
  // Refused calls are listed too, one entry each, but without a "report" member.
  ASSERT_EQ(reports.size(), cases.size());
  for (const auto& report : reports) {
    EXPECT_EQ(report["accepted"], false);
    EXPECT_FALSE(report.contains("report"));
  }

  // Verified but not as the client must write it: kept, with what is wrong.
  ordered_json outOfOrder = {{"product_id", 460}, {"platform", "macos"}};
  // outOfOrder begins with the first two keys swapped. The other ten are added here in their usual
  // order, so the swap is its only fault.
  const ordered_json report = sampleReport();
  for (const auto& [name, value] : report.items()) {
    if (name != "product_id" && name != "platform") outOfOrder[name] = value;
  }
  ordered_json wrongTypes = sampleReport();
  wrongTypes["user_id"] = "10005";
  wrongTypes["device_hash"] = "ABC";
  // Such reports are still answered with 200, because the signature holds; what is wrong with them
  // shows just in the list.
  ASSERT_EQ(installationReport(outOfOrder.dump()).status, 200u);
  ASSERT_EQ(installationReport(wrongTypes.dump()).status, 200u);
  ASSERT_EQ(installationReport(sampleReport().dump(), 459).status, 200u);
  const json noted = controlGet("/reports");
  // Seven refused calls from the table and three noted reports make ten entries.
  ASSERT_EQ(noted.size(), cases.size() + 3);
  // Counts from the first entry after the refused ones, so problems(0) is noted[7]. The list is
  // turned back into JSON text, which is why quotes inside a message are looked for with a
  // backslash in front.
  const auto problems = [&](std::size_t i) { return noted[cases.size() + i]["problems"].dump(); };
  EXPECT_NE(problems(0).find("out of order"), std::string::npos) << problems(0);
  EXPECT_NE(problems(1).find("\\\"user_id\\\" must be an integer"), std::string::npos) << problems(1);
  // The report names product 460 but was signed with the key of 459.
  EXPECT_NE(problems(2).find("product of the signing key (459)"), std::string::npos) << problems(2);
}

// --- Log store -------------------------------------------------------------------

TEST_F(SamplePeersTest, LogStoreKeepsEveryBodyItReceives) {
  const std::string body =
      R"({"__topic__":"desktop","__source__":"macos","__logs__":[{"session_id":"s","message":"app started, cost: 12ms","level":"info"}]})";
  const Reply stored = shipLog(body);
  EXPECT_EQ(stored.status, 200u) << stored.body;
  // Success is an empty body, so a caller has just the status to go by.
  EXPECT_TRUE(stored.body.empty());

  // Three separate reasons for a 400: another API version, a body that is not JSON, and a log
  // entry whose level is a number.
  EXPECT_EQ(shipLog(body, "?APIVersion=0.5.0").status, 400u);
  EXPECT_EQ(shipLog("not json").status, 400u);
  EXPECT_EQ(shipLog(R"({"__logs__":[{"level":1}]})").status, 400u);
  const Reply otherStore = client_.send({.method = "POST",
                                         .url = url(hosts().logProject, "/logstores/other/track?APIVersion=0.6.0"),
                                         .body = body});
  EXPECT_EQ(otherStore.status, 404u);
  // The path is the right one, but the host is the bare endpoint without a project, so the answer
  // names the project as missing.
  const Reply noProject = client_.send(
      {.method = "POST", .url = url(hosts().logEndpoint, "/logstores/lorvane-log/track?APIVersion=0.6.0"), .body = body});
  EXPECT_EQ(noProject.status, 404u);
  EXPECT_EQ(noProject.bodyJson()["errorCode"], "ProjectNotExist");

  const Reply listed = client_.send({.url = control("/log-records")});
  const ordered_json records = listed.bodyOrderedJson();
  // One accepted call, three answered with 400 and two with 404: refused bodies are recorded too,
  // in the order of arrival.
  ASSERT_EQ(records.size(), 6u) << records.dump(1);
  EXPECT_EQ(records[0]["accepted"], true);
  EXPECT_EQ(records[0]["body"].dump(), ordered_json::parse(body).dump());  // key order kept
  EXPECT_EQ(records[0]["content_type"], "text/plain; charset=utf-8");
  // The third call sent a body that cannot be parsed, so it is kept as text under body_text and
  // not as JSON under body.
  EXPECT_EQ(records[2]["body_text"], "not json");
  for (std::size_t i = 1; i < records.size(); ++i) EXPECT_EQ(records[i]["accepted"], false) << i;
}

// --- Faults ----------------------------------------------------------------------

class SamplePeerFaultsTest : public SamplePeersTest {
 protected:
  // One correct call of each route, as the client makes it.
  Reply call(const std::string& route) {
    // Approves a new state for each call, so a repeated call does not depend on an earlier one.
    if (route == "passport.state") return loginState(approvedState());
    if (route == "passport.user") return userInfo(10005, token_);
    if (route == "client_info.info") return clientInfo(attributionQuery());
    if (route == "support.collections") return installationReport(sampleReport().dump());
    if (route == "log_store.track") return shipLog(R"({"__logs__":[{"message":"m"}]})");
    if (route == "idp.sign_in") {
      const auto& google = hosts().signInProviders[4];
      // Asks for the sign-in page alone; no decision follows, so this call approves nothing.
      return client_.send({.url = url(google.host, google.path + "?state=abc&redirect_uri=http%3A%2F%2F" +
                                                       hosts().webHosts[0] + "%2Fapp%2Flogin%2Freturn")});
    }
    // A misspelt route ends the test with an exception instead of passing unnoticed.
    throw std::logic_error("no call for " + route);
  }

  // Runs before each fault is switched on and leaves one sign-in behind, so a state that a test
  // approves itself is found at index 1 of the list.
  void SetUp() override {
    // The user route needs a token that a fault of the login route must not spoil.
    token_ = loginState(approvedState()).bodyJson()["data"]["api_token"];
  }

  // Belongs to google's sample user 10005, the default of approvedState(), and fits the id used in
  // call().
  std::string token_;
};

TEST_F(SamplePeerFaultsTest, EveryRouteCanAnswer500EmptyOrNotJson) {
  const std::vector<std::string> routes = {"passport.state", "passport.user", "client_info.info",
                                           "support.collections", "log_store.track"};
  for (const auto& route : routes) {
    SCOPED_TRACE(route);
    switchFault(route, "http500");
    const Reply failed = call(route);
    EXPECT_EQ(failed.status, 500u);
    // This holds for support.collections too, so its 500 answer is plain JSON, unlike its
    // encrypted normal answer.
    EXPECT_TRUE(failed.bodyJson()["data"].is_null());

    // Replaces the fault before it on the same route, as the status of 200 shows.
    switchFault(route, "empty");
    const Reply empty = call(route);
    EXPECT_EQ(empty.status, 200u);
    EXPECT_TRUE(empty.body.empty());

    switchFault(route, "not_json");
    const Reply notJson = call(route);
    EXPECT_EQ(notJson.status, 200u);
    EXPECT_FALSE(notJson.body.empty());
    // With false as the third argument the parser does not throw but returns a discarded value for
    // text that is not JSON.
    EXPECT_TRUE(json::parse(notJson.body, nullptr, false).is_discarded());

    // Switches off the fault of this one route. The good answer afterwards shows that the faults
    // left no damage.
    ASSERT_EQ(client_.send({.method = "DELETE", .url = control("/faults?route=" + route)}).status, 200u);
    EXPECT_EQ(call(route).status, 200u);
  }
  // Kept out of the loop because the sign-in page does not offer the fault not_json.
  switchFault("idp.sign_in", "http500");
  EXPECT_EQ(call("idp.sign_in").status, 500u);
}

TEST_F(SamplePeerFaultsTest, EnvelopeFaultsBreakThePayloadTheClientReads) {
  struct Case {
    std::string route;
    std::string fault;
    std::function<void(const json& envelope)> check;
  };
  // The HTTP status is 200 in each row, so the damage lies in the body alone. data_null and
  // data_type spoil the whole payload, whereas field_type keeps the object and changes the type of
  // a field in it. A client has to check both levels.
  const std::vector<Case> cases = {
      {"passport.state", "data_null", [](const json& e) { EXPECT_TRUE(e["data"].is_null()); }},
      {"passport.state", "data_type", [](const json& e) { EXPECT_TRUE(e["data"].is_string()); }},
      {"passport.state", "field_type", [](const json& e) { EXPECT_TRUE(e["data"]["user_id"].is_string()); }},
      {"passport.state", "status_error",
       [](const json& e) {
         // The payload is still complete with its token, so a client that looked at data alone
         // would take this for a success.
         EXPECT_NE(e["status"], 200);
         EXPECT_TRUE(e["data"]["api_token"].is_string());
       }},
      {"passport.user", "data_type", [](const json& e) { EXPECT_TRUE(e["data"].is_string()); }},
      {"passport.user", "field_type", [](const json& e) { EXPECT_TRUE(e["data"]["user_id"].is_string()); }},
      {"client_info.info", "data_null", [](const json& e) { EXPECT_TRUE(e["data"].is_null()); }},
      {"client_info.info", "data_type", [](const json& e) { EXPECT_FALSE(e["data"].is_object()); }},
      {"client_info.info", "field_type", [](const json& e) { EXPECT_FALSE(e["data"]["track_info"].is_string()); }},
      {"client_info.info", "track_info_not_base64",
       [](const json& e) {
         const std::string text = e["data"]["track_info"];
         // One character outside the Base64 alphabet is enough to show that the text cannot be
         // decoded as it stands.
         EXPECT_NE(text.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
                   std::string::npos);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.route + " " + c.fault);
    // A fault stays on when the loop moves to another route. The passport.user rows still work
    // while passport.state is faulty, because they use the token fetched in SetUp.
    switchFault(c.route, c.fault);
    const Reply reply = call(c.route);
    ASSERT_EQ(reply.status, 200u) << reply.body;
    c.check(reply.bodyJson());
  }
}

TEST_F(SamplePeerFaultsTest, AnInstallationAnswerThatDoesNotDecryptStillKeepsTheReport) {
  switchFault("support.collections", "undecryptable");
  const Reply reply = call("support.collections");
  ASSERT_EQ(reply.status, 200u);
  // The HTTP status looks fine, so a client notices this fault only when decryption throws.
  EXPECT_THROW(CryptoHelper::decrypt(reply.body, CryptoHelper::cryptoItem(460).secretKey), std::runtime_error);
  const json reports = controlGet("/reports");
  ASSERT_EQ(reports.size(), 1u);
  // The fault changes just the answer: the report was verified and stored before that.
  EXPECT_EQ(reports[0]["accepted"], true);
}

TEST_F(SamplePeerFaultsTest, TimeoutHoldsTheAnswerPastTheClientsLimit) {
  switchFault("passport.state", "timeout");
  HttpClient impatient(1);  // seconds; the client's own limit is 5
  const std::string state = approvedState();
  // Written out instead of calling loginState(), because that helper sends through client_, which
  // has no timeout.
  const Reply reply = impatient.send({.method = "POST",
                                      .url = api("/base/passport/v2/login/state?product_id=343&language=en"),
                                      .body = json({{"state", state}}).dump(),
                                      .contentType = kJsonType});
  // Status 0 means that the client gave up, not that the service answered with an error.
  EXPECT_EQ(reply.status, 0u);
  EXPECT_FALSE(reply.error.empty());
  // The service still keeps the answer for a client that has already gone.
  EXPECT_EQ(service_->heldBackCount(), 1u);
  // The state was exchanged all the same: only the answer is late.
  EXPECT_EQ(controlGet("/sign-ins")[1]["exchanges"], 1);
}

TEST_F(SamplePeerFaultsTest, AFaultCanLastACountOfAnswersAndResetSwitchesEverythingOff) {
  // The count is used up by answers: two calls fail, and the third works without the fault being
  // switched off.
  ASSERT_EQ(controlPost("/faults?route=client_info.info&fault=http500&times=2").status, 200u);
  // Reading the list does not count as an answer, since two failures still follow.
  EXPECT_EQ(controlGet("/faults")["active"]["client_info.info"]["remaining"], 2);
  EXPECT_EQ(call("client_info.info").status, 500u);
  EXPECT_EQ(call("client_info.info").status, 500u);
  EXPECT_EQ(call("client_info.info").status, 200u);

  // Two faults and a report, along with the sign-in from SetUp, give the reset something to clear.
  switchFault("log_store.track", "http500");
  switchFault("passport.user", "data_null");
  installationReport(sampleReport().dump());
  ASSERT_EQ(controlPost("/reset").status, 200u);
  EXPECT_TRUE(controlGet("/faults")["active"].empty());
  EXPECT_TRUE(controlGet("/reports").empty());
  EXPECT_TRUE(controlGet("/log-records").empty());
  EXPECT_TRUE(controlGet("/sign-ins").empty());
  // Works although http500 was switched on for this route without a count, so the reset ended it.
  EXPECT_EQ(call("log_store.track").status, 200u);
  // Reset forgot the sign-ins, and with them the tokens.
  EXPECT_EQ(userInfo(10005, token_).status, 401u);
}

TEST_F(SamplePeerFaultsTest, ControlRefusesFaultsARouteCannotHave) {
  struct Case {
    std::string query;
    std::string messageHas;
  };
  // A known fault can still be wrong for a route: undecryptable exists for support.collections but
  // not for passport.state. Unknown routes and unknown faults have messages of their own, and
  // times has to be a number of at least 1, so both 0 and x are refused.
  const std::vector<Case> cases = {
      {"route=passport.state&fault=undecryptable", "has no fault 'undecryptable'"},
      {"route=log_store.track&fault=data_type", "has no fault"},
      {"route=idp.sign_in&fault=not_json", "has no fault"},
      {"route=nowhere&fault=http500", "no route 'nowhere'"},
      {"route=passport.state&fault=sometimes", "no fault 'sometimes'"},
      {"route=passport.state", "route and fault are needed"},
      {"route=passport.state&fault=http500&times=0", "times"},
      {"route=passport.state&fault=http500&times=x", "times"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    const Reply reply = controlPost("/faults?" + c.query);
    EXPECT_EQ(reply.status, 400u);
    EXPECT_NE(reply.body.find(c.messageHas), std::string::npos) << reply.body;
  }
  // A refused request must not leave a fault switched on, not even where the route and the fault
  // were right and just the count was wrong.
  EXPECT_TRUE(controlGet("/faults")["active"].empty());
  const json routes = controlGet("/faults")["routes"];
  ASSERT_EQ(routes.size(), 6u);
  // The routes come in a fixed order, and the entry also lists the faults a route can have,
  // including the one special to client-info.
  EXPECT_EQ(routes[2]["route"], "client_info.info");
  EXPECT_NE(routes[2]["faults"].dump().find("track_info_not_base64"), std::string::npos);
}

}  // namespace
}  // namespace lorvane::sample

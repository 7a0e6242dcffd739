// The sample service, run in-process on a free port and asked over real
// HTTP by libsoup's client, the way the client and the integration tests
// ask it.
#include <gtest/gtest.h>
#include <libsoup/soup.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "platform/g_ref_ptr.h"
#include "sample_service/command_line.h"
#include "sample_service/request_log.h"
#include "sample_service/route_table.h"
#include "sample_service/sample_service.h"
#include "sample_service/site_files.h"
#include "support/test_environment.h"

namespace lorvane::sample {
namespace {

using namespace std::chrono_literals;
using json = nlohmann::json;
using Headers = std::vector<std::pair<std::string, std::string>>;

// Runs the sample service inside the test process and checks its answers over real HTTP. The
// fixture starts a fresh service on a free port, builds URLs from its host names, and sends them
// through a small libsoup client that turns the main loop until the Reply is marked done. Requests
// below /__control read or change the service's state: hosts that are down, delays and the record
// of received requests. That state lives as long as the service, so a test must undo a setting
// before it checks the normal behaviour again. The last tests use the command line, the routes and
// the request log directly, without a connection.
struct Reply {
  bool done = false;
  guint status = 0;  // 0: no answer; the error says why
  std::string error;
  std::string body;
  std::map<std::string, std::string> headers;  // names in lower case
  std::chrono::milliseconds elapsed{0};

  // The name must be given in lower case, as the map stores it. A missing header gives an empty
  // text, so it looks the same as an empty one.
  std::string header(const std::string& name) const {
    const auto found = headers.find(name);
    return found == headers.end() ? "" : found->second;
  }
  // Throws json::parse_error when the body is not JSON; one test relies on that to show that an
  // error answer is plain text.
  json bodyJson() const { return json::parse(body); }
};

// What to send; the defaults make a plain GET. Callers use designated initialisers, which must
// follow the order of declaration, so moving a field breaks them.
struct Call {
  std::string method = "GET";
  std::string url;
  Headers headers;
  std::string body;
  bool followRedirects = true;
};

// Sends requests through a real SoupSession on this thread's main loop.
class HttpClient {
 public:
  HttpClient() : session_(adoptGRef(soup_session_new())) {}
  // Cancels calls still under way. Their callbacks may run later, which does no harm because they
  // use their own Pending and not this object.
  ~HttpClient() { soup_session_abort(session_.get()); }

  // Starts a call; the reply fills in when it ends.
  std::shared_ptr<Reply> start(const Call& call, GCancellable* cancellable = nullptr) {
    GRefPtr<SoupMessage> message = adoptGRef(soup_message_new(call.method.c_str(), call.url.c_str()));
    // libsoup returns null for a URL it cannot parse; stopping here gives a clear message instead
    // of a failed call further on.
    if (!message) throw std::runtime_error("bad URL in test: " + call.url);
    // Without this flag libsoup follows the redirect itself, and the test would see the target
    // page instead of the 302.
    if (!call.followRedirects) soup_message_add_flags(message.get(), SOUP_MESSAGE_NO_REDIRECT);
    for (const auto& [name, value] : call.headers) {
      // Replacing means that a name listed twice keeps its last value.
      soup_message_headers_replace(soup_message_get_request_headers(message.get()), name.c_str(), value.c_str());
    }
    // An empty body sends neither content nor a content type; any other body is labelled as JSON,
    // whatever it holds.
    if (!call.body.empty()) {
      GRefPtr<GBytes> body = adoptGRef(g_bytes_new(call.body.data(), call.body.size()));
      soup_message_set_request_body_from_bytes(message.get(), "application/json", body.get());
    }
    // Handed to the asynchronous call as a raw pointer and taken back by finished(). It keeps the
    // message alive because the status and headers are read from it at the end.
    auto* pending = new Pending{std::make_shared<Reply>(), message, g_get_monotonic_time()};
    soup_session_send_and_read_async(session_.get(), message.get(), G_PRIORITY_DEFAULT, cancellable,
                                     &HttpClient::finished, pending);
    // Still valid here: the callback comes from the main loop, not from inside the call that
    // started the request.
    return pending->reply;
  }

  // Runs the main loop until the reply is complete. Running out of time throws, so a half-filled
  // reply is not mistaken for a failed request.
  Reply send(const Call& call) {
    auto reply = start(call);
    if (!test::runLoopUntil([&] { return reply->done; })) throw std::runtime_error("no reply in time: " + call.url);
    return *reply;
  }

  Reply get(const std::string& url, Headers headers = {}) { return send({.url = url, .headers = std::move(headers)}); }
  Reply post(const std::string& url, std::string body = {}) {
    return send({.method = "POST", .url = url, .body = std::move(body)});
  }

 private:
  struct Pending {
    std::shared_ptr<Reply> reply;
    GRefPtr<SoupMessage> message;
    gint64 started;
  };

  // Takes ownership of the Pending first, so it is freed on both paths. An HTTP error such as 404
  // still has bytes and a status; a broken connection has neither, and leaves status at 0 with the
  // reason in error.
  static void finished(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
    Reply& reply = *pending->reply;
    GUniqueOutPtr<GError> error;
    GRefPtr<GBytes> bytes = adoptGRef(soup_session_send_and_read_finish(SOUP_SESSION(source), result, error.outPtr()));
    // Microseconds are cut down to whole milliseconds: 299,900 becomes 299, so rounding cannot
    // make an early answer look late enough.
    reply.elapsed = std::chrono::milliseconds((g_get_monotonic_time() - pending->started) / 1000);
    if (bytes) {
      gsize size = 0;
      const auto* content = static_cast<const char*>(g_bytes_get_data(bytes.get(), &size));
      // GLib may return a null pointer for empty content, which must not reach assign().
      reply.body.assign(content ? content : "", size);
      reply.status = soup_message_get_status(pending->message.get());
      soup_message_headers_foreach(
          soup_message_get_response_headers(pending->message.get()),
          [](const char* name, const char* value, gpointer headers) {
            // HTTP header names ignore case, so they are stored in lower case for the lookup. Of a
            // header sent twice the last value stays.
            std::string lower(name);
            std::transform(lower.begin(), lower.end(), lower.begin(),
                           [](unsigned char c) { return static_cast<char>(g_ascii_tolower(c)); });
            (*static_cast<std::map<std::string, std::string>*>(headers))[lower] = value;
          },
          &reply.headers);
    } else {
      reply.error = error ? error->message : "no answer";
    }
    // Set last, since the waiting loops look at this flag and then read the other fields.
    reply.done = true;
  }

  GRefPtr<SoupSession> session_;
};

// Gives each test its own running service, so modes, delays and records do not carry over. client_
// is declared after service_ and therefore destroyed first, which ends its open calls before the
// service goes away.
class SampleServiceTest : public testing::Test {
 protected:
  // Port 0 lets the system choose a free port, so the tests do not collide with each other or with
  // a service already running.
  SampleServiceTest() : service_(std::make_unique<SampleService>(ServiceOptions{.port = 0})) { service_->start(); }

  std::string url(const std::string& hostName, const std::string& pathAndQuery) const {
    return service_->baseAddress(hostName) + pathAndQuery;
  }
  std::string cdn(const std::string& pathAndQuery) const { return url(service_->hosts().cdn, pathAndQuery); }
  std::string www(const std::string& pathAndQuery) const { return url(service_->hosts().webHosts.front(), pathAndQuery); }
  std::string control(const std::string& pathAndQuery) const { return www("/__control" + pathAndQuery); }

  // Returns the recorded requests, narrowed by a query such as "?host=...". EXPECT is used because
  // ASSERT returns without a value and cannot stand in a function that returns one.
  json recorded(const std::string& filter = "") {
    const Reply reply = client_.get(control("/requests" + filter));
    EXPECT_EQ(reply.status, 200u) << reply.error << reply.body;
    return reply.bodyJson();
  }

  std::unique_ptr<SampleService> service_;
  HttpClient client_;
};

// The port must be read back after the start: 0 was asked for, and the address has to carry the
// real one.
TEST_F(SampleServiceTest, ListensOnTheLoopbackAtTheBoundPort) {
  EXPECT_GT(service_->port(), 0);
  EXPECT_NE(service_->port(), kDefaultPort);
  EXPECT_EQ(service_->baseAddress("cdn.example.localhost"),
            "http://cdn.example.localhost:" + std::to_string(service_->port()));
}

// All hosts share one address and port, so the name alone decides. The same path gives different
// answers: /content/recents.json is 200 on the CDN and 404 on a web host, and /app/recents the
// other way round.
TEST_F(SampleServiceTest, RoutesEachRequestByTheNameInItsHostHeader) {
  const auto& hosts = service_->hosts();
  ASSERT_EQ(hosts.webHosts.size(), 4u);
  struct Case {
    std::string host;
    std::string path;
    guint status;
    std::string contentType;  // prefix
    std::string bodyHas;
  };
  std::vector<Case> cases;
  for (const auto& web : hosts.webHosts) {
    cases.push_back({web, "/app/recents", 200, "text/html", "<title>Recent files"});
    cases.push_back({web, "/content/recents.json", 404, "text/plain", "Not found"});
  }
  // A document path needs an id after the slash, so /app/docs/ alone is 404. An unknown host
  // answers 404 and names itself in the text.
  const std::vector<Case> more = {
      {hosts.cdn, "/content/recents.json", 200, "application/json", "\"items\""},
      {hosts.cdn, "/app/recents", 404, "text/plain", "Not found"},
      {hosts.webHosts[0], "/", 200, "text/html", "Think in maps"},
      {hosts.webHosts[0], "/en/", 200, "text/html", "Think in maps"},
      {hosts.webHosts[0], "/download", 200, "text/html", "<title>Download"},
      {hosts.webHosts[1], "/zh/download", 200, "text/html", "<title>Download"},
      {hosts.webHosts[0], "/app/docs/m7f3a91", 200, "text/html", "Outline"},
      {hosts.webHosts[0], "/app/docs/", 404, "text/plain", ""},
      {hosts.webHosts[0], "/app/maps/m7f3a91", 200, "text/html", "<title>Recent files"},
      {hosts.webHosts[0], "/app/maps/", 404, "text/plain", ""},
      {hosts.webHosts[0], "/app/login/return", 200, "text/html", "<title>Sign in"},
      {hosts.webHosts[0], "/assets/style.css", 200, "text/css", ".menus-list"},
      {hosts.webHosts[0], "/files/Lorvane-1.0.0.dmg", 200, "application/octet-stream", "installer"},
      {hosts.discord, "/invite/lorvane", 200, "text/html", "community"},
      {"nowhere.localhost", "/app/recents", 404, "text/plain", "nowhere.localhost"},
  };
  cases.insert(cases.end(), more.begin(), more.end());

  for (const auto& c : cases) {
    SCOPED_TRACE(c.host + c.path);
    const Reply reply = client_.get(url(c.host, c.path));
    // A wrong status ends the test here, since the checks below would just report the same failure
    // again.
    ASSERT_EQ(reply.status, c.status) << reply.error;
    EXPECT_TRUE(reply.header("content-type").starts_with(c.contentType)) << reply.header("content-type");
    // An empty bodyHas is found in any body, so those cases check status and type alone.
    EXPECT_NE(reply.body.find(c.bodyHas), std::string::npos) << reply.body.substr(0, 200);
  }
}

TEST_F(SampleServiceTest, TheAppFolderRedirectsToTheHomePage) {
  // Redirects are left alone so that the 302 itself can be checked. Its location is a bare path,
  // which keeps the browser on the host and port it used.
  const Reply reply = client_.send({.url = www("/app/"), .followRedirects = false});
  EXPECT_EQ(reply.status, 302u);
  EXPECT_EQ(reply.header("location"), "/app/recents");
}

TEST_F(SampleServiceTest, HomePageFileMenuHasFourEntriesWithPrintLast) {
  // The client's page script finds the print entry as the fourth of exactly
  // four list items under ".menus .menus-list .menuItem.file".
  const std::string page = client_.get(www("/app/recents")).body;
  // Each search starts where the one before ended, which checks the order of the elements. A
  // failed search returns npos, and searching from npos fails again, so a miss is still seen in
  // the check after the third search.
  const auto menus = page.find("class=\"menus\"");
  const auto list = page.find("class=\"menus-list\"", menus);
  const auto file = page.find("class=\"menuItem file\"", list);
  ASSERT_TRUE(menus != std::string::npos && list != std::string::npos && file != std::string::npos);
  const auto fileMenuEnd = page.find("</ul>", file);
  const std::string fileMenu = page.substr(file, fileMenuEnd - file);
  std::vector<std::string> entries;
  // Going on from at + 1 is what moves the loop forward; starting at the same position would find
  // the same item for ever.
  for (auto at = fileMenu.find("<li"); at != std::string::npos; at = fileMenu.find("<li", at + 1)) {
    entries.push_back(fileMenu.substr(at, fileMenu.find("</li>", at) - at));
  }
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_NE(entries[3].find("data-command=\"print\""), std::string::npos);
}

TEST_F(SampleServiceTest, SiteConfigNamesTheOtherHostsOnThePortThePageCameFrom) {
  const std::string port = std::to_string(service_->port());
  const auto& hosts = service_->hosts();
  // Asked through the last web host, not the first, so an answer with a fixed host name would be
  // noticed.
  const Reply reply = client_.get(url(hosts.webHosts[3], "/app/site-config.js"));
  ASSERT_EQ(reply.status, 200u);
  EXPECT_TRUE(reply.header("content-type").starts_with("application/javascript"));
  // The answer is a script, not JSON. What lies between its first opening and last closing brace
  // is cut out and parsed as one object.
  const auto start = reply.body.find('{');
  const auto end = reply.body.rfind('}');
  const json site = json::parse(reply.body.substr(start, end - start + 1));
  EXPECT_EQ(site["web"], "http://" + hosts.webHosts[3] + ":" + port);
  EXPECT_EQ(site["cdn"], "http://" + hosts.cdn + ":" + port);
  ASSERT_EQ(site["signIn"].size(), hosts.signInProviders.size());
  EXPECT_EQ(site["signIn"][4]["url"], "http://" + hosts.signInProviders[4].host + ":" + port + "/o/oauth2/auth");
}

// The pages come from another host than the CDN, so a browser lets them read the content just when
// the answer names their origin. The query after a path, such as ?v=1.0.0, does not keep the file
// from being found.
TEST_F(SampleServiceTest, CdnServesContentWithItsTypeReadableFromTheWebHosts) {
  const std::string origin = "http://" + service_->hosts().webHosts[0] + ":" + std::to_string(service_->port());
  struct Case {
    std::string path;
    std::string contentType;
  };
  const std::vector<Case> cases = {
      {"/content/recents.json", "application/json; charset=utf-8"},
      {"/content/templates.json", "application/json; charset=utf-8"},
      {"/content/tips.json", "application/json; charset=utf-8"},
      {"/content/announcement.json", "application/json; charset=utf-8"},
      {"/content/release-notes.txt?v=1.0.0", "text/plain; charset=utf-8"},
      {"/content/maps/m7f3a91.json", "application/json; charset=utf-8"},
      {"/static/js/ajaxhook.ade23bc2.js?v=3.0.3", "application/javascript"},
      {"/static/js/maps.5e1c07aa.js", "application/javascript"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const Reply reply = client_.get(cdn(c.path), {{"Origin", origin}});
    ASSERT_EQ(reply.status, 200u) << reply.error;
    EXPECT_EQ(reply.header("content-type"), c.contentType);
    EXPECT_EQ(reply.header("access-control-allow-origin"), origin);
    // Content is the client's to keep; the application's code, named by its
    // content, is kept for a year.
    EXPECT_EQ(reply.header("cache-control"),
              c.path.starts_with("/static/") ? "public, max-age=31536000, immutable" : "no-store");
    EXPECT_FALSE(reply.body.empty());
    if (c.contentType.starts_with("application/json")) {
      EXPECT_NO_THROW(reply.bodyJson());
    }
  }
}

// A browser sends this OPTIONS request by itself before a cross-origin GET that carries an
// authorization header, and goes on if the answer allows that header. The 204 has no body.
TEST_F(SampleServiceTest, CdnAnswersPreflightForTheHeadersAsked) {
  const Reply reply = client_.send({.method = "OPTIONS",
                                    .url = cdn("/content/recents.json"),
                                    .headers = {{"Origin", "http://www.example.localhost"},
                                                {"Access-Control-Request-Method", "GET"},
                                                {"Access-Control-Request-Headers", "authorization"}}});
  EXPECT_EQ(reply.status, 204u);
  EXPECT_EQ(reply.header("access-control-allow-origin"), "http://www.example.localhost");
  EXPECT_EQ(reply.header("access-control-allow-headers"), "authorization");
  EXPECT_NE(reply.header("access-control-allow-methods").find("GET"), std::string::npos);
}

// Tries to climb out with encoded dots and slashes, and asks for a hidden file and for a bare
// folder. Any status from 400 up will do, as the cases may be refused for different reasons.
TEST_F(SampleServiceTest, FilesOutsideTheSiteFolderAreNeverServed) {
  for (const std::string path : {"/assets/%2e%2e/%2e%2e/%2e%2e/CMakeLists.txt", "/assets/..%2f..%2fsample_service.h",
                                 "/assets/.hidden", "/assets/"}) {
    SCOPED_TRACE(path);
    const Reply reply = client_.get(www(path));
    EXPECT_GE(reply.status, 400u);
    EXPECT_EQ(reply.body.find("cmake_minimum_required"), std::string::npos);
  }
  struct Case {
    const char* path;
    bool safe;
  };
  // Refused are empty paths, a leading or doubled slash, segments that are or begin with a dot,
  // and percent signs or spaces. A percent sign is refused as it stands, without being decoded.
  for (const auto& c : std::vector<Case>{{"www/app/recents.html", true},
                                         {"cdn/content/tips.json", true},
                                         {"", false},
                                         {"../CMakeLists.txt", false},
                                         {"www/../../x", false},
                                         {"www/./x", false},
                                         {"/etc/passwd", false},
                                         {"www//x", false},
                                         {"www/.git", false},
                                         {"www/a%2e%2e", false},
                                         {"www/a b", false}}) {
    EXPECT_EQ(SiteFiles::isSafeRelativePath(c.path), c.safe) << c.path;
  }
}

TEST_F(SampleServiceTest, RecordsWhatItReceivedUntilReset) {
  // The web host does not accept POST for a page, but the request is written down before or
  // regardless of that answer.
  const Reply sent = client_.send({.method = "POST",
                                   .url = url(service_->hosts().webHosts[1], "/app/recents?lang=en&q=a+b"),
                                   .headers = {{"Authorization", "token,42"}},
                                   .body = R"({"hello":"world"})"});
  ASSERT_EQ(sent.status, 405u);  // pages are read-only; the request is recorded anyway
  client_.get(cdn("/content/tips.json"));

  const json all = recorded();
  ASSERT_EQ(all.size(), 2u) << all.dump(1);  // control requests are not recorded
  const json& first = all[0];
  EXPECT_EQ(first["method"], "POST");
  EXPECT_EQ(first["host"], service_->hosts().webHosts[1] + ":" + std::to_string(service_->port()));
  EXPECT_EQ(first["path"], "/app/recents");
  EXPECT_EQ(first["query"], "lang=en&q=a+b");
  // The query is kept as sent, while the parameters are decoded: "q=a+b" becomes "a b".
  EXPECT_EQ(first["params"], json({{"lang", "en"}, {"q", "a b"}}));
  EXPECT_EQ(first["headers"]["authorization"], "token,42");
  EXPECT_EQ(first["headers"]["content-type"], "application/json");
  EXPECT_EQ(first["body"], R"({"hello":"world"})");
  EXPECT_EQ(all[1]["path"], "/content/tips.json");

  // The filter takes the bare name although the recorded host also carries the port.
  const json onlyCdn = recorded("?host=" + service_->hosts().cdn);
  ASSERT_EQ(onlyCdn.size(), 1u);
  EXPECT_EQ(onlyCdn[0]["path"], "/content/tips.json");
  EXPECT_EQ(recorded("?path=/content/").size(), 1u);

  EXPECT_EQ(client_.send({.method = "DELETE", .url = control("/requests")}).status, 200u);
  EXPECT_TRUE(recorded().empty());
  // Puts a new entry in the record, so that the reset after it has something to clear.
  client_.get(cdn("/content/tips.json"));
  EXPECT_EQ(client_.post(control("/reset")).status, 200u);
  EXPECT_TRUE(recorded().empty());
}

// In this mode the client gets no HTTP answer at all, so status stays 0 and error is filled,
// unlike the 503 of the error mode.
TEST_F(SampleServiceTest, CdnDownFailsLikeANetworkFailureAndComesBack) {
  ASSERT_EQ(client_.post(control("/cdn?mode=down")).status, 200u);
  const Reply down = client_.get(cdn("/content/recents.json"));
  EXPECT_EQ(down.status, 0u);
  EXPECT_FALSE(down.error.empty());
  // Only the CDN is down; the request still counts as received.
  EXPECT_EQ(client_.get(www("/app/recents")).status, 200u);
  EXPECT_EQ(recorded("?host=" + service_->hosts().cdn).size(), 1u);
  EXPECT_EQ(client_.get(control("/cdn")).bodyJson()["mode"], "down");

  // The mode is sent in a JSON body this time and in the query above; the control path accepts
  // both.
  ASSERT_EQ(client_.post(control("/cdn"), R"({"mode":"up"})").status, 200u);
  EXPECT_EQ(client_.get(cdn("/content/recents.json")).status, 200u);
}

// The 503 still carries the origin header. Without it a browser would hide the answer from the
// page, which could not tell it from a failed connection.
TEST_F(SampleServiceTest, CdnErrorAnswers503ThatThePageCanRead) {
  ASSERT_EQ(client_.post(control("/cdn?mode=error")).status, 200u);
  const Reply reply = client_.get(cdn("/content/recents.json"), {{"Origin", "http://www.example.localhost"}});
  EXPECT_EQ(reply.status, 503u);
  EXPECT_TRUE(reply.header("content-type").starts_with("text/plain"));
  EXPECT_THROW(reply.bodyJson(), json::parse_error);
  EXPECT_EQ(reply.header("access-control-allow-origin"), "http://www.example.localhost");

  // A reset brings every host back.
  client_.post(control("/reset"));
  EXPECT_EQ(client_.get(cdn("/content/recents.json")).status, 200u);
}

TEST_F(SampleServiceTest, AnyHostCanBeSwitchedOffByName) {
  const std::string web = service_->hosts().webHosts[2];
  // The port in the name is not the one this service listens on. It is dropped, as the state below
  // lists the host under its bare name.
  ASSERT_EQ(client_.post(control("/hosts?name=" + web + ":47800&mode=down")).status, 200u);
  EXPECT_EQ(client_.get(url(web, "/app/recents")).status, 0u);
  EXPECT_EQ(client_.get(url(service_->hosts().webHosts[0], "/app/recents")).status, 200u);
  // The control path answers on a host that is down.
  EXPECT_EQ(client_.get(url(web, "/__control/state")).bodyJson()["hosts"][web], "down");
}

TEST_F(SampleServiceTest, DelayedPathAnswersLateWhileOthersAnswerAtOnce) {
  ASSERT_EQ(client_.post(control("/delays?path=/content/tips.json&ms=400")).status, 200u);
  // Started without waiting, so that the second request is sent while this one is held back.
  auto slow = client_.start({.url = cdn("/content/tips.json")});
  const Reply fast = client_.get(cdn("/content/templates.json"));
  EXPECT_EQ(fast.status, 200u);
  // Shows that the held answer did not block the other one: it is still open when the fast reply
  // is complete.
  EXPECT_FALSE(slow->done);
  ASSERT_TRUE(test::runLoopUntil([&] { return slow->done; }));
  EXPECT_EQ(slow->status, 200u);
  EXPECT_GE(slow->elapsed, 400ms);
  EXPECT_EQ(slow->bodyJson()["tip"].get<std::string>().substr(0, 5), "Press");

  // A delay for one host leaves the same path elsewhere alone; ms=0 removes it.
  client_.send({.method = "DELETE", .url = control("/delays")});
  // The raw string stops right after the quote that opens the host value; the host name follows,
  // and the last piece closes the quote and the object.
  client_.post(control("/delays"), R"({"path":"/app/recents","ms":300,"host":")" + service_->hosts().webHosts[1] + "\"}");
  EXPECT_LT(client_.get(www("/app/recents")).elapsed, 300ms);
  EXPECT_GE(client_.get(url(service_->hosts().webHosts[1], "/app/recents")).elapsed, 300ms);
  client_.post(control("/delays"), R"({"path":"/app/recents","ms":0,"host":")" + service_->hosts().webHosts[1] + "\"}");
  EXPECT_TRUE(client_.get(control("/delays")).bodyJson().empty());
}

// The delay comes from the request itself, without a control call. Text, a negative number, a
// fraction and a number out of range are answered with 400, not quietly treated as no delay.
TEST_F(SampleServiceTest, CdnContentIsDelayedByItsDelayParameter) {
  const Reply late = client_.get(cdn("/content/slow.json?delay=250"));
  EXPECT_EQ(late.status, 200u);
  EXPECT_GE(late.elapsed, 250ms);
  EXPECT_EQ(late.bodyJson()["message"], "This answer took its time.");
  for (const std::string bad : {"abc", "-5", "1.5", "999999999"}) {
    EXPECT_EQ(client_.get(cdn("/content/slow.json?delay=" + bad)).status, 400u) << bad;
  }
}

TEST_F(SampleServiceTest, AClientThatGivesUpDuringADelayLeavesNothingBehind) {
  GRefPtr<GCancellable> cancellable = adoptGRef(g_cancellable_new());
  auto reply = client_.start({.url = cdn("/content/slow.json?delay=300")}, cancellable.get());
  // Cancelling makes sense just when the service already holds the answer back; earlier, the
  // request might not have arrived at all.
  ASSERT_TRUE(test::runLoopUntil([&] { return service_->heldBackCount() == 1; }));
  g_cancellable_cancel(cancellable.get());
  ASSERT_TRUE(test::runLoopUntil([&] { return reply->done; }));
  EXPECT_EQ(reply->status, 0u);
  // When the answer falls due it goes to a closed connection: dropped without
  // harm, and the service still answers.
  ASSERT_TRUE(test::runLoopUntil([&] { return service_->heldBackCount() == 0; }, 2000ms));
  EXPECT_EQ(client_.get(cdn("/content/tips.json")).status, 200u);
}

// Destroys the service while it still owes an answer. The client must see the connection end,
// without a status.
TEST_F(SampleServiceTest, StoppingWithAnAnswerHeldBackEndsTheExchange) {
  auto reply = client_.start({.url = cdn("/content/slow.json?delay=5000")});
  ASSERT_TRUE(test::runLoopUntil([&] { return service_->heldBackCount() == 1; }));
  service_.reset();
  // The limit of 3 seconds is shorter than the 5-second delay, so a reply in time must come from
  // the stop and not from the delay running out.
  ASSERT_TRUE(test::runLoopUntil([&] { return reply->done; }, 3000ms));
  EXPECT_EQ(reply->status, 0u);
}

// A known path with a method it does not take gives 405, bad or missing values give 400, and an
// unknown path gives 404. A delay needs a path with a leading slash and a whole number of
// milliseconds; 120001 is already too many.
TEST_F(SampleServiceTest, ControlPathRejectsWhatItDoesNotUnderstand) {
  struct Case {
    std::string method;
    std::string path;
    guint status;
  };
  const std::vector<Case> cases = {
      {"POST", "/cdn?mode=sideways", 400},
      {"POST", "/cdn", 400},
      {"PUT", "/cdn?mode=down", 405},
      {"POST", "/hosts?mode=down", 400},
      {"POST", "/delays?path=content&ms=5", 400},
      {"POST", "/delays?path=/x&ms=-1", 400},
      {"POST", "/delays?path=/x&ms=abc", 400},
      {"POST", "/delays?path=/x&ms=120001", 400},
      {"POST", "/delays?path=/x", 400},
      {"GET", "/reset", 405},
      {"POST", "/requests", 405},
      {"GET", "/nothing-here", 404},
      {"GET", "", 200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method + " " + c.path);
    EXPECT_EQ(client_.send({.method = c.method, .url = control(c.path)}).status, c.status);
  }
  // Nothing was changed by the rejected calls.
  const json state = client_.get(control("/state")).bodyJson();
  EXPECT_TRUE(state["hosts"].empty());
  EXPECT_TRUE(state["delays"].empty());
}

TEST(SampleServiceStartTest, ReportsAPortInUseAndAMissingSiteFolder) {
  SampleService first(ServiceOptions{.port = 0});
  first.start();
  // The port can be read from the first service because it has started; before that it would not
  // be known. Building the second one does not bind yet, so the error comes from start() inside
  // the try.
  SampleService second(ServiceOptions{.port = first.port()});
  try {
    second.start();
    FAIL() << "a second service listened on the same port";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("Cannot listen on 127.0.0.1:" + std::to_string(first.port())),
              std::string::npos);
  }
  SampleService noSite(ServiceOptions{.port = 0, .siteDir = test::testRoot() + "/no-such-folder"});
  EXPECT_THROW(noSite.start(), std::runtime_error);
}

// A value may follow its option as the next word or after an equals sign. Ports run from 0 to
// 65535, so 65536 is refused, as are trailing letters (12ab), empty values, unknown options and a
// bare word.
TEST(SampleServiceCommandLineTest, ReadsPortSiteFolderAndQuiet) {
  const CommandLine defaults = parseCommandLine({});
  EXPECT_EQ(defaults.options.port, kDefaultPort);
  EXPECT_TRUE(defaults.options.logRequests);
  EXPECT_TRUE(defaults.options.siteDir.empty());

  const CommandLine given = parseCommandLine({"--port", "0", "--site-dir=/srv/site", "--quiet"});
  EXPECT_EQ(given.options.port, 0);
  EXPECT_EQ(given.options.siteDir, "/srv/site");
  EXPECT_FALSE(given.options.logRequests);
  EXPECT_EQ(parseCommandLine({"--port=65535"}).options.port, 65535);
  EXPECT_TRUE(parseCommandLine({"--help"}).showHelp);

  for (const auto& bad : std::vector<std::vector<std::string>>{
           {"--port"}, {"--port", "65536"}, {"--port", "12ab"}, {"--port="}, {"--site-dir="}, {"--verbose"}, {"47800"}}) {
    EXPECT_THROW(parseCommandLine(bad), std::runtime_error) << bad.front();
  }
}

TEST(SampleServiceRoutesTest, LongestPrefixWinsAndAHostRegistersOnce) {
  // Makes a handler that answers with a fixed text, so the body shows which route was chosen. The
  // text is captured by value because the handler outlives this call.
  const auto answer = [](std::string text) { return [text](const Request&) { return Response::text(200, text); }; };
  auto routes = std::make_shared<HostRoutes>();
  // "/a/b/c" begins with both "/a" and "/a/b", and the longer prefix wins; for "/a/b" itself the
  // exact route goes before the equal prefix. Prefixes are compared as plain text, so "/abc" goes
  // to "/ab". The order of registration does not matter.
  routes->prefix("/a", answer("a")).prefix("/a/b", answer("a/b")).prefix("/ab", answer("ab")).exact("/a/b", answer("exact"));
  const auto bodyFor = [&](std::string path) {
    Request request;
    request.path = std::move(path);
    return routes->dispatch(request).body;
  };
  EXPECT_EQ(bodyFor("/a/b/c"), "a/b");
  EXPECT_EQ(bodyFor("/a/b"), "exact");
  EXPECT_EQ(bodyFor("/abc"), "ab");
  EXPECT_EQ(bodyFor("/a/c"), "a");
  EXPECT_NE(bodyFor("/b").find("Not found"), std::string::npos);

  RouteTable table;
  table.addHost("cdn.example.localhost", routes);
  // A second registration is refused even with the very same routes.
  EXPECT_THROW(table.addHost("cdn.example.localhost", routes), std::logic_error);
  EXPECT_EQ(table.find("cdn.example.localhost"), routes.get());
  EXPECT_EQ(table.find("other.localhost"), nullptr);
}

// With room for two, four recorded requests leave "/three" and "/binary", oldest first. One
// Request object is changed and reused between the calls, so the log must hold copies.
TEST(SampleServiceRequestLogTest, KeepsTheNewestAndCarriesBinaryBodiesAsBase64) {
  RequestLog log(2);
  Request request;
  request.method = "POST";
  request.hostHeader = "log.example.localhost:47800";
  for (const std::string path : {"/one", "/two", "/three"}) {
    request.path = path;
    log.record(request);
  }
  request.path = "/binary";
  // The length is given because the zero byte would otherwise end the text after one character.
  // The byte 0xff cannot occur in UTF-8, so the body cannot be a JSON text; its bytes ff 00 01
  // become "/wAB" in base64.
  request.body = std::string("\xff\x00\x01", 3);
  log.record(request);
  const json records = log.toJson();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0]["path"], "/three");
  EXPECT_TRUE(records[1]["body"].is_null());
  EXPECT_EQ(records[1]["body_base64"], "/wAB");
  // The host filter matches with or without the port, but the name must be complete:
  // "example.localhost" does not find "log.example.localhost".
  EXPECT_EQ(log.toJson("log.example.localhost").size(), 2u);
  EXPECT_EQ(log.toJson("log.example.localhost:47800").size(), 2u);
  EXPECT_TRUE(log.toJson("example.localhost").empty());
}

}  // namespace
}  // namespace lorvane::sample

// The service's peers failing in the ways a network and a broken server
// fail: an answer that never comes, a connection closed in the middle of the
// answer, bodies of garbage, of tens of megabytes, of JSON nested a hundred
// thousand deep. Each call of the account client and the attribution query
// ends within its time limit with a value or its own error, never a crash
// or a hang, and a failed attribution query writes nothing.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <string>
#include <vector>

#include "account_test_support.h"
#include "helpers/event_tracking_helper.h"
#include "models/http_response_model.h"
#include "services/passport.h"
#include "support/manual_clock.h"

namespace lorvane {
namespace {

using namespace std::chrono_literals;

// A peer that reads each request and answers with the head of a response
// whose body is announced in full, then closes the connection.
class ClosingPeer {
 public:
  ClosingPeer() {
    service_ = adoptGRef(g_threaded_socket_service_new(4));
    GUniqueOutPtr<GError> error;
    GRefPtr<GInetAddress> loopback = adoptGRef(g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4));
    GRefPtr<GSocketAddress> address = adoptGRef(g_inet_socket_address_new(loopback.get(), 0));
    GSocketAddress* boundAddress = nullptr;
    if (!g_socket_listener_add_address(G_SOCKET_LISTENER(service_.get()), address.get(), G_SOCKET_TYPE_STREAM,
                                       G_SOCKET_PROTOCOL_TCP, nullptr, &boundAddress, error.outPtr())) {
      throw std::runtime_error(std::string("ClosingPeer cannot listen: ") + error->message);
    }
    GRefPtr<GSocketAddress> bound = adoptGRef(boundAddress);
    port_ = g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(bound.get()));
    g_signal_connect(service_.get(), "run", G_CALLBACK(&ClosingPeer::onConnection), nullptr);
    g_socket_service_start(service_.get());
  }
  ~ClosingPeer() { g_socket_service_stop(service_.get()); }

  std::string proxyUrl() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  // On a thread of the service's own: the client waits on the main loop.
  static gboolean onConnection(GThreadedSocketService*, GSocketConnection* connection, GObject*, gpointer) {
    GInputStream* in = g_io_stream_get_input_stream(G_IO_STREAM(connection));
    std::string request;
    char buffer[4096];
    // The head, then whatever body it announces.
    while (request.find("\r\n\r\n") == std::string::npos) {
      const gssize n = g_input_stream_read(in, buffer, sizeof buffer, nullptr, nullptr);
      if (n <= 0) return TRUE;
      request.append(buffer, static_cast<std::size_t>(n));
    }
    const std::string head = request.substr(0, request.find("\r\n\r\n") + 4);
    std::size_t length = 0;
    GUniquePtr<char> lower(g_ascii_strdown(head.c_str(), -1));
    const std::string lowerHead = lower.get();
    if (const auto field = lowerHead.find("content-length:"); field != std::string::npos) {
      length = std::stoul(lowerHead.substr(field + 15));
    }
    while (request.size() < head.size() + length) {
      const gssize n = g_input_stream_read(in, buffer, sizeof buffer, nullptr, nullptr);
      if (n <= 0) return TRUE;
      request.append(buffer, static_cast<std::size_t>(n));
    }
    const std::string cut =
        "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 100000\r\n\r\n"
        R"({"status":0,"data":{"user_id":42,"nickname":"Ann)";
    g_output_stream_write_all(g_io_stream_get_output_stream(G_IO_STREAM(connection)), cut.data(), cut.size(),
                              nullptr, nullptr, nullptr);
    g_io_stream_close(G_IO_STREAM(connection), nullptr, nullptr);
    return TRUE;
  }

  GRefPtr<GSocketService> service_;
  guint16 port_ = 0;
};

struct Fault {
  std::string name;
  test::CannedAnswer answer;
  bool closeMidAnswer = false;
};

std::vector<Fault> faults() {
  test::CannedAnswer never;
  never.never = true;
  std::mt19937 random(7);
  std::string garbage(1 << 20, '\0');
  for (char& c : garbage) c = static_cast<char>(random());
  const std::string user = R"({"user_id":42,"api_token":"t,42,x","nickname":")";
  const std::size_t depth = 100000;
  return {
      {"no answer", never},
      {"closed mid-answer", {}, true},
      {"HTTP 500 with a page", test::FakePeer::json("<html>" + std::string(100000, 'e') + "</html>", 500)},
      {"garbage bytes", test::FakePeer::json(garbage)},
      {"40 MB user record", test::FakePeer::json(R"({"status":0,"data":)" + user + std::string(40 << 20, 'n') + "\"}}")},
      {"data nested 100000 deep",
       test::FakePeer::json(R"({"status":0,"data":)" + std::string(depth, '[') + std::string(depth, ']') + "}")},
      {"user field nested 100000 deep",
       test::FakePeer::json(R"({"status":0,"data":{"user_id":42,"vip":)" + std::string(depth, '[') +
                            std::string(depth, ']') + "}}")},
  };
}

class ServiceFaultDrillTest : public test::PeerFixture {
 protected:
  void SetUp() override {
    PeerFixture::SetUp();
    PassportService::resetForTesting();
    EventTrackingHelper::resetForTesting();
  }

  // Routes the calls to the fault: a canned answer, or the closing peer.
  void serve(const Fault& fault, const std::string& path) {
    if (fault.closeMidAnswer) {
      HttpClient::setProxyForTesting(closing.proxyUrl());
    } else {
      HttpClient::setProxyForTesting(peer.proxyUrl());
      peer.answer(path, fault.answer);
    }
  }

  // Runs the call to its end; false when it did not end in time. A value or
  // one of the account client's own errors is an end; anything else fails.
  // An answer the peer holds back ends at the client's limit, on the clock.
  template <typename T>
  bool endsInTime(Task<T>& call, std::chrono::milliseconds limit = 8s) {
    const auto started = std::chrono::steady_clock::now();
    if (!waitOutHeldAnswer([&] { return call.done(); }, limit)) return false;
    try {
      (void)call.result();
    } catch (const HttpError&) {
    } catch (const HttpBodyError&) {
    } catch (const JsonTypeError&) {
    }
    RecordProperty("took_ms", static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                    std::chrono::steady_clock::now() - started)
                                                    .count()));
    return true;
  }

  // Waits for `done`; once the peer holds the request back, moves the clock
  // past the client's limit on it.
  bool waitOutHeldAnswer(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const std::size_t heldBefore = peer.held();
    if (!test::runLoopUntil([&] { return done() || peer.held() > heldBefore; }, limit)) return false;
    if (!done()) clock.advance(HttpRequest().timeout);
    return test::runLoopUntil(done, limit);
  }

  test::ManualClock clock;  // the client's limit on a request
  ClosingPeer closing;
};

TEST_F(ServiceFaultDrillTest, AccountCallsEndWithAValueOrTheirOwnErrorWhateverThePeerDoes) {
  for (const Fault& fault : faults()) {
    SCOPED_TRACE(fault.name);
    serve(fault, PassportService::kLoginStatePath);
    Task<std::optional<UserBasicModel>> login = PassportService::getUserInfoByThirdPartyLoginState("s");
    EXPECT_TRUE(endsInTime(login));

    serve(fault, std::string(PassportService::kUserPathPrefix) + "42");
    UserBasicModel user;
    user.userId = 42;
    user.apiToken = "t,42,x";
    Task<std::optional<UserBusinessModel>> record = PassportService::getUserInfoByApiToken(user);
    EXPECT_TRUE(endsInTime(record));
  }
}

TEST_F(ServiceFaultDrillTest, AttributionEndsWhateverThePeerDoesAndAFailedOneWritesNothing) {
  const std::string ini = "[Main]\nAppType = team\n";
  for (const Fault& fault : faults()) {
    SCOPED_TRACE(fault.name);
    initWith(ini);
    EventTrackingHelper::resetForTesting();
    serve(fault, EventTrackingHelper::kClientInfoPath);
    Task<void> attribution = EventTrackingHelper::attribution();
    ASSERT_TRUE(waitOutHeldAnswer([&] { return attribution.done(); }, 8s));
    EXPECT_NO_THROW(attribution.result());
    settle();
    // Only an answer that parses as an envelope may write the attribution record.
    if (fault.name == "no answer" || fault.name == "closed mid-answer" || fault.name == "garbage bytes" ||
        fault.name == "HTTP 500 with a page") {
      EXPECT_EQ(test::readFile(configPath()), ini);
    }
  }
}

}  // namespace
}  // namespace lorvane

// A tiny HTTP peer for the client's tests: a SoupServer on a free loopback
// port that records each request and answers from a table by path. The
// client reaches it either directly (baseUrl) or, for the client's own host
// names, through HttpClient's proxy seam (proxyUrl): the Host header then
// names the host the client meant.
#pragma once

#include <libsoup/soup.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/g_ref_ptr.h"
#include "sample_service/http_server.h"

namespace lorvane::test {

// Runs a libsoup server inside the test process, keeps a copy of each request and replies from a
// map keyed by path. A test sets replies with answer(), points its client at baseUrl() or
// proxyUrl(), and then reads requests or requestsTo(). A request is recorded before its reply is
// looked up, so a path without an entry is still seen by the test, and the client gets 404. The
// handler runs on the GLib main context, so that context has to keep running while a client waits;
// nothing here is locked.
struct RecordedRequest {
  std::string method;
  std::string host;   // the Host header
  std::string path;
  std::string query;  // as sent, still encoded; "" when none
  // A repeated header keeps its last value here, while headerOrder gets one entry for each time it
  // was sent.
  std::map<std::string, std::string> headers;  // names in lower case
  std::vector<std::string> headerOrder;        // lower-case names as sent
  std::string body;

  // Takes the name in lower case. An absent header and an empty one both give ""; hasHeader tells
  // them apart.
  std::string header(const std::string& name) const {
    const auto found = headers.find(name);
    return found == headers.end() ? std::string() : found->second;
  }
  bool hasHeader(const std::string& name) const { return headers.count(name) != 0; }
};

struct CannedAnswer {
  unsigned status = 200;
  std::string reason;  // "" takes the standard phrase
  std::string contentType = "application/json; charset=utf-8";
  std::string body;
  // Held forever: the client has to give up by itself.
  bool never = false;
};

class FakePeer {
 public:
  FakePeer() {
    server_ = adoptGRef(static_cast<SoupServer*>(g_object_new(SOUP_TYPE_SERVER, nullptr)));
    // The null path makes this the handler for every path. The server keeps the bare this pointer,
    // which is why the class can be neither copied nor moved.
    soup_server_add_handler(server_.get(), nullptr, &FakePeer::onRequest, this, nullptr);
    GUniqueOutPtr<GError> error;
    GRefPtr<GInetAddress> loopback = adoptGRef(g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4));
    // Port 0 lets the system pick a free port, so the number can be read only after listening has
    // succeeded.
    GRefPtr<GSocketAddress> address = adoptGRef(g_inet_socket_address_new(loopback.get(), 0));
    if (!soup_server_listen(server_.get(), address.get(), static_cast<SoupServerListenOptions>(0), error.outPtr())) {
      throw std::runtime_error(std::string("FakePeer cannot listen: ") + error->message);
    }
    port_ = sample::listeningPort(server_.get());
  }
  ~FakePeer() {
    for (SoupServerMessage* held : held_) soup_server_message_unpause(held);
    soup_server_disconnect(server_.get());
  }
  FakePeer(const FakePeer&) = delete;
  FakePeer& operator=(const FakePeer&) = delete;

  std::string baseUrl() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::string proxyUrl() const { return baseUrl(); }

  // A second call for the same path replaces the first answer. The path is matched without its
  // query.
  void answer(const std::string& path, CannedAnswer canned) { answers_[path] = std::move(canned); }
  static CannedAnswer json(const std::string& body, unsigned status = 200) {
    CannedAnswer canned;
    canned.status = status;
    canned.body = body;
    return canned;
  }

  std::vector<RecordedRequest> requests;
  // Requests whose answer is held back for ever, so far.
  std::size_t held() const { return held_.size(); }

  // Returns copies in order of arrival. The match is exact: "/a" does not find "/a/b".
  std::vector<RecordedRequest> requestsTo(const std::string& path) const {
    std::vector<RecordedRequest> found;
    std::copy_if(requests.begin(), requests.end(), std::back_inserter(found),
                 [&](const RecordedRequest& r) { return r.path == path; });
    return found;
  }

 private:
  static std::string lower(std::string text) {
    // The unsigned char parameter matters: std::tolower is undefined for negative char values.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
  }

  static void onRequest(SoupServer*, SoupServerMessage* message, const char* path, GHashTable*, gpointer data) {
    auto* self = static_cast<FakePeer*>(data);
    RecordedRequest request;
    request.method = soup_server_message_get_method(message);
    request.path = path;
    GUri* uri = soup_server_message_get_uri(message);
    // The query is null when the address has none, and a std::string must not be built from null.
    request.query = g_uri_get_query(uri) ? g_uri_get_query(uri) : "";
    SoupMessageHeadersIter iter;
    soup_message_headers_iter_init(&iter, soup_server_message_get_request_headers(message));
    const char* name = nullptr;
    const char* value = nullptr;
    while (soup_message_headers_iter_next(&iter, &name, &value)) {
      request.headers[lower(name)] = value;
      request.headerOrder.push_back(lower(name));
    }
    request.host = request.header("host");
    SoupMessageBody* body = soup_server_message_get_request_body(message);
    GRefPtr<GBytes> bytes = adoptGRef(soup_message_body_flatten(body));
    gsize size = 0;
    const auto* chars = static_cast<const char*>(g_bytes_get_data(bytes.get(), &size));
    // Empty bytes may come with a null pointer; the length keeps zero bytes inside a body.
    request.body.assign(chars ? chars : "", size);
    self->requests.push_back(request);

    const auto found = self->answers_.find(request.path);
    if (found == self->answers_.end()) {
      soup_server_message_set_status(message, 404, nullptr);
      return;
    }
    const CannedAnswer& canned = found->second;
    if (canned.never) {
      soup_server_message_pause(message);
      self->held_.push_back(message);
      return;
    }
    soup_server_message_set_status(message, canned.status, canned.reason.empty() ? nullptr : canned.reason.c_str());
    // libsoup takes its own copy of the body, so a later answer() may replace the entry while this
    // one is still being sent.
    soup_server_message_set_response(message, canned.contentType.c_str(), SOUP_MEMORY_COPY, canned.body.data(),
                                     canned.body.size());
  }

  GRefPtr<SoupServer> server_;
  int port_ = 0;
  std::map<std::string, CannedAnswer> answers_;
  std::vector<SoupServerMessage*> held_;
};

}  // namespace lorvane::test

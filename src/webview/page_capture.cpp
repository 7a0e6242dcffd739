/*
 * Copies a service page and its resources out of the web view into PageCopyStore. The view's
 * signals and the owner's calls all meet in one shared Document: a commit replaces it, resources
 * that finish early queue in it, and the page load starts the task that stores the body and then
 * drains the queue. Once the user is set on it, later resources are written straight away. The
 * writing tasks are static coroutines that hold the Document by shared pointer, so they use no
 * member of the capture while they wait.
 */
#include "webview/page_capture.h"

#include <libsoup/soup.h>

#include <utility>

#include "helpers/page_copy_store.h"
#include "platform/ascii_text.h"
#include "platform/gio_async.h"
#include "webview/webview_urls.h"

namespace lorvane {

// The state of one committed document. An unset user means the document is not stored yet, and url
// stays empty until then.
struct PageCapture::Document {
  bool watched = false;
  // The store's clears when the document committed.
  std::uint64_t clears = PageCopyStore::clears();
  // Known once the document is kept: the address and user its resources go with.
  std::optional<std::int64_t> user;
  std::string url;
  // Resources that finished before the document was kept.
  std::vector<GRefPtr<WebKitWebResource>> waiting;
};

namespace {

std::string capturedAddressOf(const std::string& url) { return url.substr(0, url.find('#')); }

// Prefers the raw header because it can carry parameters such as the charset, which the engine's
// MIME type leaves out.
std::string capturedContentTypeOf(WebKitURIResponse* response) {
  if (SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response)) {
    if (const char* type = soup_message_headers_get_one(headers, "Content-Type")) return type;
  }
  const char* mime = webkit_uri_response_get_mime_type(response);
  return mime ? mime : "";
}

// The resource's bytes, asked of the web process now.
Task<std::optional<std::string>> capturedDataOf(GRefPtr<WebKitWebResource> resource) {
  GRefPtr<GAsyncResult> result = co_await gioAsync([&](GAsyncReadyCallback callback, gpointer data) {
    webkit_web_resource_get_data(resource.get(), nullptr, callback, data);
  });
  // The length comes back apart from the bytes, because a font or image may contain zero bytes.
  gsize length = 0;
  GUniqueOutPtr<GError> error;
  GUniquePtr<guchar> bytes(webkit_web_resource_get_data_finish(resource.get(), result.get(), &length, error.outPtr()));
  if (!bytes) co_return std::nullopt;
  co_return std::string(reinterpret_cast<const char*>(bytes.get()), length);
}

}  // namespace

// Starts with an unwatched Document, so the signal handlers can read document_ before the first
// commit without a null check.
PageCapture::PageCapture(UserOf userOf) : userOf_(std::move(userOf)), document_(std::make_shared<Document>()) {}

// The handler was connected with a raw pointer to this object, so it must go first if the view
// outlives it.
PageCapture::~PageCapture() {
  if (WebKitWebView* view = view_.get()) g_signal_handlers_disconnect_by_data(view, this);
}

void PageCapture::attach(WebKitWebView* view) {
  view_.reset(view);
  g_signal_connect(view, "resource-load-started", G_CALLBACK(onResourceLoadStarted), this);
}

// The type must come without parameters: "TEXT/CSS" passes once lowercased, but "text/css;
// charset=utf-8" would fail the exact comparison.
bool PageCapture::keeps(const std::string& url, const std::string& mimeType) {
  if (!url.starts_with("http://") && !url.starts_with("https://")) return false;
  if (!isServiceHost(hostOf(url))) return false;
  const std::string type = asciiLower(mimeType);
  return type == "text/css" || type.find("javascript") != std::string::npos ||
         type.find("ecmascript") != std::string::npos || type.starts_with("font/") ||
         type.starts_with("application/font") || type.starts_with("application/x-font") ||
         type.starts_with("image/");
}

void PageCapture::documentCommitted(bool keep) {
  document_ = std::make_shared<Document>();
  // Without a user callback nothing is watched, so keepDocument never calls an empty function.
  document_->watched = keep && userOf_;
}

void PageCapture::pageLoaded(const std::string& url) {
  WebKitWebView* view = view_.get();
  if (!view || !document_->watched || document_->user || !isServicePage(url)) return;
  // Every argument is passed by value or by owning reference, since the detached task goes on
  // after this call returns.
  detach(keepDocument(document_, GRefPtr<WebKitWebView>(view), capturedAddressOf(url), userOf_));
}

void PageCapture::onResourceLoadStarted(WebKitWebView*, WebKitWebResource* resource, WebKitURIRequest*,
                                        gpointer self) {
  auto* capture = static_cast<PageCapture*>(self);
  if (!capture->document_->watched) return;
  const char* uri = webkit_web_resource_get_uri(resource);
  if (!uri || !isServiceHost(hostOf(uri))) return;
  // The resource outlives neither the view nor this capture, which the view keeps.
  g_signal_connect(resource, "finished", G_CALLBACK(onResourceFinished), self);
}

void PageCapture::onResourceFinished(WebKitWebResource* resource, gpointer self) {
  auto* capture = static_cast<PageCapture*>(self);
  g_signal_handlers_disconnect_by_data(resource, self);
  const std::shared_ptr<Document>& document = capture->document_;
  if (!document->watched) return;
  WebKitURIResponse* response = webkit_web_resource_get_response(resource);
  const char* uri = webkit_web_resource_get_uri(resource);
  if (!response || !uri || webkit_uri_response_get_status_code(response) != 200) return;
  const char* mime = webkit_uri_response_get_mime_type(response);
  if (!keeps(uri, mime ? mime : "")) return;
  // This is only the announced length, so keepResource measures the bytes again once they are
  // read.
  if (webkit_uri_response_get_content_length(response) > PageCopyStore::kMaxKeptItemBytes) return;
  if (document->user) {
    detach(keepResource(document, GRefPtr<WebKitWebResource>(resource)));
  } else {
    document->waiting.emplace_back(resource);
  }
}

Task<void> PageCapture::keepDocument(std::shared_ptr<Document> document, GRefPtr<WebKitWebView> view, std::string url,
                                     UserOf userOf) {
  GRefPtr<WebKitWebResource> main(webkit_web_view_get_main_resource(view.get()));
  WebKitURIResponse* response = main ? webkit_web_resource_get_response(main.get()) : nullptr;
  // A page of the service that answered with an error is not the page.
  if (!response || webkit_uri_response_get_status_code(response) != 200) co_return;
  const std::string contentType = capturedContentTypeOf(response);
  Task<std::optional<std::int64_t>> asking = userOf();
  const std::optional<std::int64_t> user = co_await asking;
  // Without a user there is nowhere to file the copies, so the queued resources are released too.
  if (!user || !document->watched) {
    document->waiting.clear();
    co_return;
  }
  Task<std::optional<std::string>> reading = capturedDataOf(main);
  std::optional<std::string> body = co_await reading;
  // If the store was cleared during the waits above, the counts differ and the write is skipped;
  // otherwise it would bring back a page just cleared.
  if (!body || body->size() > PageCopyStore::kMaxKeptItemBytes || !document->watched ||
      document->clears != PageCopyStore::clears()) {
    co_return;
  }
  try {
    Task<void> writing = PageCopyStore::keepDocument(url, *user, std::move(*body), contentType);
    co_await writing;
  } catch (const std::exception&) {
    // The store reports its failures; the next page tries again.
    co_return;
  }
  // Set only after the write succeeded, so no resource is stored for a page that is not. From here
  // onResourceFinished stops queueing, which lets the queue be moved out whole.
  document->user = user;
  document->url = std::move(url);
  // One resource in the view's hands at a time.
  auto waiting = std::move(document->waiting);
  for (auto& resource : waiting) {
    Task<void> keeping = keepResource(document, std::move(resource));
    co_await keeping;
  }
}

// Needs a document whose user and url are already set. A failure loses this one resource and
// leaves the page and the rest of the queue alone.
Task<void> PageCapture::keepResource(std::shared_ptr<Document> document, GRefPtr<WebKitWebResource> resource) {
  WebKitURIResponse* response = webkit_web_resource_get_response(resource.get());
  const std::string url = webkit_web_resource_get_uri(resource.get());
  const std::string contentType = capturedContentTypeOf(response);
  Task<std::optional<std::string>> reading = capturedDataOf(resource);
  std::optional<std::string> body = co_await reading;
  if (!body || body->size() > PageCopyStore::kMaxKeptItemBytes || !document->user) co_return;
  try {
    Task<void> writing = PageCopyStore::keepResource(document->url, *document->user, url, contentType, std::move(*body));
    co_await writing;
  } catch (const std::exception&) {
    // Reported by the store.
  }
}

}  // namespace lorvane

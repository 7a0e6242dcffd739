// Keeps a copy of each page of the service the main view loads, for a start
// without a network (PageCopyStore): the document as the service sent it,
// then the scripts, style sheets, fonts and images it loaded from the
// service's hosts, each written as it finishes, including those the page's
// scripts add later.
//
// The bytes come from the web process once, for the write, through the
// engine's resource objects (webkit_web_resource_get_data); the view holds
// nothing of them otherwise. Nothing is asked before the document has
// finished loading and its user is known, so a page that never finishes, or
// is not kept, costs a list of resource objects and nothing more.
#pragma once

#include <webkit2/webkit2.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/g_ref_ptr.h"
#include "platform/task.h"

namespace lorvane {

class PageCapture {
 public:
  // The user the view's page is kept for; nothing keeps no copy.
  using UserOf = std::function<Task<std::optional<std::int64_t>>()>;
  explicit PageCapture(UserOf userOf);
  ~PageCapture();
  PageCapture(const PageCapture&) = delete;
  PageCapture& operator=(const PageCapture&) = delete;

  void attach(WebKitWebView* view);
  // A document committed: a page of the service, loaded from the network, is
  // watched; anything else (an error page, a kept copy) is not.
  void documentCommitted(bool keep);
  // The watched document finished loading at `url`.
  void pageLoaded(const std::string& url);

  // Whether a resource of this type and address is kept with its page.
  static bool keeps(const std::string& url, const std::string& mimeType);

 private:
  struct Document;
  static void onResourceLoadStarted(WebKitWebView*, WebKitWebResource* resource, WebKitURIRequest*, gpointer self);
  static void onResourceFinished(WebKitWebResource* resource, gpointer self);
  static Task<void> keepDocument(std::shared_ptr<Document> document, GRefPtr<WebKitWebView> view, std::string url,
                                 UserOf userOf);
  static Task<void> keepResource(std::shared_ptr<Document> document, GRefPtr<WebKitWebResource> resource);

  UserOf userOf_;
  GWeakPtr<WebKitWebView> view_;
  // The watched document's state, shared with its writes, which check it
  // after each wait: a new document leaves the old one's writes behind.
  std::shared_ptr<Document> document_;
};

}  // namespace lorvane

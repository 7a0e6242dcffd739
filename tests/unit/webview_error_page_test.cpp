// The page shown in place of a failed or crashed one, and how load errors
// are told apart.
#include "webview/webview_error_page.h"

#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

#include <nlohmann/json.hpp>

#include "webview/webview_controller.h"

namespace lorvane {
namespace {

std::size_t occurrences(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// The address the Reload button loads, read back out of the page.
std::string reloadTarget(const std::string& page) {
  const std::string before = "location.href=";
  const auto start = page.find(before);
  const auto end = page.find(";};</script>", start);
  if (start == std::string::npos || end == std::string::npos) return "<not found>";
  std::string literal = page.substr(start + before.size(), end - start - before.size());
  for (auto at = literal.find("\\u003c"); at != std::string::npos; at = literal.find("\\u003c")) {
    literal.replace(at, 6, "<");
  }
  return nlohmann::json::parse(literal).get<std::string>();
}

TEST(WebViewErrorPageTest, AddressReachesTheReloadButtonIntactAndCannotLeaveTheScript) {
  for (const std::string url : {
           "http://www.lorvane.localhost:47800/app/recents",
           "http://a/?q=\"quoted\"&b=back\\slash&c='single'",
           "http://a/</script><script>alert(1)</script>",
           "http://a/<!--comment",
           "http://a/\xe2\x80\xa8line-separator",
       }) {
    SCOPED_TRACE(url);
    const std::string page = webViewErrorPage(url, "Heading", "Reason");
    EXPECT_EQ(occurrences(page, "<script"), 1u);
    EXPECT_EQ(occurrences(page, "</script"), 1u);
    EXPECT_EQ(occurrences(page, "<!--"), 0u);
    EXPECT_EQ(reloadTarget(page), url);
    EXPECT_NE(page.find("<button id='reload'>Reload</button>"), std::string::npos);
  }
}

TEST(WebViewErrorPageTest, HeadingAndReasonAreShownAsText) {
  const std::string page =
      webViewErrorPage("http://a/", "Heading <i>&", "Could not connect to <img src=x onerror=alert(1)>: \"refused\"");
  EXPECT_NE(page.find("<h2>Heading &lt;i&gt;&amp;</h2>"), std::string::npos);
  EXPECT_NE(page.find("<p>Could not connect to &lt;img src=x onerror=alert(1)&gt;: &quot;refused&quot;</p>"),
            std::string::npos);
  EXPECT_EQ(page.find("<img"), std::string::npos);
  EXPECT_NE(page.find("<title>Lorvane</title>"), std::string::npos);
}

TEST(LoadErrorKindTest, Table) {
  struct Case {
    GQuark domain;
    int code;
    LoadErrorKind kind;
  } cases[] = {
      {G_RESOLVER_ERROR, G_RESOLVER_ERROR_NOT_FOUND, LoadErrorKind::hostLookupFailed},
      {G_RESOLVER_ERROR, G_RESOLVER_ERROR_TEMPORARY_FAILURE, LoadErrorKind::hostLookupFailed},
      {G_IO_ERROR, G_IO_ERROR_NETWORK_UNREACHABLE, LoadErrorKind::notConnectedToInternet},
      {G_IO_ERROR, G_IO_ERROR_HOST_UNREACHABLE, LoadErrorKind::notConnectedToInternet},
      {G_IO_ERROR, G_IO_ERROR_CONNECTION_CLOSED, LoadErrorKind::connectionAborted},
      {G_IO_ERROR, G_IO_ERROR_PARTIAL_INPUT, LoadErrorKind::connectionAborted},
      {G_IO_ERROR, G_IO_ERROR_CANCELLED, LoadErrorKind::cancelled},
      {WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED, LoadErrorKind::cancelled},
      {G_IO_ERROR, G_IO_ERROR_CONNECTION_REFUSED, LoadErrorKind::other},
      {G_IO_ERROR, G_IO_ERROR_TIMED_OUT, LoadErrorKind::other},
      {WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_TRANSPORT, LoadErrorKind::other},
      {WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE, LoadErrorKind::other},
  };
  for (const auto& c : cases) {
    GUniquePtr<GError> error(g_error_new_literal(c.domain, c.code, "failed"));
    EXPECT_EQ(loadErrorKind(error.get()), c.kind) << g_quark_to_string(c.domain) << " " << c.code;
  }
  EXPECT_EQ(loadErrorKind(nullptr), LoadErrorKind::other);
}

}  // namespace
}  // namespace lorvane

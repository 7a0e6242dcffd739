// The page shown in place of a failed or crashed one, and how load errors
// are told apart.
#include "webview/webview_error_page.h"

#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

#include <nlohmann/json.hpp>

#include "webview/webview_controller.h"

namespace lorvane {
namespace {

// Moves on by one character after a hit, so overlapping matches count too: "aaa" holds "aa" twice.
std::size_t occurrences(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// The address the Reload button loads, read back out of the page.
std::string reloadTarget(const std::string& page) {
  // Bound to the exact shape of the page's script: the address is taken from between this text and
  // the end marker below. If that script changes, the helper has to follow.
  const std::string before = "location.href=";
  const auto start = page.find(before);
  // When the first search fails, start is npos and this search finds nothing either. The marker
  // returned then matches none of the tested addresses, so the test fails plainly.
  const auto end = page.find(";};</script>", start);
  if (start == std::string::npos || end == std::string::npos) return "<not found>";
  std::string literal = page.substr(start + before.size(), end - start - before.size());
  for (auto at = literal.find("\\u003c"); at != std::string::npos; at = literal.find("\\u003c")) {
    literal.replace(at, 6, "<");
  }
  // Parsing as a JSON string undoes the remaining escapes, such as those for quotes and
  // backslashes.
  return nlohmann::json::parse(literal).get<std::string>();
}

TEST(WebViewErrorPageTest, AddressReachesTheReloadButtonIntactAndCannotLeaveTheScript) {
  // Each odd address attacks another boundary: quotes and backslashes the string literal,
  // "</script>" the script element, "<!--" the way HTML reads a script, and the bytes E2 80 A8,
  // which are U+2028, the line ends of older JavaScript.
  for (const std::string url : {
           "http://www.lorvane.localhost:47800/app/recents",
           "http://a/?q=\"quoted\"&b=back\\slash&c='single'",
           "http://a/</script><script>alert(1)</script>",
           "http://a/<!--comment",
           "http://a/\xe2\x80\xa8line-separator",
       }) {
    SCOPED_TRACE(url);
    const std::string page = webViewErrorPage(url, "Heading", "Reason");
    // The page has one script of its own. The third address brings another "<script" and two more
    // "</script", so unescaped it would raise these counts to 2 and 3.
    EXPECT_EQ(occurrences(page, "<script"), 1u);
    EXPECT_EQ(occurrences(page, "</script"), 1u);
    EXPECT_EQ(occurrences(page, "<!--"), 0u);
    // Being harmless is not enough: the button must load the very same address, so escaping may
    // not drop or alter a character.
    EXPECT_EQ(reloadTarget(page), url);
    EXPECT_NE(page.find("<button id='reload'>Reload</button>"), std::string::npos);
  }
}

TEST(WebViewErrorPageTest, HeadingAndReasonAreShownAsText) {
  const std::string page =
      webViewErrorPage("http://a/", "Heading <i>&", "Could not connect to <img src=x onerror=alert(1)>: \"refused\"");
  // The ampersands produced by escaping must not be escaped again: "<i>" has to come out as
  // "&lt;i&gt;", not as "&amp;lt;i&amp;gt;".
  EXPECT_NE(page.find("<h2>Heading &lt;i&gt;&amp;</h2>"), std::string::npos);
  EXPECT_NE(page.find("<p id='reason'>Could not connect to &lt;img src=x onerror=alert(1)&gt;: &quot;refused&quot;</p>"),
            std::string::npos);
  EXPECT_EQ(page.find("<img"), std::string::npos);
  EXPECT_NE(page.find("<title>Lorvane</title>"), std::string::npos);
  EXPECT_EQ(page.find("id='detail'"), std::string::npos) << "no detail, no line for it";

  // The fourth argument is optional, and its paragraph appears only when it is given. It is
  // escaped like the heading and the reason.
  const std::string detailed = webViewErrorPage("http://a/", "Offline", "Plain words", "Error resolving \"<b>a</b>\"");
  EXPECT_NE(detailed.find("<p id='detail'>Error resolving &quot;&lt;b&gt;a&lt;/b&gt;&quot;</p>"), std::string::npos);
}

TEST(LoadErrorKindTest, Table) {
  // A code means something only together with its domain, so both are given. Cancelling, for one,
  // is reported by GIO and by WebKit under different domains and must come out the same. A refused
  // connection and a timeout are both "other" here; loadFailureOf, tested below, does sort them.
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
    // The message is the same for every case, so only the domain and the code can tell the errors
    // apart.
    GUniquePtr<GError> error(g_error_new_literal(c.domain, c.code, "failed"));
    EXPECT_EQ(loadErrorKind(error.get()), c.kind) << g_quark_to_string(c.domain) << " " << c.code;
  }
  // A null error is allowed and falls under "other".
  EXPECT_EQ(loadErrorKind(nullptr), LoadErrorKind::other);
}

// What the person is told: no network, or a service that did not answer
// (which is the network's doing while the system says it is offline).
TEST(LoadFailureTest, Table) {
  // Each error is judged twice, with the system online and offline. A refused connection is the
  // service's silence when online but a missing network when offline. A failed host lookup means
  // no network even when online, and a bad certificate stays "other" in both states.
  struct Case {
    GQuark domain;
    int code;
    LoadFailure online;
    LoadFailure offline;
  } cases[] = {
      {G_RESOLVER_ERROR, G_RESOLVER_ERROR_NOT_FOUND, LoadFailure::noNetwork, LoadFailure::noNetwork},
      {G_RESOLVER_ERROR, G_RESOLVER_ERROR_TEMPORARY_FAILURE, LoadFailure::noNetwork, LoadFailure::noNetwork},
      {G_IO_ERROR, G_IO_ERROR_NETWORK_UNREACHABLE, LoadFailure::noNetwork, LoadFailure::noNetwork},
      {G_IO_ERROR, G_IO_ERROR_HOST_UNREACHABLE, LoadFailure::noNetwork, LoadFailure::noNetwork},
      {G_IO_ERROR, G_IO_ERROR_CONNECTION_REFUSED, LoadFailure::serviceDidNotAnswer, LoadFailure::noNetwork},
      {G_IO_ERROR, G_IO_ERROR_CONNECTION_CLOSED, LoadFailure::serviceDidNotAnswer, LoadFailure::noNetwork},
      {G_IO_ERROR, G_IO_ERROR_PARTIAL_INPUT, LoadFailure::serviceDidNotAnswer, LoadFailure::noNetwork},
      {G_IO_ERROR, G_IO_ERROR_TIMED_OUT, LoadFailure::serviceDidNotAnswer, LoadFailure::noNetwork},
      {G_IO_ERROR, G_IO_ERROR_NOT_FOUND, LoadFailure::other, LoadFailure::other},
      {G_TLS_ERROR, G_TLS_ERROR_BAD_CERTIFICATE, LoadFailure::other, LoadFailure::other},
      {WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_UNKNOWN_PROTOCOL, LoadFailure::other, LoadFailure::other},
  };
  for (const auto& c : cases) {
    GUniquePtr<GError> error(g_error_new_literal(c.domain, c.code, "failed"));
    EXPECT_EQ(loadFailureOf(error.get(), true), c.online) << g_quark_to_string(c.domain) << " " << c.code;
    EXPECT_EQ(loadFailureOf(error.get(), false), c.offline) << g_quark_to_string(c.domain) << " " << c.code;
  }
  // Without an error even the offline state does not turn the answer into noNetwork.
  EXPECT_EQ(loadFailureOf(nullptr, false), LoadFailure::other);
}

}  // namespace
}  // namespace lorvane

#include "webview/webview_urls.h"

#include <glib.h>
#include <gtest/gtest.h>

#include "generated/build_settings.h"
#include "webview/webview_helper.h"

namespace lorvane {
namespace {

TEST(NormalizeUrlTest, Table) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      // No query, or a single parameter: the text comes back as it was.
      {"https://cdn.example.com/a/b.json", "https://cdn.example.com/a/b.json"},
      {"https://cdn.example.com/a?auth_key=x", "https://cdn.example.com/a?auth_key=x"},
      {"https://cdn.example.com/a?b=%7e&b=2", "https://cdn.example.com/a?b=%7e&b=2"},
      // An empty query has no parameter: rebuilt, so it loses its "?".
      {"https://cdn.example.com/a?", "https://cdn.example.com/a"},
      {"https://cdn.example.com/a.json?&", "https://cdn.example.com/a.json"},
      {"https://cdn.example.com/a.json?&&#f", "https://cdn.example.com/a.json?#f"},
      {"https://cdn.example.com/a.json?x&", "https://cdn.example.com/a.json?x&"},
      // Sorted, volatile parameters dropped.
      {"https://cdn.example.com/a?rnd=5&b=2&a=1", "https://cdn.example.com/a?a=1&b=2"},
      {"https://cdn.example.com/a?auth_key=x&Expires=9", "https://cdn.example.com/a"},
      {"https://cdn.example.com/a?EXPIRES=1&Rnd=2", "https://cdn.example.com/a?EXPIRES=1&Rnd=2"},
      {"https://cdn.example.com/a?a=&b=2", "https://cdn.example.com/a?b=2"},
      {"https://cdn.example.com/a?=1&b=2&c", "https://cdn.example.com/a?b=2"},
      // Last value of a repeated name; form decoding and re-encoding.
      {"https://cdn.example.com/a?x=1&x=3&b=2", "https://cdn.example.com/a?b=2&x=3"},
      {"https://cdn.example.com/a?q=a+b&p=%2F%7E%20", "https://cdn.example.com/a?p=%2F~+&q=a+b"},
      {"https://cdn.example.com/a?z=%E4%BD%A0&a=1", "https://cdn.example.com/a?a=1&z=%E4%BD%A0"},
      // Upper case sorts before lower case (code units).
      {"https://cdn.example.com/a?b=1&B=2&a=3", "https://cdn.example.com/a?B=2&a=3&b=1"},
      // Fragment, port and user info kept; every parameter gone leaves "?#".
      {"https://u@cdn.example.com:8443/p?b=2&a=1#top", "https://u@cdn.example.com:8443/p?a=1&b=2#top"},
      {"https://cdn.example.com/p?rnd=1&auth_key=2#f", "https://cdn.example.com/p?#f"},
      // A fragment that ends in "?" keeps it (found by fuzzing: the second
      // normalisation took one more character off).
      {"https://cdn.example.com/p?x=&=#a:??", "https://cdn.example.com/p?#a:??"},
      {"https://cdn.example.com/p?b=2&a=1#?", "https://cdn.example.com/p?a=1&b=2#?"},
      // Rebuilt as read: an IPv6 host in its brackets, encodings of unreserved
      // characters decoded, other encodings in upper case.
      {"http://[::1]:8080/p?b=2&a=1", "http://[::1]:8080/p?a=1&b=2"},
      {"https://cdn.example.com/%7euser/%e4%bd%a0?b=2&a=1", "https://cdn.example.com/~user/%E4%BD%A0?a=1&b=2"},
      // A scheme-relative address, as a page may write it.
      {"//cdn.example.com/p?b=2&a=1", "//cdn.example.com/p?a=1&b=2"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(normalizeUrl(c.in), c.out) << c.in;
    EXPECT_EQ(normalizeUrl(c.out), c.out) << "normalised twice: " << c.in;
  }
}

TEST(NormalizeUrlTest, AddressesDifferingInOrderOrVolatileParametersShareOneForm) {
  const std::string a = normalizeUrl("https://cdn.example.com/doc.json?v=3&id=7&rnd=0.123&auth_key=1-2-3");
  const std::string b = normalizeUrl("https://cdn.example.com/doc.json?id=7&Expires=1700000000&v=3&rnd=0.987");
  EXPECT_EQ(a, b);
  EXPECT_EQ(a, "https://cdn.example.com/doc.json?id=7&v=3");
  EXPECT_EQ(normalizeUrl(a), a);
}

TEST(NormalizeUrlTest, MalformedAddressesFailWithAnError) {
  for (const char* bad : {"http://[::1/x?a=1&b=2", "https://cdn.example.com/a?x=%zz&b=1", "http://host:99999/a?a=1&b=2"}) {
    EXPECT_THROW(normalizeUrl(bad), std::runtime_error) << bad;
  }
  // Texts whose parts read differently once written again (found by
  // fuzzing): a first path segment that becomes a scheme, a host that decodes
  // to a "/".
  for (const char* unstable : {"%47:?b=2&a=1", "//h%2F/p?b=2&a=1"}) {
    EXPECT_THROW(normalizeUrl(unstable), std::runtime_error) << unstable;
  }
  // Not the address before the NUL, with or without a query.
  using namespace std::string_literals;
  for (const std::string& bad : {"https://cdn.example.com/a?b=1&c=2\0&d=3"s, "https://cdn.example.com/a\0?b=1&c=2"s}) {
    EXPECT_THROW(normalizeUrl(bad), std::runtime_error);
  }
}

TEST(WindowSizeByUrlTest, FirstMatchingRowWinsAnywhereInTheAddress) {
  const auto& table = thirdPartyLoginPopupWindowSizes();
  ASSERT_EQ(table.size(), 5u);
  const std::string dingtalk = table[0].first;
  const std::string apple = table[2].first;
  EXPECT_EQ(getWindowSizeByUrl(dingtalk + "?appid=1"), (ScreenRect{400, 520}));
  EXPECT_EQ(getWindowSizeByUrl(table[1].first), (ScreenRect{550, 740}));
  EXPECT_EQ(getWindowSizeByUrl(apple + "?x=1"), (ScreenRect{560, 720}));
  EXPECT_EQ(getWindowSizeByUrl(table[3].first), (ScreenRect{1050, 680}));
  EXPECT_EQ(getWindowSizeByUrl(table[4].first), (ScreenRect{500, 700}));
  // Two keys: the earlier row; a key only in the query still matches.
  EXPECT_EQ(getWindowSizeByUrl(apple + "?next=" + dingtalk), (ScreenRect{400, 520}));
  EXPECT_EQ(getWindowSizeByUrl("https://elsewhere.example/?r=" + apple), (ScreenRect{560, 720}));
  EXPECT_EQ(getWindowSizeByUrl("https://elsewhere.example/auth/authorize"), std::nullopt);
  EXPECT_EQ(appleSignInAuthorizeUrl(),
            std::string(settings::kServiceScheme) + "://" + std::string(settings::kSignInHostApple) + "/auth/authorize");
}

TEST(ServiceHostTest, ExactLabelsOnly) {
  const std::string domain(settings::kServiceDomains[0]);
  EXPECT_TRUE(isServiceHost(domain));
  EXPECT_TRUE(isServiceHost("www." + domain));
  EXPECT_TRUE(isServiceHost("A.B." + domain));
  EXPECT_FALSE(isServiceHost("evil" + domain));
  EXPECT_FALSE(isServiceHost(domain + ".evil.example"));
  EXPECT_FALSE(isServiceHost("lorvane.evil.example"));
  EXPECT_FALSE(isServiceHost(""));
  EXPECT_EQ(hostOf("http://WWW." + domain + ":47800/app"), "www." + domain);
  EXPECT_EQ(hostOf("not a url"), "");
}

// A page is the service's by scheme and host together: the same host over
// the other scheme, a look-alike host, or the service's name in the user
// information, the path or the query is another page.
TEST(ServicePageTest, SchemeAndHostTogether) {
  const std::string domain(settings::kServiceDomains[0]);
  const std::string right(settings::kServiceScheme);
  const std::string wrong = right == "https" ? "http" : "https";
  const auto upper = [](const std::string& text) {
    std::string result = text;
    for (char& c : result) c = g_ascii_toupper(c);
    return result;
  };
  struct Case {
    std::string url;
    bool service;
  };
  for (const Case& c : {
           Case{right + "://www." + domain + "/app/recents", true},
           Case{right + "://" + domain + "/", true},
           Case{upper(right + "://www." + domain) + "/", true},
           Case{right + "://www." + domain + ":8443/app", true},
           Case{right + "://someone:secret@www." + domain + "/", true},
           Case{wrong + "://www." + domain + "/app/recents", false},
           Case{wrong + "://" + domain + ":443/", false},
           Case{"ws://www." + domain + "/", false},
           Case{"file:///www." + domain + "/index.html", false},
           Case{"blob:" + right + "://www." + domain + "/0d4b", false},
           Case{right + "://" + domain + ".example.net/", false},
           Case{right + "://www." + domain + ".example.net/", false},
           Case{right + "://www." + domain + "./", false},
           Case{right + "://evil" + domain + "/", false},
           Case{right + "://www." + domain + "@evil.example/", false},
           Case{right + "://evil.example/@www." + domain, false},
           Case{right + "://evil.example/?next=" + right + "://www." + domain, false},
           Case{right + ":www." + domain, false},
           Case{"about:blank", false},
           Case{"", false},
       }) {
    EXPECT_EQ(isServicePage(c.url), c.service) << c.url;
  }
}

TEST(UserAgentTest, EngineVersionIsAppendedOnlyWhenItHasThreeNumbers) {
  EXPECT_EQ(WebViewHelper::completeUserAgent("X", "Mozilla/5.0 AppleWebKit/605.1.15 (KHTML, like Gecko)"),
            "X AppleWebKit/605.1.15");
  EXPECT_EQ(WebViewHelper::completeUserAgent("X", "Mozilla/5.0 AppleWebKit/605.1 Safari/605.1"), "X");
  EXPECT_EQ(WebViewHelper::completeUserAgent("X", "applewebkit/605.1.15"), "X");
  EXPECT_EQ(WebViewHelper::completeUserAgent("X", ""), "X");
  EXPECT_EQ(WebViewHelper::completeUserAgent("X", "AppleWebKit/1.2.3 AppleWebKit/4.5.6"), "X AppleWebKit/1.2.3");
}

}  // namespace
}  // namespace lorvane

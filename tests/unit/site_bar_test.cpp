// What the bar above the main view names, for the document the view
// committed: nothing on the service's own pages, the host elsewhere.
#include <gtest/gtest.h>

#include "pages/home/site_bar.h"

namespace lorvane {
namespace {

TEST(SiteBarTest, NamesTheHostOfEveryPageOutsideTheService) {
  struct Case {
    const char* url;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"http://www.lorvane.localhost:47800/app/recents", std::nullopt},
      {"http://cn.lorvane.localhost:47800/app/docs/abc#node-3", std::nullopt},
      {"http://LORVANE.localhost/", std::nullopt},
      {"", std::nullopt},
      {"http://google.idp.localhost:47800/o/oauth2/auth?x=1", "google.idp.localhost"},
      {"http://Example.ORG/path", "example.org"},
      // Not the service's: a name that merely contains it, and the service's
      // host over another scheme (what a hostile network would serve).
      {"http://lorvane.localhost.example.org/", "lorvane.localhost.example.org"},
      {"http://evillorvane.localhost/", "evillorvane.localhost"},
      {"https://www.lorvane.localhost:47800/app/recents", "www.lorvane.localhost"},
      {"file:///home/someone/map.html", "file:///home/someone/map.html"},
      {"about:blank", "about:blank"},
      {"data:text/html,<p>hi</p>", "data:text/html,<p>hi</p>"},
  };
  for (const auto& c : cases) EXPECT_EQ(siteBarSubject(c.url), c.expected) << c.url;
}

}  // namespace
}  // namespace lorvane

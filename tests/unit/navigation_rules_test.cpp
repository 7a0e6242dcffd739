/*
 * Feeds full addresses to decideNavigation and compares the kind and the state of each outcome
 * with a table. The rows are grouped by rule, with near misses beside the matches, and the last
 * one pins which rule wins when two apply. A second test covers input that holds no page address
 * at all.
 */
#include "pages/home/navigation_rules.h"

#include <gtest/gtest.h>

#include "generated/build_settings.h"

namespace lorvane {
namespace {

using Kind = NavigationRuleOutcome::Kind;

TEST(NavigationRulesTest, Table) {
  const std::string site = "http://www.lorvane.localhost:47800";
  // Taken from the build settings, so the Discord rows follow the configured domain instead of a
  // copy of it.
  const std::string discord = "https://" + std::string(settings::kDiscordDomain);
  struct Case {
    std::string url;
    Kind kind;
    // Rows that name no state leave this empty, so the comparison below also proves that outcomes
    // other than a sign-in return carry none.
    std::string state;
  } cases[] = {
      // Document analysis: needs the docs path, two parameters and the type.
      {site + "/app/docs/abc123?gfAiType=analysis&x=1", Kind::openInPopup},
      {site + "/app/docs/abc123?x=1&gfAiType=imgAnalysis", Kind::openInPopup},
      {site + "/app/docs/abc123?gfAiType=analysis", Kind::none},
      {site + "/app/docs/abc123?gfAiType=other&x=1", Kind::none},
      {site + "/app/docs/?gfAiType=analysis&x=1", Kind::none},
      // Download pages: a substring search.
      {site + "/download", Kind::openInPopup},
      {site + "/en/download", Kind::openInPopup},
      {site + "/downloads", Kind::openInPopup},
      {site + "/app/download-center", Kind::openInPopup},
      // Site root.
      {site + "/", Kind::openInPopup},
      {site + "//", Kind::openInPopup},
      {site + "/en/", Kind::openInPopup},
      {site + "/zh/", Kind::openInPopup},
      {site, Kind::none},
      {site + "/app/", Kind::none},
      {site + "/eng/", Kind::none},
      {site + "/en", Kind::none},
      {site + "/app/recents?apptype=saas-mac&lang=en", Kind::none},
      // Discord, whatever the path.
      {discord + "/invite/xyz", Kind::openInPopup},
      {"https://cdn." + std::string(settings::kDiscordDomain) + "/app/x", Kind::openInPopup},
      // Sign-in returns.
      {site + "/app/recents?state=abc&action=login", Kind::signInReturn, "abc"},
      {site + "/cb?action=login&state=a%20b", Kind::signInReturn, "a b"},
      {site + "/cb?state=abc", Kind::none},
      {site + "/cb?state=&action=login", Kind::none},
      {site + "/cb?state=abc&action=Login", Kind::none},
      // Rule order: a download page with a sign-in query opens in a pop-up.
      {site + "/download?state=abc&action=login", Kind::openInPopup},
  };
  for (const auto& c : cases) {
    // The state comes back decoded: state=a%20b gives "a b". An empty state or an action spelled
    // Login gives no sign-in return.
    const auto outcome = decideNavigation(c.url);
    EXPECT_EQ(outcome.kind, c.kind) << c.url;
    EXPECT_EQ(outcome.state, c.state) << c.url;
  }
}

// The argument is optional, and an absent address, an empty one and about:blank all end in the
// same none.
TEST(NavigationRulesTest, NoAddressGetsNoDecision) {
  EXPECT_EQ(decideNavigation(std::nullopt).kind, Kind::none);
  EXPECT_EQ(decideNavigation(std::string("")).kind, Kind::none);
  EXPECT_EQ(decideNavigation(std::string("about:blank")).kind, Kind::none);
}

}  // namespace
}  // namespace lorvane

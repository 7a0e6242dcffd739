// The desktop's light or dark style, on the test's private session bus: the
// settings portal's color-scheme where a portal runs (it comes, changes and
// goes), GNOME's own setting where none does, light with neither; and the
// client following it live, in the toolkit's setting and in the sample
// service's home page, whose prefers-color-scheme changes without a reload.
#include <gtest/gtest.h>

#include <gtk/gtk.h>

#include <optional>
#include <string>
#include <vector>

#include "home_client_fixture.h"
#include "platform/color_scheme_watch.h"
#include "platform/desktop_style.h"
#include "platform/g_ref_ptr.h"
#include "support/expect_nothing_within.h"
#include "support/fake_settings_portal.h"
#include "support/main_loop_wait.h"

namespace lorvane {
namespace {

using namespace std::chrono_literals;

bool answeredWithin(const ColorSchemeWatch& watch) {
  return test::runLoopUntil([&] { return watch.answered(); }, 10s);
}

// GNOME's own setting, where its schema is installed (Debian's
// gsettings-desktop-schemas); tests that need it say so when it is missing.
GRefPtr<GSettings> gnomeInterfaceSettings() {
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  GRefPtr<GSettingsSchema> schema =
      source ? adoptGRef(g_settings_schema_source_lookup(source, ColorSchemeWatch::kGnomeSchema, TRUE)) : nullptr;
  if (!schema || !g_settings_schema_has_key(schema.get(), ColorSchemeWatch::kColorScheme)) return nullptr;
  return adoptGRef(g_settings_new(ColorSchemeWatch::kGnomeSchema));
}

TEST(ColorSchemeWatchTest, ThePortalsAnswerInEitherVersion) {
  struct Case {
    std::uint32_t colorScheme;
    std::uint32_t version;  // 1: Read only, the value wrapped once more
    bool dark;
  };
  for (const Case& c : {Case{1, 2, true}, Case{2, 2, false}, Case{0, 2, false}, Case{1, 1, true}, Case{0, 1, false}}) {
    SCOPED_TRACE("color-scheme " + std::to_string(c.colorScheme) + ", version " + std::to_string(c.version));
    test::FakeSettingsPortal portal(c.colorScheme, c.version);
    ColorSchemeWatch watch(nullptr);
    ASSERT_TRUE(answeredWithin(watch));
    EXPECT_EQ(watch.dark(), c.dark);
  }
}

TEST(ColorSchemeWatchTest, FollowsThePortalLiveAndItsComingAndGoing) {
  ColorSchemeWatch watch(nullptr);
  std::vector<bool> changes;
  watch.onChange([&](bool dark) { changes.push_back(dark); });
  ASSERT_TRUE(answeredWithin(watch)) << "no portal is an answer too";
  EXPECT_FALSE(watch.dark());
  {
    // A portal that starts after the client, already dark.
    test::FakeSettingsPortal portal(1);
    EXPECT_TRUE(test::runLoopUntil([&] { return watch.dark(); }));
    portal.setColorScheme(2);
    EXPECT_TRUE(test::runLoopUntil([&] { return !watch.dark(); }));
    portal.setColorScheme(1);
    EXPECT_TRUE(test::runLoopUntil([&] { return watch.dark(); }));
    // Another setting of the portal changes nothing.
    changes.clear();
    portal.setColorScheme(1);
    test::expectNothingWithin(200ms, [&] { return !changes.empty(); }, "the same scheme again was a change");
    EXPECT_TRUE(changes.empty());
  }
  EXPECT_TRUE(test::runLoopUntil([&] { return !watch.dark(); })) << "the portal left: no word, light";
  EXPECT_EQ(changes, (std::vector<bool>{false}));
}

TEST(ColorSchemeWatchTest, WithoutAPortalGnomesSettingDecidesLive) {
  GRefPtr<GSettings> gnome = gnomeInterfaceSettings();
  if (!gnome) GTEST_SKIP() << "org.gnome.desktop.interface with color-scheme is not installed";
  g_settings_set_string(gnome.get(), "color-scheme", "prefer-dark");
  ColorSchemeWatch watch;
  ASSERT_TRUE(answeredWithin(watch));
  EXPECT_TRUE(watch.dark());
  g_settings_set_string(gnome.get(), "color-scheme", "prefer-light");
  EXPECT_TRUE(test::runLoopUntil([&] { return !watch.dark(); }));
  g_settings_set_string(gnome.get(), "color-scheme", "prefer-dark");
  EXPECT_TRUE(test::runLoopUntil([&] { return watch.dark(); }));
  {
    // A portal, where there is one, has the last word.
    test::FakeSettingsPortal portal(2);
    EXPECT_TRUE(test::runLoopUntil([&] { return !watch.dark(); }));
  }
  EXPECT_TRUE(test::runLoopUntil([&] { return watch.dark(); })) << "the portal left: GNOME's setting again";
  g_settings_set_string(gnome.get(), "color-scheme", "default");
  EXPECT_TRUE(test::runLoopUntil([&] { return !watch.dark(); }));
}

// Nothing to read is the usual case on many desktops: light, and no
// warning or error for the log.
std::vector<std::string>& loggedProblems() {
  static std::vector<std::string> problems;
  return problems;
}

GLogWriterOutput recordProblems(GLogLevelFlags level, const GLogField* fields, gsize count, gpointer) {
  if (level & (G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING)) {
    for (gsize i = 0; i < count; ++i) {
      if (g_str_equal(fields[i].key, "MESSAGE") && fields[i].length < 0) {
        loggedProblems().push_back(static_cast<const char*>(fields[i].value));
      }
    }
  }
  return g_log_writer_default(level, fields, count, nullptr);
}

TEST(ColorSchemeWatchTest, NoPortalAndNoSchemaIsLightAndQuiet) {
  g_log_set_writer_func(recordProblems, nullptr, nullptr);
  {
    ColorSchemeWatch watch(nullptr);
    ASSERT_TRUE(answeredWithin(watch));
    EXPECT_FALSE(watch.dark());
  }
  DesktopStyle style(nullptr);
  ASSERT_TRUE(answeredWithin(style.watch()));
  EXPECT_FALSE(style.dark());
  EXPECT_TRUE(loggedProblems().empty()) << loggedProblems().front();
}

// --- the client following it -------------------------------------------------

bool toolkitPrefersDark() {
  gboolean dark = FALSE;
  g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
  return dark;
}

class DesktopStyleTest : public home_client_test::HomeClientTest {
 protected:
  bool pageIsDark() { return evaluate("matchMedia('(prefers-color-scheme: dark)').matches") == true; }
  bool pageBecomes(bool dark) {
    return test::runLoopUntil([&] { return pageIsDark() == dark; }, 10s, 50ms);
  }
};

TEST_F(DesktopStyleTest, TheHomePageAndTheDialogsFollowTheDesktopLive) {
  test::FakeSettingsPortal portal(2);
  DesktopStyle style(nullptr);
  ASSERT_TRUE(answeredWithin(style.watch()));
  openMainView();
  EXPECT_FALSE(pageIsDark());
  EXPECT_FALSE(toolkitPrefersDark());
  // Each switch reaches the page as it is: no reload in between.
  evaluate("document.body.dataset.sameDocument = 'yes'; true");

  portal.setColorScheme(1);
  EXPECT_TRUE(pageBecomes(true));
  EXPECT_TRUE(toolkitPrefersDark());
  // What the sample page does with it: its own dark colours.
  EXPECT_EQ(evaluate("getComputedStyle(document.body).backgroundColor"), "rgb(17, 19, 24)");

  portal.setColorScheme(2);
  EXPECT_TRUE(pageBecomes(false));
  EXPECT_FALSE(toolkitPrefersDark());
  EXPECT_EQ(evaluate("document.body.dataset.sameDocument"), "yes");
}

// A client started while the desktop is dark shows its first page dark.
TEST_F(DesktopStyleTest, StartedDarkTheFirstPageIsDark) {
  test::FakeSettingsPortal portal(1);
  DesktopStyle style(nullptr);
  ASSERT_TRUE(test::runLoopUntil([&] { return style.dark(); }, 10s));
  openMainView();
  EXPECT_TRUE(pageIsDark());
  EXPECT_TRUE(toolkitPrefersDark());
}

}  // namespace
}  // namespace lorvane

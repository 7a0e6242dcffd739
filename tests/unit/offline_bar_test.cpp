// What the bar above the page says, in each of the interface's languages:
// the kept copy with the local time it was saved, the store that cannot
// write, both on lines of their own, and nothing at all when neither holds.
#include "pages/home/offline_bar.h"

#include <gtest/gtest.h>

#include "i18n/i18n.h"

namespace lorvane {
namespace {

class OfflineBarTest : public testing::Test {
 protected:
  void SetUp() override {
    I18N::resetForTesting();
    g_setenv("TZ", "UTC", TRUE);
  }
  void TearDown() override { I18N::resetForTesting(); }
};

TEST_F(OfflineBarTest, SaysWhatItSavedAndWhenInThePersonsLanguage) {
  const std::int64_t savedAt = 1798761600 + 9 * 3600 + 5 * 60;  // 2027-01-01 09:05 UTC
  const struct {
    Locale locale;
    const char* copyWords;
    const char* fullWords;
  } cases[] = {
      {{"en", std::nullopt}, "You are offline. This is the copy of this page saved on 2027-01-01 09:05;",
       "the disk is full."},
      {{"ja", std::nullopt}, "オフラインです。2027-01-01 09:05 に保存した", "ディスクがいっぱいのため"},
      {{"zh", "Hans"}, "您已离线。这是 2027-01-01 09:05 保存的", "磁盘已满"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.locale.toString());
    I18N::setApplicationLocale(c.locale);
    I18N::setFallbackLocale(c.locale);
    const std::string full = I18N::tr("Nothing new is being kept for offline use: the disk is full.");
    EXPECT_NE(full.find(c.fullWords), std::string::npos) << full;
    const std::string copy = OfflineBar::text(savedAt, "");
    EXPECT_NE(copy.find(c.copyWords), std::string::npos) << copy;
    EXPECT_EQ(OfflineBar::text(0, full), full);
    EXPECT_EQ(OfflineBar::text(savedAt, full), copy + "\n" + full);
  }
  EXPECT_EQ(OfflineBar::text(0, ""), "");
}

}  // namespace
}  // namespace lorvane

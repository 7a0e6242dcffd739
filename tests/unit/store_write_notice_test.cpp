// What the home page says when the offline stores cannot write: a full disk
// as a full disk, any other failure as a disk that cannot be written, and
// only the first failure of the run.
#include <gtest/gtest.h>

#include "i18n/i18n.h"
#include "pages/home/controller.h"

namespace lorvane {
namespace {

TEST(StoreWriteNoticeTest, TheFirstFailureIsSaidInPlainWordsAndLaterOnesAreNot) {
  I18N::resetForTesting();
  const struct {
    const char* first;
    const char* said;
  } cases[] = {
      {"HTTP cache: cannot commit a write transaction: database or disk is full",
       "Nothing new is being kept for offline use: the disk is full."},
      {"Kept pages: cannot commit a write transaction: disk I/O error",
       "Nothing new is being kept for offline use: the disk cannot be written."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first);
    HomePageController controller;
    int changes = 0;
    controller.storeCannotWrite.listen([&](const std::string&) { ++changes; });
    controller.onStoreWriteFailed(c.first);
    controller.onStoreWriteFailed("HTTP cache: cannot begin a write transaction: attempt to write a readonly database");
    EXPECT_EQ(controller.storeCannotWrite.get(), c.said);
    EXPECT_EQ(changes, 1);
  }
}

}  // namespace
}  // namespace lorvane

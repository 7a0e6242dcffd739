// The kept copies of pages: one per address and user, the newest replacing
// the older with its list of resources, the bounds keeping the newest pages
// whole, "Clear cache" emptying it, and a failed write reported.
#include "helpers/page_copy_store.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/main_loop_wait.h"
#include "support/http_cache_test_support.h"
#include "support/test_environment.h"

namespace lorvane {
namespace {

const std::string kKeptPage = "http://www.lorvane.localhost:47800/app/recents";
const std::string kKeptScript = "http://www.lorvane.localhost:47800/assets/common.js";
const std::string kKeptCdnScript = "http://cdn.lorvane.localhost:47800/static/js/maps.5e1c07aa.js";

class PageCopyStoreTest : public testing::Test {
 protected:
  void SetUp() override { PageCopyStore::init(dir_); }
  // The store, its listener and the failure switch are static and outlive a test. The listener may
  // hold a reference to a local of the test that has just ended, so it must be gone before
  // anything can fail to be written again.
  void TearDown() override {
    PageCopyStore::resetForTesting();
    PageCopyStore::setWriteFailureListener(nullptr);
    PageCopyStore::failWritesForTesting(false);
  }
  // The document goes first because a resource is kept only for a page that is already there. Each
  // write is awaited, so copies are made in the order of the calls.
  static void keep(const std::string& url, std::int64_t user, const std::string& document,
                   const std::vector<std::pair<std::string, std::string>>& resources = {}) {
    test::await(PageCopyStore::keepDocument(url, user, document, "text/html; charset=utf-8"));
    for (const auto& [address, body] : resources) {
      test::await(PageCopyStore::keepResource(url, user, address, "application/javascript", body));
    }
  }

  const std::string dir_ = test::freshDirectory(test::testRoot(), "kept-pages");
};

TEST_F(PageCopyStoreTest, EachUserHasTheirOwnCopyAndTheNewestReplacesTheOlderWithItsResources) {
  keep(kKeptPage, 7, "<p>old</p>", {{kKeptScript, "old()"}, {kKeptCdnScript, "maps()"}});
  keep(kKeptPage, 8, "<p>other user</p>", {{kKeptScript, "other()"}});
  // This copy lists one script where the older one had two, so kKeptCdnScript must vanish from the
  // list: the lists are replaced, not merged. User 8 keeps another body for the same script
  // address.
  keep(kKeptPage, 7, "<p>new</p>", {{kKeptScript, "new()"}});

  const auto page = PageCopyStore::page(kKeptPage, 7);
  ASSERT_TRUE(page);
  EXPECT_EQ(page->document, "<p>new</p>");
  EXPECT_EQ(page->contentType, "text/html; charset=utf-8");
  EXPECT_GT(page->savedAt, 0);
  EXPECT_EQ(page->resources, std::vector<std::string>{kKeptScript}) << "the older copy's list goes with it";
  EXPECT_EQ(PageCopyStore::resource(kKeptScript, 7)->body, "new()");
  EXPECT_EQ(PageCopyStore::resource(kKeptScript, 8)->body, "other()");
  EXPECT_EQ(PageCopyStore::page(kKeptPage, 8)->document, "<p>other user</p>");
  EXPECT_FALSE(PageCopyStore::page(kKeptPage, 9));
  EXPECT_FALSE(PageCopyStore::resource(kKeptScript, 9));
}

TEST_F(PageCopyStoreTest, TheNewestCopyOfAnAddressIsFoundWhateverItsQuery) {
  keep(kKeptPage + "?lang=en", 7, "<p>older</p>");
  // The path ends in "recentss", so it starts with the address asked for but is not it. The match
  // has to cover the whole address up to the "?", not just a prefix.
  keep(kKeptPage + "s?lang=en", 7, "<p>another address</p>");
  keep(kKeptPage + "?lang=ja", 7, "<p>newer</p>");
  // Newer than both copies of user 7, so a search that ignored the user would return this one.
  keep(kKeptPage + "?lang=de", 8, "<p>another user</p>");
  EXPECT_EQ(PageCopyStore::newestPageAt(kKeptPage, 7)->document, "<p>newer</p>");
  EXPECT_FALSE(PageCopyStore::newestPageAt(kKeptPage + "/x", 7));
  // An address without a query counts like the others; it is found here because it is the newest,
  // not because it matches exactly.
  keep(kKeptPage, 7, "<p>no query</p>");
  EXPECT_EQ(PageCopyStore::newestPageAt(kKeptPage, 7)->document, "<p>no query</p>");
}

TEST_F(PageCopyStoreTest, AResourceOfAPageNotKeptIsNotKept) {
  // No document was kept for this page and user, so the body is dropped without an error: the
  // await does not throw.
  test::await(PageCopyStore::keepResource(kKeptPage, 7, kKeptScript, "application/javascript", "x()"));
  EXPECT_FALSE(PageCopyStore::resource(kKeptScript, 7));
}

TEST_F(PageCopyStoreTest, PastTheBoundsTheOldestPagesGoAndTheNewestStaysWhole) {
  // More pages than the bound, each with a resource of its own and one shared.
  const std::size_t pages = PageCopyStore::kMaxKeptPages + 3;
  for (std::size_t i = 0; i < pages; ++i) {
    const std::string url = kKeptPage + "?n=" + std::to_string(i);
    keep(url, 1, "<p>" + std::to_string(i) + "</p>", {{kKeptScript, "shared()"}, {url + ".js", "own()"}});
  }
  for (std::size_t i = 0; i < pages; ++i) {
    const std::string url = kKeptPage + "?n=" + std::to_string(i);
    SCOPED_TRACE(url);
    // The difference is 3, so the copies numbered 0, 1 and 2 are gone and those from 3 on are
    // kept, together with their own scripts.
    const bool kept = i >= pages - PageCopyStore::kMaxKeptPages;
    EXPECT_EQ(PageCopyStore::page(url, 1).has_value(), kept);
    EXPECT_EQ(PageCopyStore::resource(url + ".js", 1).has_value(), kept) << "a resource no kept page uses goes";
  }
  // The removed pages used the shared script too, but it stays as long as a kept page lists it.
  EXPECT_TRUE(PageCopyStore::resource(kKeptScript, 1));

  // Bytes: one large page pushes the others out, and stays itself.
  const std::string large(PageCopyStore::kMaxKeptBytes - 64, 'x');
  // The document's 12 bytes and the script's kMaxKeptBytes - 64 add up to kMaxKeptBytes - 52, so
  // this page fits the bound by itself and can stay whole.
  keep(kKeptPage, 1, "<p>large</p>", {{kKeptScript + "?large", large}});
  EXPECT_TRUE(PageCopyStore::page(kKeptPage, 1));
  EXPECT_TRUE(PageCopyStore::resource(kKeptScript + "?large", 1));
  // This is the page numbered 3, the oldest one the loop had left.
  EXPECT_FALSE(PageCopyStore::page(kKeptPage + "?n=" + std::to_string(pages - PageCopyStore::kMaxKeptPages), 1));
}

TEST_F(PageCopyStoreTest, ClearingRemovesEveryCopyAndKeepsTheStoreUsable) {
  keep(kKeptPage, 7, "<p>kept</p>", {{kKeptScript, "x()"}});
  PageCopyStore::setLastUser(7);
  test::await(PageCopyStore::deleteAll());
  EXPECT_FALSE(PageCopyStore::page(kKeptPage, 7));
  EXPECT_FALSE(PageCopyStore::resource(kKeptScript, 7));
  // Works without another init: clearing removes the copies but leaves the store open.
  keep(kKeptPage, 7, "<p>again</p>");
  EXPECT_EQ(PageCopyStore::page(kKeptPage, 7)->document, "<p>again</p>");
}

TEST_F(PageCopyStoreTest, TheLastUserIsKeptAcrossARestart) {
  // 0 stands for no user recorded yet.
  EXPECT_EQ(PageCopyStore::lastUser(), 0);
  PageCopyStore::setLastUser(42);
  // Reset followed by init on the same folder acts as the restart, so the 42 read below has to
  // come from disk.
  PageCopyStore::resetForTesting();
  PageCopyStore::init(dir_);
  EXPECT_EQ(PageCopyStore::lastUser(), 42);
}

TEST_F(PageCopyStoreTest, AFailedWriteReachesTheListenerAndItsAwaiterAndLosesNothingKept) {
  keep(kKeptPage, 7, "<p>kept</p>");
  std::vector<std::string> failures;
  PageCopyStore::setWriteFailureListener([&](const std::string& message) { failures.push_back(message); });
  PageCopyStore::failWritesForTesting(true);
  // The failure is reported twice over: the awaiting caller gets the exception, and the listener
  // is called exactly once with the message.
  EXPECT_THROW(test::await(PageCopyStore::keepDocument(kKeptPage, 7, "<p>lost</p>", "text/html")), std::runtime_error);
  ASSERT_EQ(failures.size(), 1u);
  // The wording is SQLite's own for a full disk, passed on inside the listener's message.
  EXPECT_NE(failures[0].find("database or disk is full"), std::string::npos);
  // The failed write was meant to replace this copy. The old document is still there, so a
  // replacement takes effect completely or not at all.
  EXPECT_EQ(PageCopyStore::page(kKeptPage, 7)->document, "<p>kept</p>");
}

}  // namespace
}  // namespace lorvane

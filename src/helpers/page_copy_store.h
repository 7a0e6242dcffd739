// The kept copies of the service's pages: for each address and signed-in
// user, the document as the service sent it and the scripts, style sheets,
// fonts and images it loaded from the service's hosts, so that the page can
// start again without a network. The client's own SQLite file in the cache
// directory ("pages.sqlite"), beside the response cache and cleared with it;
// not the engine's HTTP cache, whose revalidation and eviction the client
// does not decide.
//
// The newest copy of an address replaces the older one. The store keeps at
// most kMaxKeptPages pages and kMaxKeptBytes of documents and resources
// together; past either bound the oldest pages go, and with them the
// resources no kept page uses. Nothing larger than kMaxKeptItemBytes is kept.
//
// Writes run on a worker thread of the store's own, in order; a failed write
// is reported to the write-failure listener (and thrown to its awaiter).
// Reads are on the calling thread: a document and a resource are small
// enough for the main loop.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/task.h"

namespace lorvane {

struct KeptResource {
  std::string url;
  std::string contentType;
  std::string body;
};

struct KeptPage {
  std::string url;
  std::int64_t userId = 0;
  std::string document;
  std::string contentType;
  std::int64_t savedAt = 0;  // seconds since the epoch
  std::vector<std::string> resources;  // addresses of the resources kept for it
};

class PageCopyStore {
 public:
  static constexpr std::size_t kMaxKeptPages = 8;
  static constexpr std::size_t kMaxKeptBytes = 32u * 1024 * 1024;
  // A document or resource larger than this is not kept: one page alone
  // must not push every other out (the page keeps working without it online).
  static constexpr std::size_t kMaxKeptItemBytes = 8u * 1024 * 1024;

  static std::string databasePath(const std::string& directory);

  // Opens (creating when missing) the store in `directory`. A damaged file is
  // moved aside and a new store starts in its place; any other failure throws.
  static void init(const std::string& directory);
  static bool isOpen();

  // The page's document, replacing the older copy of (url, userId) and the
  // list of resources it used.
  static Task<void> keepDocument(std::string url, std::int64_t userId, std::string document, std::string contentType);
  // A resource the page at `pageUrl` loaded; shared by every page of the
  // user that loads the same address. Nothing happens when that page is not
  // kept (any more).
  static Task<void> keepResource(std::string pageUrl, std::int64_t userId, std::string url, std::string contentType,
                                 std::string body);

  static std::optional<KeptPage> page(const std::string& url, std::int64_t userId);
  // The newest copy of `address` with any query (or none).
  static std::optional<KeptPage> newestPageAt(const std::string& address, std::int64_t userId);
  static std::optional<KeptResource> resource(const std::string& url, std::int64_t userId);

  // The user of the service the client last saw signed in (0: nobody), kept
  // across runs: offline, the page cannot be asked.
  static void setLastUser(std::int64_t userId);
  static std::int64_t lastUser();

  // Removes every copy, after the writes handed over before.
  static Task<void> deleteAll();
  // How many times the store was cleared this run (counted when asked): a
  // page that was loading then is not kept, as it would survive "Clear cache".
  static std::uint64_t clears();

  // Called on the main loop with the message of every failed write.
  static void setWriteFailureListener(std::function<void(const std::string& message)> listener);

  // Closes the store (its worker finishes first) so that init may open it again.
  static void resetForTesting();
  // Every write fails as a full disk does, while set.
  static void failWritesForTesting(bool fail);
};

}  // namespace lorvane

#include "helpers/page_copy_store.h"

#include <glib.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <utility>

#include "helpers/damaged_database.h"
#include "helpers/logger_helper.h"
#include "platform/g_ref_ptr.h"
#include "platform/serial_worker.h"
#include "platform/sqlite.h"

namespace lorvane {
namespace {

constexpr const char* kFileName = "pages.sqlite";

constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS KeptPage (
  url TEXT NOT NULL, userId INTEGER NOT NULL, document BLOB NOT NULL, contentType TEXT NOT NULL,
  savedAt INTEGER NOT NULL, PRIMARY KEY (url, userId));
CREATE TABLE IF NOT EXISTS KeptResource (
  url TEXT NOT NULL, userId INTEGER NOT NULL, body BLOB NOT NULL, contentType TEXT NOT NULL,
  PRIMARY KEY (url, userId));
CREATE TABLE IF NOT EXISTS KeptPageResource (
  pageUrl TEXT NOT NULL, userId INTEGER NOT NULL, url TEXT NOT NULL, PRIMARY KEY (pageUrl, userId, url));
CREATE TABLE IF NOT EXISTS KeptSetting (name TEXT PRIMARY KEY, value INTEGER NOT NULL);
)sql";

constexpr const char* kWho = "Kept pages";

// A statement for one use.
sqlite::Statement query(sqlite::Connection& db, const char* sql) {
  return db.prepare(sql, sqlite::Reuse::once, "prepare a statement");
}

sqlite::Connection open(const std::string& path) {
  auto db = sqlite::Connection::open(path, sqlite::Access::readWrite, kWho);
  db.setBusyTimeout(5000);
  db.execute("PRAGMA journal_mode = WAL", "read " + path);
  db.execute(kSchema, "create the tables of " + path);
  return db;
}

std::atomic<bool>& failingWrites() {
  static std::atomic<bool> failing{false};
  return failing;
}

// Keeps the store within its bounds: the oldest pages go first, then the
// resources that no page kept uses any more.
void evict(sqlite::Connection& db) {
  while (true) {
    auto count = query(db, "SELECT count(*), (SELECT coalesce(sum(length(document)), 0) FROM KeptPage) + "
                           "(SELECT coalesce(sum(length(body)), 0) FROM KeptResource) FROM KeptPage");
    count.step("count the kept pages");
    const auto pages = static_cast<std::size_t>(count.integer(0));
    const auto bytes = static_cast<std::size_t>(count.integer(1));
    if (pages <= 1 || (pages <= PageCopyStore::kMaxKeptPages && bytes <= PageCopyStore::kMaxKeptBytes)) break;
    auto oldest = query(db, "SELECT url, userId FROM KeptPage ORDER BY savedAt, rowid LIMIT 1");
    if (!oldest.step("find the oldest kept page")) break;
    const std::string url = oldest.blob(0);
    const std::int64_t user = oldest.integer(1);
    query(db, "DELETE FROM KeptPage WHERE url = ?1 AND userId = ?2")
        .bindText(1, url)
        .bindInteger(2, user)
        .step("evict a page");
    query(db, "DELETE FROM KeptPageResource WHERE pageUrl = ?1 AND userId = ?2")
        .bindText(1, url)
        .bindInteger(2, user)
        .step("evict a page's resources");
    db.execute("DELETE FROM KeptResource WHERE NOT EXISTS (SELECT 1 FROM KeptPageResource l "
               "WHERE l.url = KeptResource.url AND l.userId = KeptResource.userId)",
               "evict unused resources");
  }
}

// One write transaction on the worker's connection.
void inTransaction(sqlite::Connection& db, const std::function<void()>& work) {
  if (failingWrites()) throw std::runtime_error("Kept pages: cannot write: database or disk is full");
  sqlite::WriteTransaction transaction(db);
  work();
  evict(db);
  transaction.commit();
}

struct Store {
  std::string path;
  sqlite::Connection main;
  sqlite::Connection onWorker;  // opened by the worker's first job
  std::unique_ptr<SerialWorker> worker = std::make_unique<SerialWorker>();
  std::function<void(const std::string&)> failureListener;

  ~Store() { worker.reset(); }
  sqlite::Connection& workerDb() {
    if (!onWorker) onWorker = open(path);
    return onWorker;
  }
};

std::unique_ptr<Store>& storeSlot() {
  static std::unique_ptr<Store> store;
  return store;
}

std::function<void(const std::string&)>& failureListener() {
  static std::function<void(const std::string&)> listener;
  return listener;
}

Task<void> write(std::function<void(sqlite::Connection&)> work) {
  Store* store = storeSlot().get();
  if (!store) co_return;
  try {
    Task<void> running = store->worker->run<void>([store, work = std::move(work)] {
      sqlite::Connection& db = store->workerDb();
      inTransaction(db, [&] { work(db); });
    });
    co_await running;
  } catch (const std::exception& e) {
    if (failureListener()) failureListener()(e.what());
    throw;
  }
}

}  // namespace

std::string PageCopyStore::databasePath(const std::string& directory) {
  GUniquePtr<char> path(g_build_filename(directory.c_str(), kFileName, nullptr));
  return path.get();
}

void PageCopyStore::init(const std::string& directory) {
  if (storeSlot()) throw std::runtime_error("Kept pages: the store is already open");
  g_mkdir_with_parents(directory.c_str(), 0700);
  auto store = std::make_unique<Store>();
  store->path = databasePath(directory);
  if (auto damage = databaseDamage(store->path)) {
    const std::string aside = moveDatabaseAside(store->path);
    logger().e("PageCopyStore: " + *damage + ", moved aside as " + aside);
  }
  store->main = open(store->path);
  storeSlot() = std::move(store);
}

bool PageCopyStore::isOpen() { return storeSlot() != nullptr; }

Task<void> PageCopyStore::keepDocument(std::string url, std::int64_t userId, std::string document,
                                       std::string contentType) {
  const std::int64_t now = g_get_real_time() / G_USEC_PER_SEC;
  Task<void> writing = write([url = std::move(url), userId, document = std::move(document), contentType = std::move(contentType),
                  now](sqlite::Connection& db) {
    query(db, "INSERT OR REPLACE INTO KeptPage (url, userId, document, contentType, savedAt) VALUES (?1, ?2, ?3, ?4, ?5)")
        .bindText(1, url)
        .bindInteger(2, userId)
        .bindBlob(3, document)
        .bindText(4, contentType)
        .bindInteger(5, now)
        .step("keep a page");
    query(db, "DELETE FROM KeptPageResource WHERE pageUrl = ?1 AND userId = ?2")
        .bindText(1, url)
        .bindInteger(2, userId)
        .step("forget the older copy's resources");
  });
  co_await writing;
}

Task<void> PageCopyStore::keepResource(std::string pageUrl, std::int64_t userId, std::string url,
                                       std::string contentType, std::string body) {
  Task<void> writing = write([pageUrl = std::move(pageUrl), userId, url = std::move(url), contentType = std::move(contentType),
                  body = std::move(body)](sqlite::Connection& db) {
    auto page = query(db, "SELECT 1 FROM KeptPage WHERE url = ?1 AND userId = ?2");
    if (!page.bindText(1, pageUrl).bindInteger(2, userId).step("find a kept page")) return;
    query(db, "INSERT OR REPLACE INTO KeptResource (url, userId, body, contentType) VALUES (?1, ?2, ?3, ?4)")
        .bindText(1, url)
        .bindInteger(2, userId)
        .bindBlob(3, body)
        .bindText(4, contentType)
        .step("keep a resource");
    query(db, "INSERT OR IGNORE INTO KeptPageResource (pageUrl, userId, url) VALUES (?1, ?2, ?3)")
        .bindText(1, pageUrl)
        .bindInteger(2, userId)
        .bindText(3, url)
        .step("link a resource");
  });
  co_await writing;
}

std::optional<KeptPage> PageCopyStore::page(const std::string& url, std::int64_t userId) {
  if (!storeSlot()) return std::nullopt;
  sqlite::Connection& db = storeSlot()->main;
  auto found = query(db, "SELECT document, contentType, savedAt FROM KeptPage WHERE url = ?1 AND userId = ?2");
  if (!found.bindText(1, url).bindInteger(2, userId).step("read a kept page")) return std::nullopt;
  KeptPage page{url, userId, found.blob(0), found.blob(1), found.integer(2), {}};
  auto links = query(db, "SELECT url FROM KeptPageResource WHERE pageUrl = ?1 AND userId = ?2");
  links.bindText(1, url).bindInteger(2, userId);
  while (links.step("read a kept page's resources")) page.resources.push_back(links.blob(0));
  return page;
}

std::optional<KeptPage> PageCopyStore::newestPageAt(const std::string& address, std::int64_t userId) {
  if (!storeSlot()) return std::nullopt;
  auto found = query(storeSlot()->main,
                     "SELECT url FROM KeptPage WHERE userId = ?2 AND substr(url, 1, length(?1)) = ?1 AND "
                     "(length(url) = length(?1) OR substr(url, length(?1) + 1, 1) = '?') ORDER BY savedAt DESC, rowid DESC LIMIT 1");
  if (!found.bindText(1, address).bindInteger(2, userId).step("find a kept page")) return std::nullopt;
  return page(found.blob(0), userId);
}

std::optional<KeptResource> PageCopyStore::resource(const std::string& url, std::int64_t userId) {
  if (!storeSlot()) return std::nullopt;
  auto found = query(storeSlot()->main, "SELECT body, contentType FROM KeptResource WHERE url = ?1 AND userId = ?2");
  if (!found.bindText(1, url).bindInteger(2, userId).step("read a kept resource")) return std::nullopt;
  return KeptResource{url, found.blob(1), found.blob(0)};
}

void PageCopyStore::setLastUser(std::int64_t userId) {
  if (!storeSlot() || failingWrites()) return;
  query(storeSlot()->main, "INSERT OR REPLACE INTO KeptSetting (name, value) VALUES ('lastUser', ?1)")
      .bindInteger(1, userId)
      .step("keep the signed-in user");
}

std::int64_t PageCopyStore::lastUser() {
  if (!storeSlot()) return 0;
  auto found = query(storeSlot()->main, "SELECT value FROM KeptSetting WHERE name = 'lastUser'");
  return found.step("read the signed-in user") ? found.integer(0) : 0;
}

std::uint64_t& clearCount() {
  static std::uint64_t count = 0;
  return count;
}

std::uint64_t PageCopyStore::clears() { return clearCount(); }

Task<void> PageCopyStore::deleteAll() {
  ++clearCount();
  Task<void> writing = write([](sqlite::Connection& db) {
    db.execute("DELETE FROM KeptPage; DELETE FROM KeptResource; DELETE FROM KeptPageResource;", "clear the store");
  });
  co_await writing;
}

void PageCopyStore::setWriteFailureListener(std::function<void(const std::string&)> listener) {
  failureListener() = std::move(listener);
}

void PageCopyStore::resetForTesting() { storeSlot().reset(); }

void PageCopyStore::failWritesForTesting(bool fail) { failingWrites() = fail; }

}  // namespace lorvane

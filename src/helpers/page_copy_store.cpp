#include "helpers/page_copy_store.h"

#include <glib.h>
#include <sqlite3.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <utility>

#include "helpers/damaged_database.h"
#include "helpers/logger_helper.h"
#include "platform/g_ref_ptr.h"
#include "platform/serial_worker.h"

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

struct DatabaseCloser {
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using Database = std::unique_ptr<sqlite3, DatabaseCloser>;

struct StatementFinalizer {
  void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

[[noreturn]] void fail(sqlite3* db, const std::string& doing) {
  throw std::runtime_error("Kept pages: cannot " + doing + ": " + sqlite3_errmsg(db));
}

void execute(sqlite3* db, const char* sql, const std::string& doing) {
  if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) fail(db, doing);
}

// A statement bound with texts, blobs and numbers in order.
class Query {
 public:
  Query(sqlite3* db, const char* sql) : db_(db) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK) fail(db, "prepare a statement");
    statement_.reset(statement);
  }
  Query& text(const std::string& value) {
    sqlite3_bind_text(statement_.get(), ++bound_, value.data(), static_cast<int>(value.size()), SQLITE_STATIC);
    return *this;
  }
  Query& blob(const std::string& value) {
    sqlite3_bind_blob64(statement_.get(), ++bound_, value.data(), value.size(), SQLITE_STATIC);
    return *this;
  }
  Query& number(std::int64_t value) {
    sqlite3_bind_int64(statement_.get(), ++bound_, value);
    return *this;
  }
  // Whether a row came.
  bool step(const std::string& doing) {
    const int rc = sqlite3_step(statement_.get());
    if (rc == SQLITE_ROW) return true;
    if (rc != SQLITE_DONE) fail(db_, doing);
    return false;
  }
  std::string column(int index) const {
    const void* data = sqlite3_column_blob(statement_.get(), index);
    const int size = sqlite3_column_bytes(statement_.get(), index);
    return data ? std::string(static_cast<const char*>(data), static_cast<std::size_t>(size)) : std::string();
  }
  std::int64_t integer(int index) const { return sqlite3_column_int64(statement_.get(), index); }

 private:
  sqlite3* db_;
  Statement statement_;
  int bound_ = 0;
};

Database open(const std::string& path) {
  sqlite3* raw = nullptr;
  const int rc = sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                                 nullptr);
  Database db(raw);
  if (rc != SQLITE_OK) fail(db.get(), "open " + path);
  sqlite3_busy_timeout(db.get(), 5000);
  execute(db.get(), "PRAGMA journal_mode = WAL", "read " + path);
  execute(db.get(), kSchema, "create the tables of " + path);
  return db;
}

std::atomic<bool>& failingWrites() {
  static std::atomic<bool> failing{false};
  return failing;
}

// Keeps the store within its bounds: the oldest pages go first, then the
// resources that no page kept uses any more.
void evict(sqlite3* db) {
  while (true) {
    Query count(db, "SELECT count(*), (SELECT coalesce(sum(length(document)), 0) FROM KeptPage) + "
                    "(SELECT coalesce(sum(length(body)), 0) FROM KeptResource) FROM KeptPage");
    count.step("count the kept pages");
    const auto pages = static_cast<std::size_t>(count.integer(0));
    const auto bytes = static_cast<std::size_t>(count.integer(1));
    if (pages <= 1 || (pages <= PageCopyStore::kMaxKeptPages && bytes <= PageCopyStore::kMaxKeptBytes)) break;
    Query oldest(db, "SELECT url, userId FROM KeptPage ORDER BY savedAt, rowid LIMIT 1");
    if (!oldest.step("find the oldest kept page")) break;
    const std::string url = oldest.column(0);
    const std::int64_t user = oldest.integer(1);
    Query(db, "DELETE FROM KeptPage WHERE url = ?1 AND userId = ?2").text(url).number(user).step("evict a page");
    Query(db, "DELETE FROM KeptPageResource WHERE pageUrl = ?1 AND userId = ?2")
        .text(url)
        .number(user)
        .step("evict a page's resources");
    execute(db,
            "DELETE FROM KeptResource WHERE NOT EXISTS (SELECT 1 FROM KeptPageResource l "
            "WHERE l.url = KeptResource.url AND l.userId = KeptResource.userId)",
            "evict unused resources");
  }
}

// One write transaction on the worker's connection.
void inTransaction(sqlite3* db, const std::function<void()>& work) {
  if (failingWrites()) throw std::runtime_error("Kept pages: cannot write: database or disk is full");
  execute(db, "BEGIN IMMEDIATE", "begin a write transaction");
  try {
    work();
    evict(db);
    execute(db, "COMMIT", "commit a write transaction");
  } catch (...) {
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
}

struct Store {
  std::string path;
  Database main;
  Database onWorker;  // opened by the worker's first job
  std::unique_ptr<SerialWorker> worker = std::make_unique<SerialWorker>();
  std::function<void(const std::string&)> failureListener;

  ~Store() { worker.reset(); }
  sqlite3* workerDb() {
    if (!onWorker) onWorker = open(path);
    return onWorker.get();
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

Task<void> write(std::function<void(sqlite3*)> work) {
  Store* store = storeSlot().get();
  if (!store) co_return;
  try {
    Task<void> running = store->worker->run<void>([store, work = std::move(work)] {
      sqlite3* db = store->workerDb();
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
                  now](sqlite3* db) {
    Query(db, "INSERT OR REPLACE INTO KeptPage (url, userId, document, contentType, savedAt) VALUES (?1, ?2, ?3, ?4, ?5)")
        .text(url)
        .number(userId)
        .blob(document)
        .text(contentType)
        .number(now)
        .step("keep a page");
    Query(db, "DELETE FROM KeptPageResource WHERE pageUrl = ?1 AND userId = ?2")
        .text(url)
        .number(userId)
        .step("forget the older copy's resources");
  });
  co_await writing;
}

Task<void> PageCopyStore::keepResource(std::string pageUrl, std::int64_t userId, std::string url,
                                       std::string contentType, std::string body) {
  Task<void> writing = write([pageUrl = std::move(pageUrl), userId, url = std::move(url), contentType = std::move(contentType),
                  body = std::move(body)](sqlite3* db) {
    Query page(db, "SELECT 1 FROM KeptPage WHERE url = ?1 AND userId = ?2");
    if (!page.text(pageUrl).number(userId).step("find a kept page")) return;
    Query(db, "INSERT OR REPLACE INTO KeptResource (url, userId, body, contentType) VALUES (?1, ?2, ?3, ?4)")
        .text(url)
        .number(userId)
        .blob(body)
        .text(contentType)
        .step("keep a resource");
    Query(db, "INSERT OR IGNORE INTO KeptPageResource (pageUrl, userId, url) VALUES (?1, ?2, ?3)")
        .text(pageUrl)
        .number(userId)
        .text(url)
        .step("link a resource");
  });
  co_await writing;
}

std::optional<KeptPage> PageCopyStore::page(const std::string& url, std::int64_t userId) {
  if (!storeSlot()) return std::nullopt;
  sqlite3* db = storeSlot()->main.get();
  Query found(db, "SELECT document, contentType, savedAt FROM KeptPage WHERE url = ?1 AND userId = ?2");
  if (!found.text(url).number(userId).step("read a kept page")) return std::nullopt;
  KeptPage page{url, userId, found.column(0), found.column(1), found.integer(2), {}};
  Query links(db, "SELECT url FROM KeptPageResource WHERE pageUrl = ?1 AND userId = ?2");
  links.text(url).number(userId);
  while (links.step("read a kept page's resources")) page.resources.push_back(links.column(0));
  return page;
}

std::optional<KeptPage> PageCopyStore::newestPageAt(const std::string& address, std::int64_t userId) {
  if (!storeSlot()) return std::nullopt;
  Query found(storeSlot()->main.get(),
              "SELECT url FROM KeptPage WHERE userId = ?2 AND substr(url, 1, length(?1)) = ?1 AND "
              "(length(url) = length(?1) OR substr(url, length(?1) + 1, 1) = '?') ORDER BY savedAt DESC, rowid DESC LIMIT 1");
  if (!found.text(address).number(userId).step("find a kept page")) return std::nullopt;
  return page(found.column(0), userId);
}

std::optional<KeptResource> PageCopyStore::resource(const std::string& url, std::int64_t userId) {
  if (!storeSlot()) return std::nullopt;
  Query found(storeSlot()->main.get(), "SELECT body, contentType FROM KeptResource WHERE url = ?1 AND userId = ?2");
  if (!found.text(url).number(userId).step("read a kept resource")) return std::nullopt;
  return KeptResource{url, found.column(1), found.column(0)};
}

void PageCopyStore::setLastUser(std::int64_t userId) {
  if (!storeSlot() || failingWrites()) return;
  Query(storeSlot()->main.get(), "INSERT OR REPLACE INTO KeptSetting (name, value) VALUES ('lastUser', ?1)")
      .number(userId)
      .step("keep the signed-in user");
}

std::int64_t PageCopyStore::lastUser() {
  if (!storeSlot()) return 0;
  Query found(storeSlot()->main.get(), "SELECT value FROM KeptSetting WHERE name = 'lastUser'");
  return found.step("read the signed-in user") ? found.integer(0) : 0;
}

std::uint64_t& clearCount() {
  static std::uint64_t count = 0;
  return count;
}

std::uint64_t PageCopyStore::clears() { return clearCount(); }

Task<void> PageCopyStore::deleteAll() {
  ++clearCount();
  Task<void> writing = write([](sqlite3* db) {
    execute(db, "DELETE FROM KeptPage; DELETE FROM KeptResource; DELETE FROM KeptPageResource;", "clear the store");
  });
  co_await writing;
}

void PageCopyStore::setWriteFailureListener(std::function<void(const std::string&)> listener) {
  failureListener() = std::move(listener);
}

void PageCopyStore::resetForTesting() { storeSlot().reset(); }

void PageCopyStore::failWritesForTesting(bool fail) { failingWrites() = fail; }

}  // namespace lorvane

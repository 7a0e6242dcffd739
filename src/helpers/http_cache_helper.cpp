#include "helpers/http_cache_helper.h"

#include <glib.h>
#include <glib/gstdio.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>

#include "helpers/damaged_database.h"
#include "helpers/logger_helper.h"
#include "platform/g_ref_ptr.h"
#include "platform/serial_worker.h"
#include "platform/sqlite.h"
#include "platform/unfinished_work.h"

namespace lorvane {
namespace {

constexpr const char* kDatabaseFileName = "default.sqlite";

// The key (url, method, userId) is unique: put is the only writer and keeps
// one record per key, and the index serves the lookup. The default BINARY
// collation keeps letter case apart.
constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS HttpCacheModel (
  id INTEGER PRIMARY KEY,
  url TEXT NOT NULL,
  method TEXT NOT NULL,
  body TEXT NOT NULL DEFAULT '',
  userId INTEGER NOT NULL,
  createdAt INTEGER,
  contentType TEXT NOT NULL DEFAULT ''
);
CREATE UNIQUE INDEX IF NOT EXISTS HttpCacheModel_key ON HttpCacheModel (url, method, userId);
)sql";

// No ORDER BY: the unique key index lets at most one record match.
constexpr const char* kSelectByKey =
    "SELECT id, url, method, body, userId, createdAt, contentType FROM HttpCacheModel "
    "WHERE url = ?1 AND method = ?2 AND userId = ?3";
// Only the id: the key index holds everything this reads, so a record's
// body, however large, is never touched.
constexpr const char* kSelectIdByKey = "SELECT id FROM HttpCacheModel WHERE url = ?1 AND method = ?2 AND userId = ?3";
// Insert or update by id: a NULL id takes the next free one.
constexpr const char* kUpsertById =
    "INSERT OR REPLACE INTO HttpCacheModel (id, url, method, body, userId, createdAt, contentType) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)";
constexpr const char* kDeleteAll = "DELETE FROM HttpCacheModel";

constexpr const char* kWho = "HTTP cache";

// One open connection with its statements, prepared once. A connection is
// used by one thread at a time.
struct Connection {
  sqlite::Connection db;  // declared first: closed after the statements
  sqlite::Statement selectByKey;
  sqlite::Statement selectIdByKey;
  sqlite::Statement upsertById;
  sqlite::Statement deleteAll;
};

std::unique_ptr<Connection> openWorkerConnection(const std::string& path);

// The store: the main loop's connection, and the worker that takes what the
// main loop must not wait for, with a connection of its own (opened on the
// worker's thread with its first job).
struct Store {
  std::string path;
  Connection main;
  std::unique_ptr<Connection> onWorker;
  std::unique_ptr<SerialWorker> worker = std::make_unique<SerialWorker>();

  ~Store() { worker.reset(); }  // its jobs use onWorker: they finish first

  // Only from a job of `worker`.
  Connection& workerConnection() {
    if (!onWorker) onWorker = openWorkerConnection(path);
    return *onWorker;
  }
};

std::unique_ptr<Store>& storeSlot() {
  static std::unique_ptr<Store> store;
  return store;
}

Store& openedStore() {
  auto& store = storeSlot();
  if (!store) throw std::runtime_error("HTTP cache: the store is not open");
  return *store;
}

// A record's key (address, method, user) in the first three parameters.
void bindKey(sqlite::Statement& statement, const HttpCacheModel& key) {
  statement.bindText(1, key.url).bindText(2, key.method).bindInteger(3, key.userId);
}

std::optional<HttpCacheModel> selectByKey(Connection& store, const HttpCacheModel& key) {
  sqlite::StatementUse use(store.selectByKey);
  sqlite::Statement& statement = *use;
  bindKey(statement, key);
  if (!statement.step("look up a cached response")) return std::nullopt;
  HttpCacheModel found(statement.text(2), statement.text(1), statement.integer(4), statement.text(3),
                       statement.text(6));
  found.id = statement.integer(0);
  found.createdAt = statement.isNull(5) ? std::nullopt : std::optional<std::int64_t>(statement.integer(5));
  return found;
}

std::optional<std::int64_t> selectIdByKey(Connection& store, const HttpCacheModel& key) {
  sqlite::StatementUse use(store.selectIdByKey);
  bindKey(*use, key);
  if (!use->step("look up a cached response")) return std::nullopt;
  return use->integer(0);
}

enum class Side { mainLoop, worker };

// The body of put, inside a write transaction that the caller holds. On the
// main loop the record being replaced is read whole: a large one fails there
// with SQLITE_TOOBIG before any of it is read, and that sends the put to the
// worker, since freeing a large record's pages takes as long as reading them.
// The worker only needs the id.
std::int64_t replaceOrInsert(Connection& store, const HttpCacheModel& model, Side side) {
  std::int64_t id = model.id;
  if (side == Side::mainLoop) {
    if (auto existing = selectByKey(store, model)) id = existing->id;
  } else if (auto existing = selectIdByKey(store, model)) {
    id = *existing;
  }
  sqlite::StatementUse use(store.upsertById);
  use->bindInteger(1, id == HttpCacheModel::autoIncrementId ? std::nullopt : std::optional<std::int64_t>(id))
      .bindText(2, model.url)
      .bindText(3, model.method)
      .bindText(4, model.body)
      .bindInteger(5, model.userId)
      .bindInteger(6, model.createdAt)
      .bindText(7, model.contentType)
      .step("store a cached response");
  return store.db.lastInsertRowid();
}

// Kept for the life of the connection.
sqlite::Statement prepareKept(sqlite::Connection& db, const char* sql) {
  return db.prepare(sql, sqlite::Reuse::many, std::string("prepare \"") + sql + "\"");
}

void openFile(Connection& connection, const std::string& path) {
  connection.db = sqlite::Connection::open(path, sqlite::Access::readWrite, kWho);
  if (connection.db.readOnly()) throw std::runtime_error("HTTP cache: cannot open " + path + " for writing");
}

void prepareStatements(Connection& connection) {
  sqlite::Connection& db = connection.db;
  connection.selectByKey = prepareKept(db, kSelectByKey);
  connection.selectIdByKey = prepareKept(db, kSelectIdByKey);
  connection.upsertById = prepareKept(db, kUpsertById);
  connection.deleteAll = prepareKept(db, kDeleteAll);
}

// Opens the file and makes sure the table is there. Reading a file that is
// not a database, or a damaged one, fails here with SQLITE_NOTADB or
// SQLITE_CORRUPT, before anything is written to it.
std::unique_ptr<Store> openStore(const std::string& path) {
  auto store = std::make_unique<Store>();
  store->path = path;
  openFile(store->main, path);
  sqlite::Connection& db = store->main.db;
  try {
    // WAL lets a commit append to the log instead of rewriting pages, and
    // lets the worker's connection write while this one reads. With
    // synchronous=NORMAL a power cut may lose the last few cached responses,
    // never the consistency of the file, and no commit waits for the disk.
    // The switch itself (on a new file: its first pages) is not waited for
    // either: it is milliseconds of start-up, and a file a power cut damaged
    // there is put aside like any damaged file, with nothing in it yet.
    // The journal mode is the first statement that reads the file.
    db.execute("PRAGMA synchronous = OFF", "set the synchronous mode");
    db.execute("PRAGMA journal_mode = WAL", "read " + path);
    db.execute("PRAGMA synchronous = NORMAL", "set the synchronous mode");
    // 8 MiB of page cache (the default is 2) holds the interior pages of the
    // table and the key index up to millions of records, so that a lookup
    // reads about two leaf pages whatever the size of the store.
    db.execute("PRAGMA cache_size = -8192", "set the cache size");
    db.execute(kSchema, "create the table");
    prepareStatements(store->main);
    // The main loop's connection refuses any value above this size, and
    // refuses it before reading it: a record that is too large to handle on
    // the main loop shows itself as SQLITE_TOOBIG at once, and its work goes
    // to the worker (see get, lookup and put).
    db.setLengthLimit(static_cast<int>(kLargestCacheValueOnMainLoop));
  } catch (...) {
    // Closing would checkpoint the write-ahead log into the file; a file we
    // could not use is left exactly as it was.
    db.keepFilesAsTheyAreOnClose();
    throw;
  }
  return store;
}

// The worker's connection to the file the main connection opened (and made
// a WAL database). It has no length limit; it may wait for a lock, which the
// main connection never holds for long.
std::unique_ptr<Connection> openWorkerConnection(const std::string& path) {
  auto connection = std::make_unique<Connection>();
  openFile(*connection, path);
  connection->db.setBusyTimeout(5000);
  connection->db.execute("PRAGMA synchronous = NORMAL", "set the synchronous mode");
  prepareStatements(*connection);
  return connection;
}

// One put in a write transaction of its own.
std::int64_t putOn(Connection& connection, const HttpCacheModel& model, Side side) {
  sqlite::WriteTransaction transaction(connection.db);
  const std::int64_t id = replaceOrInsert(connection, model, side);
  transaction.commit();
  return id;
}

// Whether the record's row stays below the main connection's limit (the
// row's other fields and its header are counted generously).
bool fitsMainLoop(const HttpCacheModel& model) {
  return model.url.size() + model.method.size() + model.body.size() + model.contentType.size() + 64 <=
         kLargestCacheValueOnMainLoop;
}

// Whether the JSON text of `value` is at most about `limit` bytes long, told
// without writing it: a walk that stops as soon as the count passes the
// limit, so a large value costs no more than a small one.
bool jsonTextAtMost(const nlohmann::json& value, std::size_t limit) {
  std::size_t count = 0;
  const auto walk = [&](const auto& self, const nlohmann::json& node) -> bool {
    if (node.is_string()) {
      count += node.get_ref<const std::string&>().size() + 2;
    } else if (node.is_object()) {
      for (const auto& item : node.items()) {
        count += item.key().size() + 4;
        if (count > limit || !self(self, item.value())) return false;
      }
    } else if (node.is_array()) {
      for (const auto& element : node) {
        count += 1;
        if (count > limit || !self(self, element)) return false;
      }
    } else {
      count += 8;
    }
    return count <= limit;
  };
  return walk(walk, value);
}

void logNotStored(std::size_t bytes, const std::string& url) {
  logger().w("HttpCacheHelper.put: not stored: " + std::to_string(bytes) + " bytes is above the bound of " +
             std::to_string(kMaxCachedBodyBytes) + ", url: " + url);
}

}  // namespace

std::string HttpCacheHelper::databasePath(const std::string& directory) {
  GUniquePtr<char> path(g_build_filename(directory.c_str(), kDatabaseFileName, nullptr));
  return path.get();
}

Task<void> HttpCacheHelper::init(std::string directory) {
  if (storeSlot()) throw std::runtime_error("HTTP cache: the store is already open");
  if (g_mkdir_with_parents(directory.c_str(), 0700) != 0) {
    throw std::runtime_error("HTTP cache: cannot create the directory " + directory + ": " + std::strerror(errno));
  }
  const std::string path = databasePath(directory);
  // Opening reads the file, and the first time creates it and waits for the
  // disk: that runs on a thread of its own while the other initialisers of
  // start-up go on, and the store is handed to the main loop when it is open.
  SerialWorker opener;
  std::function<std::unique_ptr<Store>()> open = [path] { return openStore(path); };
  std::optional<std::string> damage;
  try {
    Task<std::unique_ptr<Store>> opening = opener.run(open);
    storeSlot() = co_await opening;
  } catch (const sqlite::Error& error) {
    if (!error.damagedFile()) throw;
    damage = error.what();
  }
  if (!damage) co_return;
  // The cache only saves round trips: start empty rather than not at all,
  // and keep the old file for whoever wants to look at it.
  std::function<std::string()> putAside = [path] {
    try {
      return moveDatabaseAside(path);
    } catch (const std::runtime_error& error) {
      throw std::runtime_error(std::string("HTTP cache: ") + error.what());
    }
  };
  std::string aside;
  try {
    Task<std::string> puttingAside = opener.run(std::move(putAside));
    aside = co_await puttingAside;
  } catch (const std::runtime_error& error) {
    // The message says which files moved, if any, and where they are.
    logger().e("HttpCacheHelper: the cache database is unreadable and could not be moved aside", error.what());
    throw;
  }
  logger().e("HttpCacheHelper: the cache database was unreadable; moved it to " + aside + " and started an empty one",
             *damage);
  Task<std::unique_ptr<Store>> reopening = opener.run(std::move(open));
  storeSlot() = co_await reopening;
}

std::optional<HttpCacheModel> HttpCacheHelper::get(const HttpCacheModel& model) {
  Store& store = openedStore();
  try {
    return selectByKey(store.main, model);
  } catch (const sqlite::Error& error) {
    if (!error.tooBig()) throw;
  }
  // A large record asked for synchronously: read here all the same, with the
  // limit lifted for this one statement.
  struct RestoreLimit {
    sqlite::Connection& db;
    int limit;
    ~RestoreLimit() { db.setLengthLimit(limit); }
  } restore{store.main.db, store.main.db.setLengthLimit(std::numeric_limits<int>::max())};
  return selectByKey(store.main, model);
}

Task<std::optional<HttpCacheModel>> HttpCacheHelper::lookup(HttpCacheModel model) {
  Store& store = openedStore();
  if (store.worker->pending() == 0) {
    try {
      co_return selectByKey(store.main, model);
    } catch (const sqlite::Error& error) {
      if (!error.tooBig()) throw;
    }
  }
  // The job and its task are named: GCC 12 mishandles temporaries of a
  // co_await expression.
  std::function<std::optional<HttpCacheModel>()> job = [&store, model = std::move(model)] {
    return selectByKey(store.workerConnection(), model);
  };
  Task<std::optional<HttpCacheModel>> looking = store.worker->run(std::move(job));
  std::optional<HttpCacheModel> found = co_await looking;
  co_return found;
}

Task<std::optional<std::int64_t>> HttpCacheHelper::put(HttpCacheModel model, nlohmann::json parsed) {
  Store& store = openedStore();
  if (!parsed.is_null() && !jsonTextAtMost(parsed, kLargestCacheValueOnMainLoop)) {
    // Writing the text of a large value takes as long as storing it, and
    // releasing the value nearly as long: both on the worker.
    struct Outcome {
      std::optional<std::int64_t> id;
      std::size_t bytes = 0;
    };
    const std::string url = model.url;
    std::function<Outcome()> job = [&store, model = std::move(model), parsed = std::move(parsed)]() mutable {
      model.body = parsed.dump();
      parsed = nullptr;
      if (model.body.size() > kMaxCachedBodyBytes) return Outcome{std::nullopt, model.body.size()};
      return Outcome{putOn(store.workerConnection(), model, Side::worker), model.body.size()};
    };
    UnfinishedWork::Hold stillWriting;
    Task<Outcome> writing = store.worker->run(std::move(job));
    const Outcome outcome = co_await writing;
    if (!outcome.id) logNotStored(outcome.bytes, url);
    co_return outcome.id;
  }
  if (!parsed.is_null()) model.body = parsed.dump();
  if (model.body.size() > kMaxCachedBodyBytes) {
    logNotStored(model.body.size(), model.url);
    co_return std::nullopt;
  }
  if (store.worker->pending() == 0 && fitsMainLoop(model)) {
    try {
      co_return putOn(store.main, model, Side::mainLoop);
    } catch (const sqlite::Error& error) {
      if (!error.tooBig()) throw;  // the record it replaces is a large one
    }
  }
  std::function<std::int64_t()> job = [&store, model = std::move(model)] {
    return putOn(store.workerConnection(), model, Side::worker);
  };
  // Quitting waits for a record on its way (a map just seen).
  UnfinishedWork::Hold stillWriting;
  Task<std::int64_t> writing = store.worker->run(std::move(job));
  const std::int64_t id = co_await writing;
  co_return id;
}

Task<void> HttpCacheHelper::deleteAll() {
  Store& store = openedStore();
  // On the worker: clearing frees every page of every record, large ones
  // included, and it comes after the writes handed over before it.
  std::function<void()> job = [&store] {
    Connection& connection = store.workerConnection();
    sqlite::WriteTransaction transaction(connection.db);
    sqlite::StatementUse(connection.deleteAll)->step("clear the cache");
    transaction.commit();
  };
  // The person asked for it: quitting right after must not leave the
  // records there for the next start.
  UnfinishedWork::Hold stillClearing;
  Task<void> clearing = store.worker->run(std::move(job));
  co_await clearing;
}

void HttpCacheHelper::resetForTesting() { storeSlot().reset(); }

Task<void> HttpCacheHelper::runOnWorkerForTesting(std::function<void()> job) {
  UnfinishedWork::Hold stillWorking;
  Task<void> running = openedStore().worker->run(std::move(job));
  co_await running;
}

void HttpCacheHelper::putAllForTesting(std::size_t count, const std::function<HttpCacheModel(std::size_t)>& make) {
  Connection& connection = openedStore().main;
  sqlite::WriteTransaction transaction(connection.db);
  for (std::size_t i = 0; i < count; ++i) replaceOrInsert(connection, make(i), Side::mainLoop);
  transaction.commit();
}

}  // namespace lorvane

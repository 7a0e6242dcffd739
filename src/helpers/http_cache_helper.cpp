#include "helpers/http_cache_helper.h"

#include <glib.h>
#include <glib/gstdio.h>
#include <sqlite3.h>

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

// An SQLite failure with its result code, so that opening can tell a damaged
// file from every other failure.
class SqliteError : public std::runtime_error {
 public:
  SqliteError(const std::string& message, int code) : std::runtime_error(message), code_(code) {}
  bool damagedFile() const {
    const int primary = code_ & 0xff;
    return primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT;
  }
  // A value above the connection's length limit (see openStore).
  bool tooBig() const { return (code_ & 0xff) == SQLITE_TOOBIG; }

 private:
  int code_;
};

[[noreturn]] void fail(sqlite3* db, int code, const std::string& doing) {
  const char* detail = db ? sqlite3_errmsg(db) : sqlite3_errstr(code);
  throw SqliteError("HTTP cache: cannot " + doing + ": " + detail, code);
}

struct StatementFinalizer {
  void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

struct DatabaseCloser {
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};

// One open connection with its statements, prepared once. A connection is
// used by one thread at a time.
struct Connection {
  std::unique_ptr<sqlite3, DatabaseCloser> db;  // declared first: closed after the statements
  Statement begin;
  Statement commit;
  Statement rollback;
  Statement selectByKey;
  Statement selectIdByKey;
  Statement upsertById;
  Statement deleteAll;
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

// Leaves a cached statement ready for its next use, whatever happened.
class StatementUse {
 public:
  explicit StatementUse(const Statement& statement) : statement_(statement.get()) {}
  ~StatementUse() {
    sqlite3_reset(statement_);
    sqlite3_clear_bindings(statement_);
  }
  StatementUse(const StatementUse&) = delete;
  StatementUse& operator=(const StatementUse&) = delete;
  sqlite3_stmt* get() const { return statement_; }

 private:
  sqlite3_stmt* statement_;
};

void bindText(sqlite3* db, sqlite3_stmt* statement, int index, const std::string& text) {
  // SQLITE_STATIC: the text outlives the step, and the use resets the binding.
  const int rc = sqlite3_bind_text64(statement, index, text.data(), text.size(), SQLITE_STATIC, SQLITE_UTF8);
  if (rc != SQLITE_OK) fail(db, rc, "bind a value");
}

void bindInteger(sqlite3* db, sqlite3_stmt* statement, int index, std::optional<std::int64_t> value) {
  const int rc = value ? sqlite3_bind_int64(statement, index, *value) : sqlite3_bind_null(statement, index);
  if (rc != SQLITE_OK) fail(db, rc, "bind a value");
}

void runToEnd(sqlite3* db, const Statement& statement, const char* doing) {
  StatementUse use(statement);
  const int rc = sqlite3_step(use.get());
  if (rc != SQLITE_DONE && rc != SQLITE_ROW) fail(db, rc, doing);
}

std::string columnText(sqlite3_stmt* statement, int column) {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
  if (!text) return "";
  return std::string(text, sqlite3_column_bytes(statement, column));
}

// One write transaction: committed by commit(), rolled back otherwise.
class WriteTransaction {
 public:
  explicit WriteTransaction(Connection& store) : store_(store) {
    runToEnd(store_.db.get(), store_.begin, "begin a write transaction");
  }
  ~WriteTransaction() {
    // A failed COMMIT may already have ended the transaction.
    if (!committed_ && !sqlite3_get_autocommit(store_.db.get())) {
      StatementUse use(store_.rollback);
      sqlite3_step(use.get());
    }
  }
  WriteTransaction(const WriteTransaction&) = delete;
  WriteTransaction& operator=(const WriteTransaction&) = delete;

  void commit() {
    runToEnd(store_.db.get(), store_.commit, "commit a write transaction");
    committed_ = true;
  }

 private:
  Connection& store_;
  bool committed_ = false;
};

// A record's key (address, method, user) in the first three parameters.
void bindKey(sqlite3* db, sqlite3_stmt* statement, const HttpCacheModel& key) {
  bindText(db, statement, 1, key.url);
  bindText(db, statement, 2, key.method);
  bindInteger(db, statement, 3, key.userId);
}

std::optional<HttpCacheModel> selectByKey(Connection& store, const HttpCacheModel& key) {
  sqlite3* db = store.db.get();
  StatementUse use(store.selectByKey);
  sqlite3_stmt* statement = use.get();
  bindKey(db, statement, key);
  const int rc = sqlite3_step(statement);
  if (rc == SQLITE_DONE) return std::nullopt;
  if (rc != SQLITE_ROW) fail(db, rc, "look up a cached response");
  HttpCacheModel found(columnText(statement, 2), columnText(statement, 1), sqlite3_column_int64(statement, 4),
                       columnText(statement, 3), columnText(statement, 6));
  found.id = sqlite3_column_int64(statement, 0);
  found.createdAt = sqlite3_column_type(statement, 5) == SQLITE_NULL
                        ? std::nullopt
                        : std::optional<std::int64_t>(sqlite3_column_int64(statement, 5));
  return found;
}

std::optional<std::int64_t> selectIdByKey(Connection& store, const HttpCacheModel& key) {
  sqlite3* db = store.db.get();
  StatementUse use(store.selectIdByKey);
  sqlite3_stmt* statement = use.get();
  bindKey(db, statement, key);
  const int rc = sqlite3_step(statement);
  if (rc == SQLITE_DONE) return std::nullopt;
  if (rc != SQLITE_ROW) fail(db, rc, "look up a cached response");
  return sqlite3_column_int64(statement, 0);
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
  sqlite3* db = store.db.get();
  StatementUse use(store.upsertById);
  sqlite3_stmt* statement = use.get();
  bindInteger(db, statement, 1, id == HttpCacheModel::autoIncrementId ? std::nullopt : std::optional<std::int64_t>(id));
  bindText(db, statement, 2, model.url);
  bindText(db, statement, 3, model.method);
  bindText(db, statement, 4, model.body);
  bindInteger(db, statement, 5, model.userId);
  bindInteger(db, statement, 6, model.createdAt);
  bindText(db, statement, 7, model.contentType);
  const int rc = sqlite3_step(statement);
  if (rc != SQLITE_DONE) fail(db, rc, "store a cached response");
  return sqlite3_last_insert_rowid(db);
}

void execute(sqlite3* db, const char* sql, const std::string& doing) {
  char* message = nullptr;
  const int rc = sqlite3_exec(db, sql, nullptr, nullptr, &message);
  if (rc != SQLITE_OK) {
    const std::string detail = message ? message : sqlite3_errstr(rc);
    sqlite3_free(message);
    throw SqliteError("HTTP cache: cannot " + doing + ": " + detail, rc);
  }
}

Statement prepare(sqlite3* db, const char* sql) {
  sqlite3_stmt* statement = nullptr;
  const int rc = sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr);
  if (rc != SQLITE_OK) fail(db, rc, std::string("prepare \"") + sql + "\"");
  return Statement(statement);
}

sqlite3* openFile(Connection& connection, const std::string& path) {
  sqlite3* db = nullptr;
  const int rc = sqlite3_open_v2(path.c_str(), &db,
                                 SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX |
                                     SQLITE_OPEN_EXRESCODE,
                                 nullptr);
  connection.db.reset(db);
  if (rc != SQLITE_OK) fail(db, rc, "open " + path);
  if (sqlite3_db_readonly(db, "main") == 1) {
    throw std::runtime_error("HTTP cache: cannot open " + path + " for writing");
  }
  return db;
}

void prepareStatements(Connection& connection) {
  sqlite3* db = connection.db.get();
  connection.begin = prepare(db, "BEGIN IMMEDIATE");
  connection.commit = prepare(db, "COMMIT");
  connection.rollback = prepare(db, "ROLLBACK");
  connection.selectByKey = prepare(db, kSelectByKey);
  connection.selectIdByKey = prepare(db, kSelectIdByKey);
  connection.upsertById = prepare(db, kUpsertById);
  connection.deleteAll = prepare(db, kDeleteAll);
}

// Opens the file and makes sure the table is there. Reading a file that is
// not a database, or a damaged one, fails here with SQLITE_NOTADB or
// SQLITE_CORRUPT, before anything is written to it.
std::unique_ptr<Store> openStore(const std::string& path) {
  auto store = std::make_unique<Store>();
  store->path = path;
  sqlite3* db = openFile(store->main, path);
  try {
    // WAL lets a commit append to the log instead of rewriting pages, and
    // lets the worker's connection write while this one reads. With
    // synchronous=NORMAL a power cut may lose the last few cached responses,
    // never the consistency of the file, and no commit waits for the disk.
    // The switch itself (on a new file: its first pages) is not waited for
    // either: it is milliseconds of start-up, and a file a power cut damaged
    // there is put aside like any damaged file, with nothing in it yet.
    // The journal mode is the first statement that reads the file.
    execute(db, "PRAGMA synchronous = OFF", "set the synchronous mode");
    execute(db, "PRAGMA journal_mode = WAL", "read " + path);
    execute(db, "PRAGMA synchronous = NORMAL", "set the synchronous mode");
    // 8 MiB of page cache (the default is 2) holds the interior pages of the
    // table and the key index up to millions of records, so that a lookup
    // reads about two leaf pages whatever the size of the store.
    execute(db, "PRAGMA cache_size = -8192", "set the cache size");
    execute(db, kSchema, "create the table");
    prepareStatements(store->main);
    // The main loop's connection refuses any value above this size, and
    // refuses it before reading it: a record that is too large to handle on
    // the main loop shows itself as SQLITE_TOOBIG at once, and its work goes
    // to the worker (see get, lookup and put).
    sqlite3_limit(db, SQLITE_LIMIT_LENGTH, static_cast<int>(kLargestCacheValueOnMainLoop));
  } catch (...) {
    // Closing would checkpoint the write-ahead log into the file; a file we
    // could not use is left exactly as it was.
    sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    throw;
  }
  return store;
}

// The worker's connection to the file the main connection opened (and made
// a WAL database). It has no length limit; it may wait for a lock, which the
// main connection never holds for long.
std::unique_ptr<Connection> openWorkerConnection(const std::string& path) {
  auto connection = std::make_unique<Connection>();
  sqlite3* db = openFile(*connection, path);
  sqlite3_busy_timeout(db, 5000);
  execute(db, "PRAGMA synchronous = NORMAL", "set the synchronous mode");
  prepareStatements(*connection);
  return connection;
}

// One put in a write transaction of its own.
std::int64_t putOn(Connection& connection, const HttpCacheModel& model, Side side) {
  WriteTransaction transaction(connection);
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
  } catch (const SqliteError& error) {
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
  } catch (const SqliteError& error) {
    if (!error.tooBig()) throw;
  }
  // A large record asked for synchronously: read here all the same, with the
  // limit lifted for this one statement.
  sqlite3* db = store.main.db.get();
  struct RestoreLimit {
    sqlite3* db;
    int limit;
    ~RestoreLimit() { sqlite3_limit(db, SQLITE_LIMIT_LENGTH, limit); }
  } restore{db, sqlite3_limit(db, SQLITE_LIMIT_LENGTH, std::numeric_limits<int>::max())};
  return selectByKey(store.main, model);
}

Task<std::optional<HttpCacheModel>> HttpCacheHelper::lookup(HttpCacheModel model) {
  Store& store = openedStore();
  if (store.worker->pending() == 0) {
    try {
      co_return selectByKey(store.main, model);
    } catch (const SqliteError& error) {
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
    } catch (const SqliteError& error) {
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
    WriteTransaction transaction(connection);
    runToEnd(connection.db.get(), connection.deleteAll, "clear the cache");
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
  WriteTransaction transaction(connection);
  for (std::size_t i = 0; i < count; ++i) replaceOrInsert(connection, make(i), Side::mainLoop);
  transaction.commit();
}

}  // namespace lorvane

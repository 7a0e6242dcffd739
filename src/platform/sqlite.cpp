/*
 * Turns SQLite's C calls into owning objects and exceptions. A connection is opened, statements
 * are prepared from it, and each is bound, stepped, read and then reset for its next run. A
 * failure to open, prepare, bind or step ends in failOn, which takes the message from the
 * connection; execute builds its Error from the text sqlite3_exec hands back. WriteTransaction
 * borrows its BEGIN, COMMIT and ROLLBACK statements from the Connection it refers to, so that
 * object must stay in place while the transaction lives.
 */
#include "platform/sqlite.h"

#include <sqlite3.h>

#include <string>
#include <utility>

namespace lorvane::sqlite {
namespace {

std::string failureMessage(const char* who, std::string_view doing, const std::string& detail) {
  std::string message(who);
  message += ": cannot ";
  message += doing;
  message += ": ";
  message += detail;
  return message;
}

// The message is copied into a string before the throw, because SQLite owns its buffer and
// unwinding may close the connection.
[[noreturn]] void failOn(sqlite3* db, const char* who, int code, std::string_view doing) {
  // Without a connection (SQLite could not even allocate one) only the code
  // is left to tell what went wrong.
  const std::string detail = db ? sqlite3_errmsg(db) : sqlite3_errstr(code);
  throw Error(failureMessage(who, doing, detail), code, detail);
}

}  // namespace

bool meansDamagedFile(int code) {
  // An extended code keeps its primary code in the low byte: SQLITE_CORRUPT_INDEX is 779 (0x30B),
  // and 0x30B & 0xff gives 11, SQLITE_CORRUPT.
  const int primary = code & 0xff;
  return primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT;
}

Error::Error(const std::string& message, int code, std::string detail)
    : std::runtime_error(message), code_(code), detail_(std::move(detail)) {}

bool Error::tooBig() const { return (code_ & 0xff) == SQLITE_TOOBIG; }

void Statement::Finalizer::operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }

// Asks the statement for its connection, so a Statement needs no reference to a Connection object,
// which may have been moved.
void Statement::fail(int code, std::string_view doing) const {
  failOn(sqlite3_db_handle(statement_.get()), who_, code, doing);
}

Statement& Statement::bindText(int index, std::string_view text) {
  // SQLITE_STATIC: the caller keeps the text alive (see the header).
  const int rc = sqlite3_bind_text64(statement_.get(), index, text.data(), text.size(), SQLITE_STATIC, SQLITE_UTF8);
  if (rc != SQLITE_OK) fail(rc, "bind a value");
  return *this;
}

Statement& Statement::bindBlob(int index, std::string_view bytes) {
  const int rc = sqlite3_bind_blob64(statement_.get(), index, bytes.data(), bytes.size(), SQLITE_STATIC);
  if (rc != SQLITE_OK) fail(rc, "bind a value");
  return *this;
}

Statement& Statement::bindInteger(int index, std::int64_t value) {
  const int rc = sqlite3_bind_int64(statement_.get(), index, value);
  if (rc != SQLITE_OK) fail(rc, "bind a value");
  return *this;
}

Statement& Statement::bindInteger(int index, std::optional<std::int64_t> value) {
  if (value) return bindInteger(index, *value);
  const int rc = sqlite3_bind_null(statement_.get(), index);
  if (rc != SQLITE_OK) fail(rc, "bind a value");
  return *this;
}

// Any code but SQLITE_ROW and SQLITE_DONE throws, a lock that outlasts the busy timeout included,
// so false means only that the statement ran to its end.
bool Statement::step(std::string_view doing) {
  const int rc = sqlite3_step(statement_.get());
  if (rc == SQLITE_ROW) return true;
  if (rc != SQLITE_DONE) fail(rc, doing);
  return false;
}

std::string Statement::text(int column) const {
  // Fetch the text before its length: this call may convert the value to UTF-8, and
  // sqlite3_column_bytes then counts the converted bytes. Using that count keeps embedded zero
  // bytes.
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement_.get(), column));
  if (!text) return {};
  return std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(statement_.get(), column)));
}

std::string Statement::blob(int column) const {
  const void* data = sqlite3_column_blob(statement_.get(), column);
  // SQLite returns a null pointer for a zero-length blob as well as for NULL; isNull tells the two
  // apart.
  if (!data) return {};
  const auto size = static_cast<std::size_t>(sqlite3_column_bytes(statement_.get(), column));
  return std::string(static_cast<const char*>(data), size);
}

std::int64_t Statement::integer(int column) const { return sqlite3_column_int64(statement_.get(), column); }

bool Statement::isNull(int column) const { return sqlite3_column_type(statement_.get(), column) == SQLITE_NULL; }

void Statement::reset() {
  if (!statement_) return;
  // The result is ignored because it only repeats the error of the last step. A reset alone keeps
  // the bindings, which would still point at the caller's memory, hence the clearing after it.
  sqlite3_reset(statement_.get());
  sqlite3_clear_bindings(statement_.get());
}

// With sqlite3_close_v2, a connection that still has unfinalized statements is really closed when
// the last of them is finalized.
void Connection::Closer::operator()(sqlite3* db) const { sqlite3_close_v2(db); }

Connection Connection::open(const std::string& path, Access access, const char* who) {
  // Extended result codes: a failure says which kind of I/O error it was.
  const int flags = (access == Access::readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE) |
                    SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_EXRESCODE;
  sqlite3* db = nullptr;
  const int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
  // SQLite hands out a connection even when opening fails; it is closed here.
  Connection connection(db, who);
  if (rc != SQLITE_OK) connection.fail(rc, "open " + path);
  return connection;
}

void Connection::fail(int code, std::string_view doing) const { failOn(db_.get(), who_, code, doing); }

void Connection::execute(const char* sql, std::string_view doing) {
  char* message = nullptr;
  const int rc = sqlite3_exec(db_.get(), sql, nullptr, nullptr, &message);
  if (rc == SQLITE_OK) return;
  // Copied first, since the message is freed on the next line. Statements of the text that ran
  // before the failing one are not undone here.
  const std::string detail = message ? message : sqlite3_errstr(rc);
  sqlite3_free(message);
  throw Error(failureMessage(who_, doing, detail), rc, detail);
}

// Compiles only the first statement in the text; whatever follows it is ignored.
Statement Connection::prepare(std::string_view sql, Reuse reuse, std::string_view doing) {
  sqlite3_stmt* statement = nullptr;
  const unsigned flags = reuse == Reuse::many ? SQLITE_PREPARE_PERSISTENT : 0;
  const int rc =
      sqlite3_prepare_v3(db_.get(), sql.data(), static_cast<int>(sql.size()), flags, &statement, nullptr);
  Statement prepared(statement, who_);
  if (rc != SQLITE_OK) fail(rc, doing);
  return prepared;
}

void Connection::setBusyTimeout(int milliseconds) { sqlite3_busy_timeout(db_.get(), milliseconds); }

// A negative value changes nothing and just returns the current limit.
int Connection::setLengthLimit(int bytes) { return sqlite3_limit(db_.get(), SQLITE_LIMIT_LENGTH, bytes); }

void Connection::keepFilesAsTheyAreOnClose() {
  sqlite3_db_config(db_.get(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
}

bool Connection::readOnly() const { return sqlite3_db_readonly(db_.get(), "main") == 1; }

bool Connection::inTransaction() const { return !sqlite3_get_autocommit(db_.get()); }

std::int64_t Connection::lastInsertRowid() const { return sqlite3_last_insert_rowid(db_.get()); }

void Connection::prepareTransactions() {
  if (begin_) return;
  // All three at once: a transaction that began can always be rolled back.
  for (auto [slot, sql] : {std::pair{&begin_, "BEGIN IMMEDIATE"}, std::pair{&commit_, "COMMIT"},
                           std::pair{&rollback_, "ROLLBACK"}}) {
    *slot = prepare(sql, Reuse::many, std::string("prepare \"") + sql + "\"");
  }
}

// If BEGIN fails, the constructor throws and the destructor never runs, so no rollback is tried
// for a transaction that did not start.
WriteTransaction::WriteTransaction(Connection& connection) : connection_(connection) {
  connection_.prepareTransactions();
  StatementUse use(connection_.begin_);
  use->step("begin a write transaction");
}

WriteTransaction::~WriteTransaction() {
  // A failed COMMIT may already have ended the transaction.
  if (committed_ || !connection_.inTransaction()) return;
  // Whatever ended this transaction early is on its way up already; a
  // failing ROLLBACK would add nothing to it.
  StatementUse use(connection_.rollback_);
  // Stepped directly because Statement::step throws, and an exception leaving a destructor would
  // end the process.
  sqlite3_step(use->statement_.get());
}

void WriteTransaction::commit() {
  StatementUse use(connection_.commit_);
  use->step("commit a write transaction");
  // Reached only when COMMIT succeeded. After a COMMIT that failed but left the transaction open,
  // the flag is still false and the destructor rolls back.
  committed_ = true;
}

}  // namespace lorvane::sqlite

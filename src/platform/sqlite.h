// The one way the client talks to SQLite: a connection and its statements
// as objects that close and finalize themselves, a write transaction that
// rolls back unless committed, and failures thrown as sqlite::Error with
// SQLite's own message and result code. Every store's file (the response
// cache, the kept pages), the check for damaged files and the tests'
// readers of those files go through here, so they open, bind, step and
// read alike, and one rule says which failures mean a damaged file.
//
// A connection and its statements are used by one thread at a time (they
// are opened without SQLite's own locking); a store that works on two
// threads opens one connection on each.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace lorvane::sqlite {

// Whether an SQLite result code says the file is not a database or is
// damaged (SQLITE_NOTADB, SQLITE_CORRUPT and their extended codes): such a
// file can only be put aside, while any other failure (permissions, a full
// disk, a lock) is not mended by moving the file.
bool meansDamagedFile(int code);

// "<who>: cannot <doing>: <SQLite's message>", with the result code of the
// call that failed.
class Error : public std::runtime_error {
 public:
  Error(const std::string& message, int code, std::string detail);
  int code() const { return code_; }
  // SQLite's own message alone.
  const std::string& detail() const { return detail_; }
  bool damagedFile() const { return meansDamagedFile(code_); }
  // A value above the connection's length limit (SQLITE_TOOBIG).
  bool tooBig() const;

 private:
  int code_;
  std::string detail_;
};

// How often a statement is used: one kept for the life of its connection is
// prepared as such (SQLite then keeps it out of its lookaside memory).
enum class Reuse { once, many };

// A prepared statement. Bound texts and blobs are not copied: each must
// stay alive and unchanged until the statement is reset or finalized.
class Statement {
 public:
  Statement() = default;
  Statement(Statement&&) noexcept = default;
  Statement& operator=(Statement&&) noexcept = default;
  explicit operator bool() const { return statement_ != nullptr; }

  // Parameters count from 1, as in the SQL text (?1, ?2, ...).
  Statement& bindText(int index, std::string_view text);
  Statement& bindBlob(int index, std::string_view bytes);
  Statement& bindInteger(int index, std::int64_t value);
  // NULL when there is none.
  Statement& bindInteger(int index, std::optional<std::int64_t> value);

  // One step: true when it gave a row, false when the statement is done.
  // `doing` completes the error's message ("cannot <doing>").
  bool step(std::string_view doing);

  // Columns count from 0. A NULL reads as an empty text and as 0.
  std::string text(int column) const;
  std::string blob(int column) const;
  std::int64_t integer(int column) const;
  bool isNull(int column) const;

  // Ready to run again, with no parameter bound.
  void reset();

 private:
  friend class Connection;
  friend class WriteTransaction;
  struct Finalizer {
    void operator()(sqlite3_stmt* statement) const;
  };
  Statement(sqlite3_stmt* statement, const char* who) : statement_(statement), who_(who) {}
  [[noreturn]] void fail(int code, std::string_view doing) const;

  std::unique_ptr<sqlite3_stmt, Finalizer> statement_;
  const char* who_ = "";
};

// Leaves a statement that is kept for reuse ready for its next use (reset,
// its parameters cleared), however this use of it ends.
class StatementUse {
 public:
  explicit StatementUse(Statement& statement) : statement_(statement) {}
  ~StatementUse() { statement_.reset(); }
  StatementUse(const StatementUse&) = delete;
  StatementUse& operator=(const StatementUse&) = delete;
  Statement& operator*() const { return statement_; }
  Statement* operator->() const { return &statement_; }

 private:
  Statement& statement_;
};

enum class Access {
  readOnly,
  readWrite,  // the file is created when missing
};

class Connection {
 public:
  // Opens the file at `path`. `who` names the store in every error's
  // message ("HTTP cache") and must outlive the connection (a literal).
  static Connection open(const std::string& path, Access access, const char* who);

  Connection() = default;
  Connection(Connection&&) noexcept = default;
  Connection& operator=(Connection&&) noexcept = default;
  explicit operator bool() const { return db_ != nullptr; }

  // Runs every statement of `sql`, rows ignored.
  void execute(const char* sql, std::string_view doing);
  Statement prepare(std::string_view sql, Reuse reuse, std::string_view doing);

  // Waits up to `milliseconds` for a lock another connection holds.
  void setBusyTimeout(int milliseconds);
  // The longest text, blob or row this connection handles; the limit given
  // before. SQLite refuses a larger value before it reads it (tooBig).
  int setLengthLimit(int bytes);
  // Closing leaves the file and its write-ahead log exactly as they are
  // (no checkpoint): for a file that could not be used, or only looked at.
  void keepFilesAsTheyAreOnClose();
  // The file could only be opened for reading (its permissions).
  bool readOnly() const;
  // Inside a transaction, not in autocommit mode.
  bool inTransaction() const;
  std::int64_t lastInsertRowid() const;

 private:
  friend class WriteTransaction;
  struct Closer {
    void operator()(sqlite3* db) const;
  };
  Connection(sqlite3* db, const char* who) : db_(db), who_(who) {}
  [[noreturn]] void fail(int code, std::string_view doing) const;
  void prepareTransactions();

  std::unique_ptr<sqlite3, Closer> db_;  // declared first: closed after its statements
  const char* who_ = "";
  // Prepared with the first transaction, then kept.
  Statement begin_;
  Statement commit_;
  Statement rollback_;
};

// One write transaction (BEGIN IMMEDIATE: the write lock is taken at once,
// so a commit does not find another writer in its way): committed by
// commit(), rolled back when it goes without.
class WriteTransaction {
 public:
  explicit WriteTransaction(Connection& connection);
  ~WriteTransaction();
  WriteTransaction(const WriteTransaction&) = delete;
  WriteTransaction& operator=(const WriteTransaction&) = delete;

  void commit();

 private:
  Connection& connection_;
  bool committed_ = false;
};

}  // namespace lorvane::sqlite

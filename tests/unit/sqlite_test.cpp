// The SQLite layer against real files: failures carry SQLite's message and
// tell a damaged file from every other failure, a write transaction that is
// not committed leaves nothing behind (also when COMMIT itself fails), and a
// statement kept for reuse starts afresh at every use.
#include "platform/sqlite.h"

#include <gtest/gtest.h>

#include <glib.h>

#include <functional>
#include <stdexcept>
#include <string>

#include "support/http_cache_test_support.h"
#include "support/test_environment.h"

namespace lorvane {
namespace {

using sqlite::Access;
using sqlite::Connection;
using sqlite::Reuse;

// Each test runs on a fixture object of its own, so it begins with a directory from freshDirectory
// and no tables until openWith creates them.
class SqliteTest : public testing::Test {
 protected:
  // The schema may hold several statements separated by semicolons, as the foreign key test needs.
  // The name "Test store" matters: the expected messages begin with it.
  Connection openWith(const char* schema) {
    Connection db = Connection::open(path_, Access::readWrite, "Test store");
    db.execute(schema, "create the table");
    return db;
  }

  // Counts through a second connection, which sees committed rows only; the writer's own
  // connection would count its uncommitted rows too. The table name is joined into the SQL because
  // a parameter cannot stand for a name, so pass plain literals.
  std::int64_t rowCount(const char* table) {
    Connection reader = Connection::open(path_, Access::readOnly, "Reader");
    auto count = reader.prepare(std::string("SELECT count(*) FROM ") + table, Reuse::once, "count");
    EXPECT_TRUE(count.step("count"));
    return count.integer(0);
  }

  // Must stay declared before path_, which is built from it: members are initialised in order of
  // declaration.
  const std::string dir_ = test::freshDirectory(test::testRoot(), "sqlite");
  const std::string path_ = dir_ + "/test.sqlite";
};

TEST_F(SqliteTest, AFailureSaysWhoWhatAndSQLitesOwnMessage) {
  Connection db = openWith("CREATE TABLE t (a INTEGER NOT NULL)");
  // Each message reads "who: cannot what: SQLite's own text". The cases fail at different stages:
  // SELECT ?1 has one parameter, so binding index 2 is out of range, and SQLite creates a missing
  // file but not the missing directory above it.
  const struct {
    const char* name;
    std::function<void()> fails;
    const char* message;
  } cases[] = {
      {"prepare", [&] { db.prepare("SELECT * FROM missing", Reuse::once, "read the records"); },
       "Test store: cannot read the records: no such table: missing"},
      {"execute", [&] { db.execute("INSERT INTO t (a) VALUES (NULL)", "add a record"); },
       "Test store: cannot add a record: NOT NULL constraint failed: t.a"},
      {"step",
       [&] {
         // Preparing and binding succeed here; nullopt is bound as NULL, and the constraint is
         // checked when the statement steps.
         db.prepare("INSERT INTO t (a) VALUES (?1)", Reuse::once, "prepare")
             .bindInteger(1, std::nullopt)
             .step("store a record");
       },
       "Test store: cannot store a record: NOT NULL constraint failed: t.a"},
      {"bind", [&] { db.prepare("SELECT ?1", Reuse::once, "prepare").bindText(2, "x"); },
       "Test store: cannot bind a value: column index out of range"},
      {"open", [&] { Connection::open(dir_ + "/missing/x.sqlite", Access::readWrite, "Test store"); },
       "Test store: cannot open "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      c.fails();
      ADD_FAILURE() << "no error";
    } catch (const sqlite::Error& error) {
      // rfind with position 0 matches at the very start only, which makes this a prefix test. The
      // "open" case can therefore leave out the text after "cannot open ".
      EXPECT_EQ(std::string(error.what()).rfind(c.message, 0), 0u) << error.what();
      EXPECT_NE(std::string(error.what()).find(error.detail()), std::string::npos) << error.what();
      EXPECT_FALSE(error.damagedFile()) << error.what();
      EXPECT_FALSE(error.tooBig()) << error.what();
    }
  }
}

TEST_F(SqliteTest, OnlyAFileThatIsNoDatabaseOrIsDamagedCountsAsDamaged) {
  // A real database whose second half is gone: its header and schema are
  // sound, the table's pages behind them are not there.
  {
    // The block closes the statement and then the connection before the file is read back as
    // bytes. 400 values of 600 characters make about 240,000 bytes, so half of the file still
    // leaves out many of the table's pages.
    Connection db = openWith("CREATE TABLE t (a TEXT)");
    auto insert = db.prepare("INSERT INTO t (a) VALUES (?1)", Reuse::many, "prepare");
    const std::string value(600, 'v');
    for (int i = 0; i < 400; ++i) {
      sqlite::StatementUse use(insert);
      use->bindText(1, value).step("insert");
    }
  }
  const std::string whole = test::readFile(path_);
  const std::string truncated = whole.substr(0, whole.size() / 2);

  const struct {
    const char* name;
    std::string contents;
    bool damaged;
  } cases[] = {
      {"text, not a database", std::string(8192, 'G'), true},
      {"cut in half", truncated, true},
      {"sound", whole, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::writeFile(path_, c.contents);
    try {
      Connection db = Connection::open(path_, Access::readOnly, "Test store");
      // SQLite reads the file lazily, so opening a damaged one may succeed. Summing the lengths
      // needs every row, which takes the query to the pages that were cut off.
      db.execute("SELECT count(*), sum(length(a)) FROM t", "read the table");
      EXPECT_FALSE(c.damaged) << "read without an error";
    } catch (const sqlite::Error& error) {
      EXPECT_TRUE(c.damaged) << error.what();
      EXPECT_TRUE(error.damagedFile()) << error.what();
    }
  }
  // Other failures are not mended by moving the file, such as a name taken
  // by a directory (and a lock held by another connection, below).
  const std::string directory = dir_ + "/a-directory.sqlite";
  g_mkdir_with_parents(directory.c_str(), 0700);
  try {
    // Opening and reading share one try block, since the error may come from either.
    Connection::open(directory, Access::readWrite, "Test store").execute("SELECT 1 FROM sqlite_master", "read");
    ADD_FAILURE() << "a directory opened";
  } catch (const sqlite::Error& error) {
    EXPECT_FALSE(error.damagedFile()) << error.what();
  }
}

TEST_F(SqliteTest, AWriteTransactionThatIsNotCommittedLeavesNothing) {
  Connection db = openWith("CREATE TABLE t (a INTEGER)");
  // The exception leaves the inner scope before the handler runs, so the transaction's destructor
  // has already rolled back when the checks below are made.
  try {
    sqlite::WriteTransaction transaction(db);
    db.execute("INSERT INTO t (a) VALUES (1)", "insert");
    throw std::runtime_error("a later step failed");
  } catch (const std::runtime_error&) {
  }
  EXPECT_FALSE(db.inTransaction());
  EXPECT_EQ(rowCount("t"), 0);

  {
    sqlite::WriteTransaction transaction(db);
    db.execute("INSERT INTO t (a) VALUES (2)", "insert");
    transaction.commit();
  }
  // One row, not two: the 2 was committed, and the 1 from the abandoned transaction did not come
  // along with it.
  EXPECT_EQ(rowCount("t"), 1);
}

TEST_F(SqliteTest, ACommitThatFailsIsRolledBackAndTheConnectionWritesOn) {
  // A deferred foreign key is checked at COMMIT, which then fails and
  // leaves the transaction open.
  Connection db = openWith(
      "PRAGMA foreign_keys = ON;"
      "CREATE TABLE parent (id INTEGER PRIMARY KEY);"
      "CREATE TABLE child (parent INTEGER REFERENCES parent (id) DEFERRABLE INITIALLY DEFERRED)");
  try {
    sqlite::WriteTransaction transaction(db);
    // No parent has the id 7, yet the insert succeeds because the check is deferred.
    db.execute("INSERT INTO child (parent) VALUES (7)", "insert");
    transaction.commit();
    ADD_FAILURE() << "committed";
  } catch (const sqlite::Error& error) {
    EXPECT_EQ(std::string(error.what()),
              "Test store: cannot commit a write transaction: FOREIGN KEY constraint failed");
  }
  EXPECT_FALSE(db.inTransaction());
  EXPECT_EQ(rowCount("child"), 0);

  // SQLite refuses to begin a transaction inside another, so this line would throw if the failed
  // one were still open.
  sqlite::WriteTransaction next(db);
  db.execute("INSERT INTO parent (id) VALUES (7); INSERT INTO child (parent) VALUES (7)", "insert");
  next.commit();
  EXPECT_EQ(rowCount("child"), 1);
}

TEST_F(SqliteTest, AWriteTransactionWaitsForNoOtherWriterUnlessToldTo) {
  Connection first = openWith("CREATE TABLE t (a INTEGER)");
  Connection second = Connection::open(path_, Access::readWrite, "Second");
  // Holds the write lock from here on, though nothing has been written: the second connection is
  // refused at its begin, not at a first insert.
  sqlite::WriteTransaction holding(first);
  try {
    sqlite::WriteTransaction blocked(second);
    ADD_FAILURE() << "two writers";
  } catch (const sqlite::Error& error) {
    EXPECT_EQ(std::string(error.what()), "Second: cannot begin a write transaction: database is locked");
    EXPECT_FALSE(error.damagedFile());
  }
  // The constructor threw, so no destructor ran for the blocked transaction; the connection must
  // be outside a transaction all the same.
  EXPECT_FALSE(second.inTransaction());
}

TEST_F(SqliteTest, AKeptStatementStartsAfreshAtEveryUse) {
  Connection db = openWith("CREATE TABLE t (a INTEGER, b TEXT)");
  auto insert = db.prepare("INSERT INTO t (a, b) VALUES (?1, ?2)", Reuse::many, "prepare");
  auto select = db.prepare("SELECT a, b FROM t ORDER BY a", Reuse::many, "prepare");
  {
    sqlite::StatementUse use(insert);
    use->bindInteger(1, 1).bindText(2, "one").step("insert");
  }
  {
    sqlite::StatementUse use(insert);  // ?2 is not bound this time: NULL, not "one"
    use->bindInteger(1, 2).step("insert");
  }
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    // Without the fresh start, the second round would continue to the row where a is 2.
    sqlite::StatementUse use(select);  // left after its first row: the next use starts at the first again
    ASSERT_TRUE(use->step("select"));
    EXPECT_EQ(use->integer(0), 1);
    EXPECT_EQ(use->text(1), "one");
  }
  sqlite::StatementUse use(select);
  // Steps over the first row to reach the one inserted without a second value.
  use->step("select");
  ASSERT_TRUE(use->step("select"));
  EXPECT_EQ(use->integer(0), 2);
  EXPECT_TRUE(use->isNull(1));
  // A NULL reads as an empty text, so isNull is what tells the two apart.
  EXPECT_EQ(use->text(1), "");
  EXPECT_FALSE(use->step("select"));
}

TEST_F(SqliteTest, TextsAndBlobsComeBackByteForByte) {
  Connection db = openWith("CREATE TABLE t (a TEXT, b BLOB)");
  // The NUL is added as a single character, because a string built from one whole literal would
  // end at it.
  const std::string text = std::string("with a NUL ") + '\0' + " inside, and \xc3\xa9";
  // The explicit length of 4 is needed: the first byte is NUL, and without a length the string
  // would be empty.
  const std::string bytes = std::string("\0\1\2\xff", 4);
  db.prepare("INSERT INTO t (a, b) VALUES (?1, ?2)", Reuse::once, "prepare")
      .bindText(1, text)
      .bindBlob(2, bytes)
      .step("insert");
  auto read = db.prepare("SELECT a, b, typeof(a), typeof(b) FROM t", Reuse::once, "prepare");
  ASSERT_TRUE(read.step("read"));
  EXPECT_EQ(read.text(0), text);
  EXPECT_EQ(read.blob(1), bytes);
  EXPECT_EQ(read.text(2), "text");
  EXPECT_EQ(read.text(3), "blob");
}

TEST_F(SqliteTest, AValueAboveTheLengthLimitIsRefusedUntilTheLimitIsLifted) {
  Connection db = openWith("CREATE TABLE t (a TEXT)");
  const std::string large(5000, 'x');
  // Stored before the limit is lowered, so that the refusal below comes from reading.
  db.prepare("INSERT INTO t (a) VALUES (?1)", Reuse::once, "prepare").bindText(1, large).step("insert");
  const int before = db.setLengthLimit(1000);
  auto read = db.prepare("SELECT a FROM t", Reuse::many, "prepare");
  try {
    // The temporary StatementUse ends as the exception passes, which frees the kept statement for
    // its next use.
    sqlite::StatementUse(read)->step("read");
    ADD_FAILURE() << "read above the limit";
  } catch (const sqlite::Error& error) {
    EXPECT_TRUE(error.tooBig()) << error.what();
    EXPECT_FALSE(error.damagedFile()) << error.what();
  }
  // The setter returns the previous limit, so 1000 shows that the lower one was in force. The same
  // prepared statement then reads the value.
  EXPECT_EQ(db.setLengthLimit(before), 1000);
  sqlite::StatementUse use(read);
  ASSERT_TRUE(use->step("read"));
  EXPECT_EQ(use->text(0), large);
}

}  // namespace
}  // namespace lorvane

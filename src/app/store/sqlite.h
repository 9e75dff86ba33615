#pragma once
// A thin RAII layer over SQLite: one connection, prepared statements with bound parameters,
// and a cache that prepares each statement of a connection once. Every value from outside
// (addresses, titles, words) reaches SQL only as a bound parameter.
//
// Thread safety: a Database, its Statements and its StatementCache are used by one thread at a
// time.

#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

namespace trovano::host {

class Statement;

class Database {
 public:
  // Opens (creating when missing) the database file. Failure -> trovano::Error 75.
  // An existing file that this process cannot write, or whose folder it cannot write (a
  // read-only folder or file system), is opened read-only whatever `read_only` says: reads
  // work, and a write fails with SQLite's read-only error. Such a file is taken to be
  // unchanging while open; one whose write-ahead log still holds changes not yet merged into
  // it is read through the log, or fails with a message saying so.
  explicit Database(const std::string& path, bool read_only = false);
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  // Runs SQL text without parameters (schema, pragmas, BEGIN/COMMIT).
  void Exec(const char* sql);
  // How long a statement waits for a lock another connection holds before it fails.
  static constexpr int kBusyTimeoutMilliseconds = 5000;
  void SetBusyTimeout(int milliseconds);
  int64_t LastInsertId() const;
  int Changes() const;
  sqlite3* handle() const { return db_; }

  // BEGIN DEFERRED and COMMIT for ReadSnapshot, each prepared once (a searcher takes a snapshot
  // per query). BeginRead errors -> trovano::Error 75; EndRead ignores them.
  void BeginRead();
  void EndRead() noexcept;

 private:
  sqlite3* db_ = nullptr;
  std::unique_ptr<Statement> begin_read_;  // prepared at the first BeginRead
  std::unique_ptr<Statement> end_read_;
};

class Statement {
 public:
  Statement(Database& db, const char* sql);
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  // Parameters are numbered from 1. Each Bind returns *this for chaining.
  Statement& Bind(int index, int64_t value);
  Statement& Bind(int index, std::string_view utf8);
  Statement& BindBlob(int index, std::string_view bytes);
  Statement& BindNull(int index);
  // Advances to the next row: true while a row is available. Errors -> trovano::Error 75.
  bool Step();
  // Steps once and resets, for statements that return no rows.
  void Run();
  // Clears the bindings and rewinds, ready for the next use.
  void Reset();

  int64_t Int(int column) const;
  double Double(int column) const;
  std::string Text(int column) const;
  // The bytes of a blob column, valid until the statement steps, resets or is destroyed.
  std::string_view Blob(int column) const;
  bool IsNull(int column) const;
  int ColumnCount() const;

 private:
  sqlite3* db_;
  sqlite3_stmt* stmt_ = nullptr;
};

// BEGIN IMMEDIATE on construction; COMMIT on Commit(); ROLLBACK when destroyed uncommitted.
// Not copyable (a copy would end the same transaction twice); a move hands the open
// transaction over, and the moved-from object then does nothing.
class Transaction {
 public:
  explicit Transaction(Database& db);
  ~Transaction();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  Transaction(Transaction&& other) noexcept;
  Transaction& operator=(Transaction&& other) noexcept;
  // Commits; errors -> trovano::Error 75 (the transaction then stays open and rolls back).
  void Commit();

 private:
  void RollBackIfOpen() noexcept;

  Database* db_;  // null once committed or moved from
};

// A unit of changes that is applied whole or not at all, wherever it runs: a savepoint nested in
// the open transaction, or a transaction of its own when none is open (committed by Release).
// Rolled back unless released.
class Savepoint {
 public:
  explicit Savepoint(Database& db);
  ~Savepoint();
  Savepoint(const Savepoint&) = delete;
  Savepoint& operator=(const Savepoint&) = delete;
  // Keeps the changes; errors -> trovano::Error 75 (the savepoint then rolls back).
  void Release();

 private:
  Database* db_;  // null once released
};

// A read transaction (BEGIN DEFERRED) for a run of queries: they see one snapshot of the
// database, and take its locks once instead of once per statement. Ended when destroyed.
class ReadSnapshot {
 public:
  explicit ReadSnapshot(Database& db);
  ~ReadSnapshot();
  ReadSnapshot(const ReadSnapshot&) = delete;
  ReadSnapshot& operator=(const ReadSnapshot&) = delete;

 private:
  Database& db_;
};

// A statement from a StatementCache, reset (rewound, bindings cleared) when the scope ends, so
// no read stays open between calls.
class ScopedStatement {
 public:
  explicit ScopedStatement(Statement& statement) : statement_(statement) {}
  ~ScopedStatement() { statement_.Reset(); }
  ScopedStatement(const ScopedStatement&) = delete;
  ScopedStatement& operator=(const ScopedStatement&) = delete;
  Statement* operator->() { return &statement_; }
  Statement& operator*() { return statement_; }

 private:
  Statement& statement_;
};

// The statements run over one connection, each prepared on first use and kept for the next:
// a store runs the same few statements for every page. Borrows the connection, which must
// outlive the cache.
class StatementCache {
 public:
  explicit StatementCache(Database& db) : db_(db) {}

  // The statement for `sql`, prepared on first use. Errors -> trovano::Error 75.
  ScopedStatement Prepared(const std::string& sql);
  // Finalizes every kept statement, before the schema changes under them.
  void Clear() { statements_.clear(); }
  // The connection's last inserted row and the rows its last statement changed.
  int64_t LastInsertId() const { return db_.LastInsertId(); }
  int Changes() const { return db_.Changes(); }
  // The connection, for a Savepoint over the statements.
  Database& database() { return db_; }

 private:
  Database& db_;
  std::unordered_map<std::string, std::unique_ptr<Statement>> statements_;
};

// Whether the database holds a table of that name (a folder from an older version may not).
bool HasTable(Database& db, std::string_view name);

}  // namespace trovano::host

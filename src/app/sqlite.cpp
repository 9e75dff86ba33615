/*
 * Ties SQLite's C handles to object lifetimes and turns failures to open, execute, prepare, bind
 * or step into Error. Database owns the connection; Statement, Transaction and ReadSnapshot borrow
 * it and must be gone before it closes. A Statement is bound, stepped, read while a row is
 * current, and reset before its next use.
 */
#include "app/sqlite.h"

#include <utility>

#include "shared/error.h"

namespace trovano::host {
namespace {

[[noreturn]] void Fail(sqlite3* db, const std::string& what) {
  throw Error(ErrorNumber::kPathFileAccess,
              what + ": " + (db != nullptr ? sqlite3_errmsg(db) : "out of memory"));
}

}  // namespace

Database::Database(const std::string& path, bool read_only) {
  int flags = read_only ? SQLITE_OPEN_READONLY : (SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  // SQLite then does no locking of its own on the connection, so a Database and its statements
  // must not be used by two threads at once.
  flags |= SQLITE_OPEN_NOMUTEX;
  if (sqlite3_open_v2(path.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
    std::string message = "cannot open database " + path;
    // A failed open can still leave a handle to close, and the destructor does not run when the
    // constructor throws. The message is read first, since it belongs to the handle.
    sqlite3* db = db_;
    db_ = nullptr;
    if (db != nullptr) {
      message += std::string(": ") + sqlite3_errmsg(db);
      sqlite3_close(db);
    }
    throw Error(ErrorNumber::kPathFileAccess, message);
  }
  // Waits up to 5 seconds for another connection's lock before failing as busy.
  sqlite3_busy_timeout(db_, 5000);
}

Database::~Database() {
  sqlite3_close(db_);
}

void Database::Exec(const char* sql) {
  char* message = nullptr;
  if (sqlite3_exec(db_, sql, nullptr, nullptr, &message) != SQLITE_OK) {
    std::string text = message != nullptr ? message : "unknown error";
    sqlite3_free(message);
    throw Error(ErrorNumber::kPathFileAccess, "database: " + text);
  }
}

int64_t Database::LastInsertId() const {
  return sqlite3_last_insert_rowid(db_);
}
int Database::Changes() const {
  return sqlite3_changes(db_);
}

Statement::Statement(Database& db, const char* sql) : db_(db.handle()) {
  if (sqlite3_prepare_v2(db_, sql, -1, &stmt_, nullptr) != SQLITE_OK) Fail(db_, "prepare");
}

Statement::~Statement() {
  sqlite3_finalize(stmt_);
}

Statement& Statement::Bind(int index, int64_t value) {
  if (sqlite3_bind_int64(stmt_, index, value) != SQLITE_OK) Fail(db_, "bind");
  return *this;
}

Statement& Statement::Bind(int index, std::string_view utf8) {
  // SQLite copies the text during the call, so the view may end afterwards. Parameter indexes
  // start at 1, column indexes at 0.
  if (sqlite3_bind_text(stmt_, index, utf8.data(), static_cast<int>(utf8.size()),
                        SQLITE_TRANSIENT) != SQLITE_OK) {
    Fail(db_, "bind");
  }
  return *this;
}

Statement& Statement::BindNull(int index) {
  if (sqlite3_bind_null(stmt_, index) != SQLITE_OK) Fail(db_, "bind");
  return *this;
}

bool Statement::Step() {
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  Fail(db_, "step");
}

void Statement::Run() {
  Step();
  Reset();
}

void Statement::Reset() {
  sqlite3_reset(stmt_);
  // Bindings survive a reset; clearing them makes a parameter not bound again NULL instead of its
  // old value.
  sqlite3_clear_bindings(stmt_);
}

int64_t Statement::Int(int column) const {
  return sqlite3_column_int64(stmt_, column);
}

double Statement::Double(int column) const {
  return sqlite3_column_double(stmt_, column);
}

std::string Statement::Text(int column) const {
  // The text is fetched before its length because fetching may convert the value. NULL reads as an
  // empty string; IsNull tells the two apart.
  const unsigned char* text = sqlite3_column_text(stmt_, column);
  if (text == nullptr) return {};
  return std::string(reinterpret_cast<const char*>(text),
                     static_cast<size_t>(sqlite3_column_bytes(stmt_, column)));
}

bool Statement::IsNull(int column) const {
  return sqlite3_column_type(stmt_, column) == SQLITE_NULL;
}

int Statement::ColumnCount() const {
  return sqlite3_column_count(stmt_);
}

Transaction::Transaction(Database& db) : db_(&db) {
  // Takes the write lock now, so a conflict shows here and not at the first write.
  db_->Exec("BEGIN IMMEDIATE");
}

Transaction::~Transaction() {
  RollBackIfOpen();
}

Transaction::Transaction(Transaction&& other) noexcept : db_(std::exchange(other.db_, nullptr)) {}

Transaction& Transaction::operator=(Transaction&& other) noexcept {
  if (this != &other) {
    RollBackIfOpen();
    db_ = std::exchange(other.db_, nullptr);
  }
  return *this;
}

void Transaction::Commit() {
  if (db_ == nullptr) return;
  db_->Exec("COMMIT");
  // Cleared only after COMMIT succeeds; if it throws, the destructor still rolls back.
  db_ = nullptr;
}

void Transaction::RollBackIfOpen() noexcept {
  if (db_ == nullptr) return;
  try {
    db_->Exec("ROLLBACK");
  } catch (...) {
  }
  db_ = nullptr;
}

ReadSnapshot::ReadSnapshot(Database& db) : db_(db) {
  // Deferred: the snapshot is fixed by the first read, not by this line.
  db_.Exec("BEGIN DEFERRED");
}

ReadSnapshot::~ReadSnapshot() {
  try {
    db_.Exec("COMMIT");
  } catch (...) {
  }
}

}  // namespace trovano::host

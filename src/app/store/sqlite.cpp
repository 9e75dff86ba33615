/*
 * Wraps a SQLite connection and its statements so that failures surface as thrown Errors and
 * resources end with their scope. Database picks how to open the file, Statement binds, steps and
 * reads, and StatementCache hands out kept statements that are reset when their ScopedStatement
 * ends. Transaction, Savepoint and ReadSnapshot issue their SQL through Database and end it in
 * their destructors, where errors are swallowed because a destructor must not throw.
 */
#include "app/store/sqlite.h"

#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <utility>

#include "app/base/text_util.h"
#include "shared/error.h"

namespace trovano::host {
namespace {

// The message is the connection's latest error, so call this before any other SQLite call on the
// same connection can replace it.
[[noreturn]] void Fail(sqlite3* db, const std::string& what) {
  throw Error(ErrorNumber::kPathFileAccess,
              what + ": " + (db != nullptr ? sqlite3_errmsg(db) : "out of memory"));
}

}  // namespace

namespace {

sqlite3* OpenConnection(const std::string& name, int flags, const std::string& path) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(name.c_str(), &db, flags | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
    std::string message = "cannot open database " + path;
    // A failed open usually still yields a handle, which carries the message and has to be closed;
    // it is null when SQLite could not allocate one.
    if (db != nullptr) {
      message += std::string(": ") + sqlite3_errmsg(db);
      sqlite3_close(db);
    }
    throw Error(ErrorNumber::kPathFileAccess, message);
  }
  return db;
}

// True when this process may change the file and create files beside it (the write-ahead log
// and its index); false for a read-only folder, file or file system.
bool Writable(const std::string& path) {
  std::filesystem::path folder = std::filesystem::path(path).parent_path();
  // A bare file name such as "trovano.db" has an empty parent path, which stands for the current
  // folder.
  const char* folder_name = folder.empty() ? "." : folder.c_str();
  return access(folder_name, W_OK) == 0 && access(path.c_str(), W_OK) == 0;
}

// The "file:" URI of a path, every byte that could end the path percent-encoded.
std::string FileUri(const std::string& path) {
  return "file:" + PercentEncode(path, "/");
}

// A database that cannot be written beside: SQLite cannot create the write-ahead log's index
// there, so a plain read-only open fails. Without a pending log the file is whole and is
// opened immutable (no locks, no log); with one, a read-only open that uses the log is tried.
sqlite3* OpenUnwritable(const std::string& path) {
  std::error_code error;
  // For a missing log, file_size returns the largest value, which is above 0, so the error must be
  // checked as well.
  bool log_pending = std::filesystem::file_size(path + "-wal", error) > 0 && !error;
  std::string uri = FileUri(path) + (log_pending ? "?mode=ro" : "?mode=ro&immutable=1");
  sqlite3* db = OpenConnection(uri, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, path);
  // SQLite reads the file lazily, so opening alone proves little; this query makes it read the
  // schema through the log and brings a failure out here.
  if (log_pending && sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr,
                                  nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    throw Error(ErrorNumber::kPathFileAccess,
                "cannot read database " + path +
                    ": the folder cannot be written and its write-ahead log (-wal) holds changes "
                    "not yet merged; open it once where it can be written");
  }
  return db;
}

}  // namespace

Database::Database(const std::string& path, bool read_only) {
  // Existence is tested first because a missing file also fails Writable, yet must take the
  // ordinary open, which can create it.
  if (access(path.c_str(), F_OK) == 0 && !Writable(path)) {
    db_ = OpenUnwritable(path);
  } else {
    db_ = OpenConnection(
        path, read_only ? SQLITE_OPEN_READONLY : (SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE),
        path);
  }
  SetBusyTimeout(kBusyTimeoutMilliseconds);
}

Database::~Database() {
  // The kept statements are finalized before the connection closes.
  begin_read_.reset();
  end_read_.reset();
  // sqlite3_close refuses while a statement is unfinalized and would leave the connection open, so
  // a StatementCache over it has to be gone by now too.
  sqlite3_close(db_);
}

void Database::Exec(const char* sql) {
  char* message = nullptr;
  if (sqlite3_exec(db_, sql, nullptr, nullptr, &message) != SQLITE_OK) {
    // The text is copied before the free, since SQLite allocated the message and the throw comes
    // after.
    std::string text = message != nullptr ? message : "unknown error";
    sqlite3_free(message);
    throw Error(ErrorNumber::kPathFileAccess, "database: " + text);
  }
}

void Database::SetBusyTimeout(int milliseconds) {
  sqlite3_busy_timeout(db_, milliseconds);
}

void Database::BeginRead() {
  if (!begin_read_) begin_read_ = std::make_unique<Statement>(*this, "BEGIN DEFERRED");
  begin_read_->Run();
}

// Runs from ReadSnapshot's destructor, where an escaping exception would end the process.
void Database::EndRead() noexcept {
  try {
    if (!end_read_) end_read_ = std::make_unique<Statement>(*this, "COMMIT");
    end_read_->Run();
  } catch (...) {
  }
}

int64_t Database::LastInsertId() const {
  return sqlite3_last_insert_rowid(db_);
}
// Counts the rows of the latest finished INSERT, UPDATE or DELETE; a SELECT run since then leaves
// the number as it was.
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
  // SQLite refuses to bind to a statement that has been stepped and not reset, so loops that reuse
  // one call Reset between rounds.
  if (sqlite3_bind_int64(stmt_, index, value) != SQLITE_OK) Fail(db_, "bind");
  return *this;
}

Statement& Statement::Bind(int index, std::string_view utf8) {
  // SQLITE_TRANSIENT makes SQLite copy the bytes, so the caller's buffer may go away after the
  // call.
  if (sqlite3_bind_text(stmt_, index, utf8.data(), static_cast<int>(utf8.size()),
                        SQLITE_TRANSIENT) != SQLITE_OK) {
    Fail(db_, "bind");
  }
  return *this;
}

Statement& Statement::BindBlob(int index, std::string_view bytes) {
  // A zero-length blob still binds as a blob, never as NULL.
  static const char kEmpty = 0;
  // A null pointer would bind NULL, and an empty string_view may well have one, hence the address
  // of a real byte.
  const char* data = bytes.empty() ? &kEmpty : bytes.data();
  if (sqlite3_bind_blob(stmt_, index, data, static_cast<int>(bytes.size()), SQLITE_TRANSIENT) !=
      SQLITE_OK) {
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
  // sqlite3_reset repeats the error of the last step, which Step has already thrown, so its result
  // is ignored. It keeps the bindings, which is why they are cleared separately.
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
}

int64_t Statement::Int(int column) const {
  return sqlite3_column_int64(stmt_, column);
}

double Statement::Double(int column) const {
  return sqlite3_column_double(stmt_, column);
}

std::string Statement::Text(int column) const {
  const unsigned char* text = sqlite3_column_text(stmt_, column);
  if (text == nullptr) return {};
  // The length is asked for after the text, as the conversion to text can change it; using it
  // keeps zero bytes inside the value.
  return std::string(reinterpret_cast<const char*>(text),
                     static_cast<size_t>(sqlite3_column_bytes(stmt_, column)));
}

std::string_view Statement::Blob(int column) const {
  const void* data = sqlite3_column_blob(stmt_, column);
  // SQLite returns null for a zero-length blob as well as for NULL; IsNull tells them apart.
  if (data == nullptr) return {};
  return std::string_view(static_cast<const char*>(data),
                          static_cast<size_t>(sqlite3_column_bytes(stmt_, column)));
}

bool Statement::IsNull(int column) const {
  return sqlite3_column_type(stmt_, column) == SQLITE_NULL;
}

int Statement::ColumnCount() const {
  return sqlite3_column_count(stmt_);
}

Transaction::Transaction(Database& db) : db_(&db) {
  db_->Exec("BEGIN IMMEDIATE");
}

Transaction::~Transaction() {
  RollBackIfOpen();
}

Transaction::Transaction(Transaction&& other) noexcept : db_(std::exchange(other.db_, nullptr)) {}

Transaction& Transaction::operator=(Transaction&& other) noexcept {
  if (this != &other) {
    // The transaction held so far is rolled back before the other is taken over. Without the
    // self-check above, assigning an object to itself would undo its own changes.
    RollBackIfOpen();
    db_ = std::exchange(other.db_, nullptr);
  }
  return *this;
}

void Transaction::Commit() {
  if (db_ == nullptr) return;
  db_->Exec("COMMIT");
  // Reached only when COMMIT succeeded; after a failure db_ stays set and the destructor rolls
  // back.
  db_ = nullptr;
}

void Transaction::RollBackIfOpen() noexcept {
  if (db_ == nullptr) return;
  try {
    // SQLite may have rolled back by itself after a serious error, in which case this fails with
    // nothing left to undo.
    db_->Exec("ROLLBACK");
  } catch (...) {
  }
  db_ = nullptr;
}

Savepoint::Savepoint(Database& db) : db_(&db) {
  // Nested savepoints share this name, and SQLite takes the innermost match, so they must end in
  // the reverse order of their creation.
  db_->Exec("SAVEPOINT unit");
}

Savepoint::~Savepoint() {
  if (db_ == nullptr) return;
  try {
    db_->Exec("ROLLBACK TO unit");
    // ROLLBACK TO undoes the changes but leaves the savepoint open; RELEASE removes it and ends
    // the transaction if the savepoint had started it.
    db_->Exec("RELEASE unit");
  } catch (...) {
  }
}

void Savepoint::Release() {
  db_->Exec("RELEASE unit");
  db_ = nullptr;
}

ScopedStatement StatementCache::Prepared(const std::string& sql) {
  // The map owns statements through pointers, so a rehash does not move one in use. Asking for the
  // same SQL while an earlier ScopedStatement for it is alive gives the same statement, and the
  // inner scope's reset would rewind the outer one.
  std::unique_ptr<Statement>& statement = statements_[sql];
  if (!statement) statement = std::make_unique<Statement>(db_, sql.c_str());
  return ScopedStatement(*statement);
}

ReadSnapshot::ReadSnapshot(Database& db) : db_(db) {
  // SQLite allows no BEGIN inside an open transaction, so a snapshot taken within a Transaction or
  // another snapshot throws.
  db_.BeginRead();
}

ReadSnapshot::~ReadSnapshot() {
  db_.EndRead();
}

bool HasTable(Database& db, std::string_view name) {
  Statement s(db, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?");
  s.Bind(1, name);
  return s.Step();
}

}  // namespace trovano::host

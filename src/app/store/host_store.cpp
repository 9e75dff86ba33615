#include "app/store/host_store.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "shared/error.h"

namespace trovano::host {
namespace {

// Every writer's connection. A commit syncs the log (FULL), so the rows a published index block
// was built from are on the disk before the block is: a power loss can lose the last commit in
// flight, never one a flush has already acted on. The crawl commits a few times a second.
constexpr const char* kWriterSettings = R"sql(
PRAGMA journal_mode = WAL;
PRAGMA synchronous = FULL;
)sql";

// The queue's index holds the addresses still waiting and no others: marking an address done
// takes its entry out instead of moving it, and the next addresses are read from a small tree.
// (Folders made before it have an index of every address, dropped here.)
// pages.hash_recorded is no longer written or read: whether a page has its hash record is read
// from the hash file itself. The column stays so that the schema is the one older versions
// know.
constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS settings(key TEXT PRIMARY KEY, value INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS sites(
  web_id INTEGER PRIMARY KEY, domain TEXT UNIQUE NOT NULL, start_url TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS pages(
  page_id INTEGER PRIMARY KEY, web_id INTEGER NOT NULL, url TEXT UNIQUE NOT NULL,
  title TEXT NOT NULL DEFAULT '', description TEXT NOT NULL DEFAULT '',
  block INTEGER NOT NULL DEFAULT 0, fingerprint TEXT NOT NULL DEFAULT '',
  title_length INTEGER NOT NULL DEFAULT 0, text_length INTEGER NOT NULL DEFAULT 0,
  pinned INTEGER NOT NULL DEFAULT 0, hash_recorded INTEGER NOT NULL DEFAULT 0,
  status TEXT NOT NULL DEFAULT 'new', indexed_at INTEGER NOT NULL DEFAULT 0,
  description_length INTEGER NOT NULL DEFAULT 0, body_length INTEGER NOT NULL DEFAULT 0,
  script INTEGER NOT NULL DEFAULT 0, language TEXT NOT NULL DEFAULT '',
  etag TEXT NOT NULL DEFAULT '', last_modified TEXT NOT NULL DEFAULT '');
CREATE TABLE IF NOT EXISTS page_links(page_id INTEGER PRIMARY KEY, links BLOB NOT NULL);
CREATE TABLE IF NOT EXISTS words(word_id INTEGER PRIMARY KEY, word TEXT UNIQUE NOT NULL);
CREATE TABLE IF NOT EXISTS term_pages(
  block INTEGER NOT NULL, word_id INTEGER NOT NULL, pages BLOB NOT NULL,
  PRIMARY KEY(block, word_id)) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS pending_terms(
  page_id INTEGER PRIMARY KEY, block INTEGER NOT NULL, terms BLOB NOT NULL);
CREATE INDEX IF NOT EXISTS pending_by_block ON pending_terms(block);
CREATE TABLE IF NOT EXISTS dirty_blocks(
  family INTEGER NOT NULL, block INTEGER NOT NULL, PRIMARY KEY(family, block));
CREATE TABLE IF NOT EXISTS runs(
  web_id INTEGER PRIMARY KEY, start_url TEXT NOT NULL, started_at INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS frontier(
  web_id INTEGER NOT NULL, url TEXT NOT NULL, depth INTEGER NOT NULL,
  seq INTEGER NOT NULL, done INTEGER NOT NULL DEFAULT 0, outcome TEXT NOT NULL DEFAULT '',
  PRIMARY KEY(web_id, url));
DROP INDEX IF EXISTS frontier_queue;
CREATE INDEX IF NOT EXISTS frontier_waiting ON frontier(web_id, seq) WHERE done = 0;
)sql";

// From the first version (no version number, one postings table): terms are dropped and every
// page is indexed again.
constexpr const char* kMigrateFromFirstVersion = R"sql(
DROP TABLE IF EXISTS postings;
DROP TABLE IF EXISTS words;
DELETE FROM dirty_blocks;
DELETE FROM runs;
DELETE FROM frontier;
ALTER TABLE pages ADD COLUMN description_length INTEGER NOT NULL DEFAULT 0;
ALTER TABLE pages ADD COLUMN body_length INTEGER NOT NULL DEFAULT 0;
ALTER TABLE pages ADD COLUMN script INTEGER NOT NULL DEFAULT 0;
UPDATE pages SET fingerprint = '', status = 'new' WHERE status = 'indexed';
)sql";

// From version 2: each page gains its language and the validators of its last answer.
constexpr const char* kMigrateFromSecondVersion = R"sql(
ALTER TABLE pages ADD COLUMN language TEXT NOT NULL DEFAULT '';
ALTER TABLE pages ADD COLUMN etag TEXT NOT NULL DEFAULT '';
ALTER TABLE pages ADD COLUMN last_modified TEXT NOT NULL DEFAULT '';
)sql";

// After every migration: terms stay, and clearing the fingerprints makes the next crawl
// analyse every page again (with no conditional request), which fills in what the new version
// keeps of a page (version 3: its language; version 4: single digits as terms).
constexpr const char* kAnalyseEveryPageAgain = R"sql(
UPDATE pages SET fingerprint = '' WHERE status = 'indexed';
)sql";

int64_t UserVersion(Database& db) {
  Statement s(db, "PRAGMA user_version");
  s.Step();
  return s.Int(0);
}

}  // namespace

HostStore::HostStore(const std::string& database_path, bool read_only)
    : db_(database_path, read_only), path_(database_path) {
  int64_t version = UserVersion(db_);
  // A file of the first version has its tables but no version number.
  if (HasTable(db_, "pages") && (version > 0 || HasTable(db_, "postings"))) {
    stored_version_ = std::max<int64_t>(version, 1);
  }
  outdated_ = stored_version_ != 0 && stored_version_ < kSchemaVersion;
  if (!read_only) db_.Exec(kWriterSettings);
  if (!read_only && !outdated_) CreateSchema();
  // The crawl looks addresses and words up at random across tables of a million rows; with
  // SQLite's default 2 MiB cache nearly every look-up reads its tree pages again from the
  // file. The cache grows only as far as pages are used.
  if (!read_only) db_.Exec("PRAGMA cache_size = -131072");
  // A searcher reads the tables through a memory map instead of one read call per page.
  if (read_only) db_.Exec("PRAGMA mmap_size = 268435456");
}

void HostStore::CreateSchema() {
  db_.Exec(kSchema);
  db_.Exec(DisplayTexts::kSchema);
  db_.Exec(MainTexts::kSchema);
  db_.Exec(WordPairs::kSchema);
  db_.Exec(PageAliases::kSchema);
  db_.Exec(("PRAGMA user_version = " + std::to_string(kSchemaVersion)).c_str());
}

void HostStore::Migrate() {
  if (!outdated_) return;
  statements_.Clear();
  // One transaction: killed at any point, the file is either as it was (and migrated again by
  // the next run) or wholly at the new version.
  Transaction t(db_);
  if (stored_version_ < 2) db_.Exec(kMigrateFromFirstVersion);
  if (stored_version_ < 3) db_.Exec(kMigrateFromSecondVersion);
  db_.Exec(kAnalyseEveryPageAgain);
  CreateSchema();
  t.Commit();
  outdated_ = false;
  terms_.Forget();
  frontier_.Forget();
  stored_version_ = kSchemaVersion;
}

int64_t HostStore::Setting(const std::string& key, int64_t fallback) {
  auto get = statements_.Prepared("SELECT value FROM settings WHERE key = ?");
  get->Bind(1, key);
  if (get->Step()) return get->Int(0);
  auto put = statements_.Prepared("INSERT INTO settings(key, value) VALUES(?, ?)");
  put->Bind(1, key).Bind(2, fallback).Run();
  return fallback;
}

int64_t HostStore::PragmaValue(const char* name) {
  auto s = statements_.Prepared(std::string("PRAGMA ") + name);
  s->Step();
  return s->Int(0);
}

int64_t HostStore::DataVersion() {
  return PragmaValue("data_version");
}

bool HostStore::ReclaimFreePages() {
  if (PragmaValue("freelist_count") * 4 <= PragmaValue("page_count")) return false;
  // A searcher reading the file makes the rewrite wait: it is given up at once instead.
  db_.SetBusyTimeout(0);
  bool rewritten = true;
  try {
    db_.Exec("VACUUM");
    // The rewritten pages went to the write-ahead log: merged into the file, the log is emptied.
    db_.Exec("PRAGMA wal_checkpoint(TRUNCATE)");
  } catch (const Error&) {
    rewritten = false;
  }
  db_.SetBusyTimeout(Database::kBusyTimeoutMilliseconds);
  return rewritten;
}

}  // namespace trovano::host

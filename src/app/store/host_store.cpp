#include "app/store/host_store.h"

#include <algorithm>
#include <ctime>
#include <map>

#include "app/store/link_list.h"
#include "shared/error.h"

namespace trovano::host {
namespace {

constexpr const char* kSchema = R"sql(
PRAGMA journal_mode = WAL;
PRAGMA synchronous = NORMAL;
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
CREATE INDEX IF NOT EXISTS frontier_queue ON frontier(web_id, done, seq);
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

PageStatus StatusOf(const std::string& text) {
  if (text == "indexed") return PageStatus::kIndexed;
  if (text == "gone") return PageStatus::kGone;
  return PageStatus::kNew;
}

PageRow ReadPage(Statement& s) {
  PageRow row;
  row.page_id = s.Int(0);
  row.web_id = s.Int(1);
  row.url = s.Text(2);
  row.title = s.Text(3);
  row.description = s.Text(4);
  row.block = s.Int(5);
  row.fingerprint = s.Text(6);
  row.title_length = s.Int(7);
  row.text_length = s.Int(8);
  row.pinned = s.Int(9) != 0;
  row.status = StatusOf(s.Text(10));
  row.description_length = s.Int(11);
  row.body_length = s.Int(12);
  row.script = s.Int(13);
  row.language = s.Text(14);
  row.etag = s.Text(15);
  row.last_modified = s.Text(16);
  return row;
}

constexpr const char* kPageColumns =
    "SELECT page_id, web_id, url, title, description, block, fingerprint, title_length, "
    "text_length, pinned, status, description_length, body_length, script, language, etag, "
    "last_modified FROM pages ";

int64_t UserVersion(Database& db) {
  Statement s(db, "PRAGMA user_version");
  s.Step();
  return s.Int(0);
}

bool HasTable(Database& db, const char* name) {
  Statement s(db, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?");
  s.Bind(1, std::string_view(name));
  return s.Step();
}

// Applies the pending terms of some pages to a block's stored terms: every entry of those
// pages goes, then their new entries come in.
void ApplyPending(std::vector<std::pair<int64_t, std::vector<TermEntry>>>* words,
                  const std::unordered_map<int64_t, std::vector<TermEntry>>& pending) {
  if (pending.empty()) return;
  std::unordered_map<int64_t, std::vector<TermEntry>> merged;
  merged.reserve(words->size() * 2);
  for (auto& [word, pages] : *words) {
    std::vector<TermEntry>& kept = merged[word];
    kept.reserve(pages.size());
    for (const TermEntry& entry : pages) {
      if (!pending.count(entry.key)) kept.push_back(entry);
    }
  }
  for (const auto& [page, terms] : pending) {
    for (const TermEntry& term : terms) merged[term.key].push_back({page, term.counts});
  }
  words->clear();
  words->reserve(merged.size());
  for (auto& [word, pages] : merged) {
    if (pages.empty()) continue;
    std::sort(pages.begin(), pages.end(),
              [](const TermEntry& a, const TermEntry& b) { return a.key < b.key; });
    words->emplace_back(word, std::move(pages));
  }
  std::sort(words->begin(), words->end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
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
  db_.Exec(("PRAGMA user_version = " + std::to_string(kSchemaVersion)).c_str());
}

void HostStore::Migrate() {
  if (!outdated_) return;
  statements_.clear();
  Transaction t(db_);
  if (stored_version_ < 2) db_.Exec(kMigrateFromFirstVersion);
  if (stored_version_ < 3) db_.Exec(kMigrateFromSecondVersion);
  db_.Exec(kAnalyseEveryPageAgain);
  t.Commit();
  CreateSchema();
  outdated_ = false;
  next_seq_.clear();
  queued_.clear();
  in_frontier_.clear();
  word_ids_.clear();
  stored_version_ = kSchemaVersion;
}

HostStore::ScopedStatement HostStore::Prepared(const std::string& sql) {
  std::unique_ptr<Statement>& statement = statements_[sql];
  if (!statement) statement = std::make_unique<Statement>(db_, sql.c_str());
  return ScopedStatement(*statement);
}

int64_t HostStore::Setting(const std::string& key, int64_t fallback) {
  auto get = Prepared("SELECT value FROM settings WHERE key = ?");
  get->Bind(1, key);
  if (get->Step()) return get->Int(0);
  auto put = Prepared("INSERT INTO settings(key, value) VALUES(?, ?)");
  put->Bind(1, key).Bind(2, fallback).Run();
  return fallback;
}

int64_t HostStore::SiteFor(const std::string& domain, const std::string& start_url) {
  auto get = Prepared("SELECT web_id FROM sites WHERE domain = ?");
  get->Bind(1, domain);
  if (get->Step()) return get->Int(0);
  auto put = Prepared("INSERT INTO sites(domain, start_url) VALUES(?, ?)");
  put->Bind(1, domain).Bind(2, start_url).Run();
  return db_.LastInsertId();
}

std::optional<PageRow> HostStore::PageByUrl(const std::string& url) {
  auto s = Prepared((std::string(kPageColumns) + "WHERE url = ?"));
  s->Bind(1, url);
  if (!s->Step()) return std::nullopt;
  return ReadPage(*s);
}

std::optional<PageRow> HostStore::PageById(int64_t page_id) {
  auto s = Prepared((std::string(kPageColumns) + "WHERE page_id = ?"));
  s->Bind(1, page_id);
  if (!s->Step()) return std::nullopt;
  return ReadPage(*s);
}

int64_t HostStore::InsertPage(int64_t web_id, const std::string& url) {
  auto s = Prepared("INSERT INTO pages(web_id, url) VALUES(?, ?)");
  s->Bind(1, web_id).Bind(2, url).Run();
  return db_.LastInsertId();
}

int64_t HostStore::NextPageId() {
  auto s = Prepared("SELECT coalesce(max(page_id), 0) + 1 FROM pages");
  s->Step();
  return s->Int(0);
}

void HostStore::SetPageBlock(int64_t page_id, int64_t block) {
  auto s = Prepared("UPDATE pages SET block = ? WHERE page_id = ?");
  s->Bind(1, block).Bind(2, page_id).Run();
}

void HostStore::MarkHashRecorded(int64_t page_id) {
  auto s = Prepared("UPDATE pages SET hash_recorded = 1 WHERE page_id = ?");
  s->Bind(1, page_id).Run();
}

std::vector<PageRow> HostStore::PagesWithoutHashRecord(int64_t web_id) {
  auto s = Prepared(
      (std::string(kPageColumns) + "WHERE web_id = ? AND hash_recorded = 0 ORDER BY page_id"));
  s->Bind(1, web_id);
  std::vector<PageRow> rows;
  while (s->Step()) rows.push_back(ReadPage(*s));
  return rows;
}

void HostStore::MarkDirty(int family, int64_t block) {
  auto s = Prepared("INSERT OR IGNORE INTO dirty_blocks(family, block) VALUES(?, ?)");
  s->Bind(1, family).Bind(2, block).Run();
}

void HostStore::MarkPageBlocksDirty(int64_t page_id) {
  auto s = Prepared("SELECT block, pinned FROM pages WHERE page_id = ?");
  s->Bind(1, page_id);
  if (!s->Step()) return;
  int64_t block = s->Int(0);
  bool pinned = s->Int(1) != 0;
  if (block > 0) {
    MarkDirty(kTitleFamily, block);
    MarkDirty(kTextFamily, block);
  }
  if (pinned) MarkDirty(kTextFamily, 0);
}

void HostStore::StorePage(const PageRow& page, const std::vector<TermEntry>& terms) {
  MarkPageBlocksDirty(page.page_id);
  auto update = Prepared(
      "UPDATE pages SET title = ?, description = ?, block = ?, fingerprint = ?, "
      "title_length = ?, text_length = ?, status = 'indexed', indexed_at = ?, "
      "description_length = ?, body_length = ?, script = ?, language = ? WHERE page_id = ?");
  update->Bind(1, page.title)
      .Bind(2, page.description)
      .Bind(3, page.block)
      .Bind(4, page.fingerprint)
      .Bind(5, page.title_length)
      .Bind(6, page.text_length)
      .Bind(7, static_cast<int64_t>(std::time(nullptr)))
      .Bind(8, page.description_length)
      .Bind(9, page.body_length)
      .Bind(10, page.script)
      .Bind(11, page.language)
      .Bind(12, page.page_id)
      .Run();
  auto pending =
      Prepared("INSERT OR REPLACE INTO pending_terms(page_id, block, terms) VALUES(?, ?, ?)");
  pending->Bind(1, page.page_id).Bind(2, page.block).BindBlob(3, EncodeTermEntries(terms)).Run();
  MarkPageBlocksDirty(page.page_id);
}

void HostStore::RemovePage(int64_t page_id) {
  MarkPageBlocksDirty(page_id);
  auto block = Prepared("SELECT block FROM pages WHERE page_id = ?");
  block->Bind(1, page_id);
  if (block->Step()) {
    auto pending =
        Prepared("INSERT OR REPLACE INTO pending_terms(page_id, block, terms) VALUES(?, ?, x'')");
    pending->Bind(1, page_id).Bind(2, block->Int(0)).Run();
  }
  auto mark = Prepared(
      "UPDATE pages SET status = 'gone', fingerprint = '', etag = '', last_modified = '' "
      "WHERE page_id = ?");
  mark->Bind(1, page_id).Run();
  auto links = Prepared("DELETE FROM page_links WHERE page_id = ?");
  links->Bind(1, page_id).Run();
}

void HostStore::RecordAnswer(int64_t page_id, const std::string& url, const std::string& etag,
                             const std::string& last_modified,
                             const std::vector<std::string>& links) {
  auto validators = Prepared("UPDATE pages SET etag = ?, last_modified = ? WHERE page_id = ?");
  validators->Bind(1, etag).Bind(2, last_modified).Bind(3, page_id).Run();
  auto put = Prepared("INSERT OR REPLACE INTO page_links(page_id, links) VALUES(?, ?)");
  put->Bind(1, page_id).BindBlob(2, EncodeLinks(url, links)).Run();
}

std::optional<KnownAnswer> HostStore::ConditionalAnswer(const std::string& url) {
  auto s = Prepared(
      "SELECT p.page_id, p.etag, p.last_modified FROM pages AS p JOIN page_links USING(page_id) "
      "WHERE p.url = ? AND p.status = 'indexed' AND p.fingerprint <> '' AND "
      "(p.etag <> '' OR p.last_modified <> '')");
  s->Bind(1, url);
  if (!s->Step()) return std::nullopt;
  return KnownAnswer{s->Int(0), s->Text(1), s->Text(2)};
}

std::vector<std::string> HostStore::PageLinks(int64_t page_id, const std::string& url) {
  auto s = Prepared("SELECT links FROM page_links WHERE page_id = ?");
  s->Bind(1, page_id);
  if (!s->Step()) return {};
  return DecodeLinks(url, s->Blob(0));
}

void HostStore::SetPinned(int64_t page_id, bool pinned) {
  auto s = Prepared("UPDATE pages SET pinned = ? WHERE page_id = ?");
  s->Bind(1, pinned ? 1 : 0).Bind(2, page_id).Run();
  MarkDirty(kTextFamily, 0);
}

int64_t HostStore::WordId(const std::string& word) {
  if (auto known = word_ids_.find(word); known != word_ids_.end()) return known->second;
  auto get = Prepared("SELECT word_id FROM words WHERE word = ?");
  get->Bind(1, word);
  int64_t id = 0;
  if (get->Step()) {
    id = get->Int(0);
  } else {
    auto put = Prepared("INSERT INTO words(word) VALUES(?)");
    put->Bind(1, word).Run();
    id = db_.LastInsertId();
  }
  word_ids_.emplace(word, id);
  return id;
}

std::optional<int64_t> HostStore::FindWord(const std::string& word, int64_t* highest_block) {
  auto get = Prepared("SELECT word_id FROM words WHERE word = ?");
  get->Bind(1, word);
  if (!get->Step()) return std::nullopt;
  int64_t id = get->Int(0);
  if (highest_block != nullptr) {
    *highest_block = -1;
    auto probe = Prepared("SELECT 1 FROM term_pages WHERE block = ? AND word_id = ?");
    for (int64_t block = HighestBlock(); block >= 1; --block) {
      probe->Bind(1, block).Bind(2, id);
      bool found = probe->Step();
      probe->Reset();
      if (found) {
        *highest_block = block;
        break;
      }
    }
  }
  return id;
}

std::vector<std::string> HostStore::WordsStartingWith(const std::string& prefix, int64_t limit) {
  std::vector<std::string> words;
  if (prefix.empty()) return words;
  // Every word beginning with the prefix sorts between it and the prefix with its last byte
  // raised by one, which the words' index finds in one range.
  std::string past = prefix;
  ++past.back();
  auto get = Prepared(
      "SELECT word FROM words WHERE word >= ? AND word < ? ORDER BY length(word), word LIMIT ?");
  get->Bind(1, prefix).Bind(2, past).Bind(3, limit);
  while (get->Step()) words.push_back(get->Text(0));
  return words;
}

int64_t HostStore::HighestBlock() {
  auto s = Prepared("SELECT coalesce(max(block), 0) FROM term_pages");
  s->Step();
  return s->Int(0);
}

std::vector<std::pair<int, int64_t>> HostStore::DirtyBlocks() {
  auto s = Prepared("SELECT family, block FROM dirty_blocks ORDER BY block, family");
  std::vector<std::pair<int, int64_t>> blocks;
  while (s->Step()) blocks.emplace_back(static_cast<int>(s->Int(0)), s->Int(1));
  return blocks;
}

void HostStore::ClearDirty(int family, int64_t block) {
  auto s = Prepared("DELETE FROM dirty_blocks WHERE family = ? AND block = ?");
  s->Bind(1, family).Bind(2, block).Run();
}

std::unordered_map<int64_t, std::vector<TermEntry>> HostStore::PendingTerms(int64_t block) {
  std::unordered_map<int64_t, std::vector<TermEntry>> pending;
  auto s = Prepared("SELECT page_id, terms FROM pending_terms WHERE block = ?");
  s->Bind(1, block);
  while (s->Step()) pending.emplace(s->Int(0), DecodeTermEntries(s->Blob(1)));
  return pending;
}

BlockTerms HostStore::LoadBlockTerms(int64_t block) {
  BlockTerms terms;
  terms.block = block;
  auto s = Prepared("SELECT word_id, pages FROM term_pages WHERE block = ? ORDER BY word_id");
  s->Bind(1, block);
  while (s->Step()) terms.words.emplace_back(s->Int(0), DecodeTermEntries(s->Blob(1)));
  ApplyPending(&terms.words, PendingTerms(block));
  return terms;
}

BlockTerms HostStore::PinnedTerms() {
  BlockTerms pinned;
  auto pages = Prepared("SELECT page_id, block FROM pages WHERE pinned = 1 AND status = 'indexed'");
  std::unordered_map<int64_t, int64_t> block_of;
  while (pages->Step()) block_of.emplace(pages->Int(0), pages->Int(1));
  std::map<int64_t, std::vector<TermEntry>> words;
  std::vector<int64_t> blocks;
  for (auto [page, block] : block_of) blocks.push_back(block);
  std::sort(blocks.begin(), blocks.end());
  blocks.erase(std::unique(blocks.begin(), blocks.end()), blocks.end());
  for (int64_t block : blocks) {
    auto s = Prepared("SELECT word_id, pages FROM term_pages WHERE block = ?");
    s->Bind(1, block);
    while (s->Step()) {
      for (const TermEntry& entry : DecodeTermEntries(s->Blob(1))) {
        if (block_of.count(entry.key)) words[s->Int(0)].push_back(entry);
      }
    }
  }
  for (auto& [word, entries] : words) {
    std::sort(entries.begin(), entries.end(),
              [](const TermEntry& a, const TermEntry& b) { return a.key < b.key; });
    pinned.words.emplace_back(word, std::move(entries));
  }
  return pinned;
}

void HostStore::SaveBlockTerms(const BlockTerms& terms) {
  auto clear = Prepared("DELETE FROM term_pages WHERE block = ?");
  clear->Bind(1, terms.block).Run();
  auto put = Prepared("INSERT INTO term_pages(block, word_id, pages) VALUES(?, ?, ?)");
  for (const auto& [word, pages] : terms.words) {
    put->Bind(1, terms.block).Bind(2, word).BindBlob(3, EncodeTermEntries(pages)).Run();
  }
  auto done = Prepared("DELETE FROM pending_terms WHERE block = ?");
  done->Bind(1, terms.block).Run();
}

std::vector<std::pair<int64_t, int64_t>> HostStore::BlockPostings(int family, int64_t block) {
  std::vector<std::pair<int64_t, int64_t>> pairs;
  if (block == 0 && family != kTextFamily) return pairs;
  BlockTerms terms = block == 0 ? PinnedTerms() : LoadBlockTerms(block);
  for (const auto& [word, pages] : terms.words) {
    for (auto entry = pages.rbegin(); entry != pages.rend(); ++entry) {
      if (!PostedTo(family, entry->counts)) continue;
      pairs.emplace_back(word, entry->key);
    }
  }
  return pairs;
}

bool HostStore::HasOpenRun(int64_t web_id) {
  auto s = Prepared("SELECT 1 FROM runs WHERE web_id = ?");
  s->Bind(1, web_id);
  return s->Step();
}

void HostStore::StartRun(int64_t web_id, const std::string& start_url) {
  auto clear = Prepared("DELETE FROM frontier WHERE web_id = ?");
  clear->Bind(1, web_id).Run();
  auto s = Prepared("INSERT OR REPLACE INTO runs(web_id, start_url, started_at) VALUES(?, ?, ?)");
  s->Bind(1, web_id).Bind(2, start_url).Bind(3, static_cast<int64_t>(std::time(nullptr))).Run();
  next_seq_[web_id] = 1;
  queued_[web_id] = 0;
  in_frontier_.erase(web_id);
}

void HostStore::FinishRun(int64_t web_id) {
  auto s = Prepared("DELETE FROM runs WHERE web_id = ?");
  s->Bind(1, web_id).Run();
}

int64_t& HostStore::NextSeq(int64_t web_id) {
  auto known = next_seq_.find(web_id);
  if (known != next_seq_.end()) return known->second;
  auto s = Prepared("SELECT coalesce(max(seq), 0) + 1 FROM frontier WHERE web_id = ?");
  s->Bind(1, web_id).Step();
  return next_seq_[web_id] = s->Int(0);
}

bool HostStore::Enqueue(int64_t web_id, const std::string& url, int64_t depth) {
  absl::flat_hash_set<std::string>& seen = in_frontier_[web_id];
  if (seen.contains(url)) return false;
  int64_t& next_seq = NextSeq(web_id);
  int64_t& queued = Queued(web_id);
  auto s = Prepared("INSERT OR IGNORE INTO frontier(web_id, url, depth, seq) VALUES(?, ?, ?, ?)");
  s->Bind(1, web_id).Bind(2, url).Bind(3, depth).Bind(4, next_seq).Run();
  seen.insert(url);
  if (db_.Changes() == 0) return false;
  ++next_seq;
  ++queued;
  return true;
}

std::optional<FrontierEntry> HostStore::NextQueued(int64_t web_id) {
  std::vector<FrontierEntry> next = NextQueued(web_id, 1);
  if (next.empty()) return std::nullopt;
  return std::move(next.front());
}

std::vector<FrontierEntry> HostStore::NextQueued(int64_t web_id, int64_t count) {
  auto s = Prepared(
      "SELECT url, depth FROM frontier WHERE web_id = ? AND done = 0 ORDER BY seq LIMIT ?");
  s->Bind(1, web_id).Bind(2, count);
  std::vector<FrontierEntry> next;
  while (s->Step()) next.push_back(FrontierEntry{s->Text(0), s->Int(1)});
  return next;
}

void HostStore::MarkDone(int64_t web_id, const std::string& url, const std::string& outcome) {
  int64_t& queued = Queued(web_id);
  // Queued -> done changes the count; an address already done only gets its new outcome.
  auto first = Prepared(
      "UPDATE frontier SET done = 1, outcome = ? WHERE web_id = ? AND url = ? AND done = 0");
  first->Bind(1, outcome).Bind(2, web_id).Bind(3, url).Run();
  if (db_.Changes() > 0) {
    --queued;
    return;
  }
  auto again = Prepared("UPDATE frontier SET outcome = ? WHERE web_id = ? AND url = ?");
  again->Bind(1, outcome).Bind(2, web_id).Bind(3, url).Run();
}

int64_t& HostStore::Queued(int64_t web_id) {
  auto known = queued_.find(web_id);
  if (known != queued_.end()) return known->second;
  auto s = Prepared("SELECT count(*) FROM frontier WHERE web_id = ? AND done = 0");
  s->Bind(1, web_id).Step();
  return queued_[web_id] = s->Int(0);
}

int64_t HostStore::QueuedCount(int64_t web_id) {
  return Queued(web_id);
}

int64_t HostStore::PragmaValue(const char* name) {
  auto s = Prepared(std::string("PRAGMA ") + name);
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

int64_t HostStore::IndexedPageCount() {
  auto s = Prepared("SELECT count(*) FROM pages WHERE status = 'indexed'");
  s->Step();
  return s->Int(0);
}

std::vector<PageStatistics> HostStore::AllPageStatistics() {
  std::vector<PageStatistics> pages;
  auto s = Prepared(
      "SELECT page_id, status = 'indexed', pinned, title_length, description_length, "
      "text_length, body_length, script, block, language FROM pages ORDER BY page_id");
  while (s->Step()) {
    PageStatistics page;
    page.page_id = s->Int(0);
    page.indexed = s->Int(1) != 0;
    page.pinned = s->Int(2) != 0;
    for (int f = 0; f < kFieldCount; ++f) page.lengths[f] = static_cast<float>(s->Int(3 + f));
    page.script = static_cast<int>(s->Int(3 + kFieldCount));
    page.block = s->Int(4 + kFieldCount);
    page.declared_language = s->Text(5 + kFieldCount);
    pages.push_back(page);
  }
  return pages;
}

std::vector<TermEntry> HostStore::TermPages(int64_t word_id, int64_t highest_block,
                                            std::vector<uint8_t>* families_by_block) {
  std::vector<TermEntry> pages;
  if (families_by_block) families_by_block->assign(static_cast<size_t>(highest_block + 1), 0);
  auto s = Prepared("SELECT pages FROM term_pages WHERE block = ? AND word_id = ?");
  for (int64_t block = 1; block <= highest_block; ++block) {
    s->Bind(1, block).Bind(2, word_id);
    if (s->Step()) {
      std::vector<TermEntry> entries = DecodeTermEntries(s->Blob(0));
      if (families_by_block) {
        uint8_t& families = (*families_by_block)[static_cast<size_t>(block)];
        for (int family : {kTextFamily, kTitleFamily}) {
          if (std::any_of(entries.begin(), entries.end(),
                          [&](const TermEntry& e) { return PostedTo(family, e.counts); })) {
            families |= 1 << family;
          }
        }
      }
      pages.insert(pages.end(), entries.begin(), entries.end());
    }
    s->Reset();
  }
  return pages;
}

std::vector<ShownPage> HostStore::ShownPages(const std::vector<int64_t>& page_ids) {
  std::vector<ShownPage> rows;
  auto s = Prepared("SELECT url, title, pinned FROM pages WHERE page_id = ?");
  for (int64_t id : page_ids) {
    s->Bind(1, id);
    if (s->Step()) rows.push_back({id, s->Text(0), s->Text(1), s->Int(2) != 0});
    s->Reset();
  }
  return rows;
}

}  // namespace trovano::host

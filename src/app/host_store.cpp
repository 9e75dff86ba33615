/*
 * Keeps a site index in SQLite: pages with their postings, the word list, the blocks awaiting a
 * rewrite and the crawl queue. Each method runs its SQL through Prepared, which hands out a cached
 * statement that is reset when the local handle goes out of scope. StorePage, RemovePage and
 * SetPinned change the index and record the affected blocks in dirty_blocks; a rewrite then goes
 * through DirtyBlocks, BlockPostings and ClearDirty, with RefreshHighestBlocks afterwards. The
 * frontier methods share two in-memory counters per site, which have to move in step with the
 * table.
 */
#include "app/host_store.h"

#include <ctime>

namespace trovano::host {
namespace {

// Every CREATE has IF NOT EXISTS, so running this on each writable open leaves existing data
// alone. WAL lets readers go on while one connection writes. The postings key starts with word_id
// and serves lookups by word, while the two extra indexes serve deletion by page and reading one
// block. A highest_block of -1 means the word has no postings, since 0 is a valid block number.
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
  status TEXT NOT NULL DEFAULT 'new', indexed_at INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS words(
  word_id INTEGER PRIMARY KEY, word TEXT UNIQUE NOT NULL, highest_block INTEGER NOT NULL DEFAULT -1);
CREATE TABLE IF NOT EXISTS postings(
  word_id INTEGER NOT NULL, family INTEGER NOT NULL, page_id INTEGER NOT NULL,
  block INTEGER NOT NULL, tf INTEGER NOT NULL, PRIMARY KEY(word_id, family, page_id)) WITHOUT ROWID;
CREATE INDEX IF NOT EXISTS postings_by_page ON postings(page_id);
CREATE INDEX IF NOT EXISTS postings_by_block ON postings(family, block, word_id);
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

// Reads columns by position, so the indexes here must follow the order in kPageColumns; a column
// added in the middle there shifts every later one here.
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
  row.status = s.Text(10);
  return row;
}

// Ends with a space because callers append their WHERE clause directly.
constexpr const char* kPageColumns =
    "SELECT page_id, web_id, url, title, description, block, fingerprint, title_length, "
    "text_length, pinned, status FROM pages ";

}  // namespace

// A read-only connection cannot create tables, so the schema step is skipped and the tables must
// already exist.
HostStore::HostStore(const std::string& database_path, bool read_only)
    : db_(database_path, read_only) {
  if (!read_only) db_.Exec(kSchema);
}

// The map owns statements through pointers, so a Statement stays at its address when the map
// grows. Two live handles for the same SQL text would share one cursor and one set of bindings, so
// a method must not call another that prepares the same text while its own handle is still in use.
HostStore::ScopedStatement HostStore::Prepared(const std::string& sql) {
  std::unique_ptr<Statement>& statement = statements_[sql];
  if (!statement) statement = std::make_unique<Statement>(db_, sql.c_str());
  return ScopedStatement(*statement);
}

// The first fallback wins for good: if a key is first asked for with 100 and later with 200, both
// calls return 100.
int64_t HostStore::Setting(const std::string& key, int64_t fallback) {
  auto get = Prepared("SELECT value FROM settings WHERE key = ?");
  get->Bind(1, key);
  if (get->Step()) return get->Int(0);
  auto put = Prepared("INSERT INTO settings(key, value) VALUES(?, ?)");
  put->Bind(1, key).Bind(2, fallback).Run();
  return fallback;
}

// An existing domain keeps the start_url it was created with; the argument matters only for a new
// row.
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

// The remaining columns take their schema defaults, so the page starts with block 0 and status
// 'new'. The url column is unique, so the address must not have a row yet.
int64_t HostStore::InsertPage(int64_t web_id, const std::string& url) {
  auto s = Prepared("INSERT INTO pages(web_id, url) VALUES(?, ?)");
  s->Bind(1, web_id).Bind(2, url).Run();
  return db_.LastInsertId();
}

// Changes only the pages row. The copy of the block number in postings is written by StorePage,
// and no block is marked dirty here.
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

// A block already marked is ignored, so callers can mark the same one repeatedly.
void HostStore::MarkDirty(int family, int64_t block) {
  auto s = Prepared("INSERT OR IGNORE INTO dirty_blocks(family, block) VALUES(?, ?)");
  s->Bind(1, family).Bind(2, block).Run();
}

// Works from the block and pinned values stored at this moment, so the result depends on whether
// it runs before or after an update. An unknown page marks nothing.
void HostStore::MarkPageBlocksDirty(int64_t page_id) {
  auto s = Prepared("SELECT block, pinned FROM pages WHERE page_id = ?");
  s->Bind(1, page_id);
  if (!s->Step()) return;
  int64_t block = s->Int(0);
  bool pinned = s->Int(1) != 0;
  // Block 0 is not a page's own block: it is the default before one is assigned, and it is also
  // the number of the shared block for pinned pages.
  if (block > 0) {
    MarkDirty(kTitleFamily, block);
    MarkDirty(kTextFamily, block);
  }
  // Pinned pages also appear in block 0 of the text family, so a change to one makes that block
  // stale too.
  if (pinned) MarkDirty(kTextFamily, 0);
}

void HostStore::StorePage(const PageRow& page, const std::vector<Posting>& title_postings,
                          const std::vector<Posting>& text_postings) {
  // Has to run before the update, while the row still holds the old block. For a page moving from
  // block 2 to block 3, this call marks block 2 in both families and the call at the end marks
  // block 3.
  MarkPageBlocksDirty(page.page_id);
  // The pinned and status fields of the argument are not written: pinning changes only through
  // SetPinned, and the status becomes 'indexed'. The row must exist already, as this is an update.
  auto update = Prepared(
      "UPDATE pages SET title = ?, description = ?, block = ?, fingerprint = ?, "
      "title_length = ?, text_length = ?, status = 'indexed', indexed_at = ? "
      "WHERE page_id = ?");
  update->Bind(1, page.title)
      .Bind(2, page.description)
      .Bind(3, page.block)
      .Bind(4, page.fingerprint)
      .Bind(5, page.title_length)
      .Bind(6, page.text_length)
      .Bind(7, static_cast<int64_t>(std::time(nullptr)))
      .Bind(8, page.page_id)
      .Run();
  // Old postings go first, so words that have left the page do not linger in the index.
  auto clear = Prepared("DELETE FROM postings WHERE page_id = ?");
  clear->Bind(1, page.page_id).Run();
  auto add = Prepared(
      "INSERT OR REPLACE INTO postings(word_id, family, page_id, block, tf) "
      "VALUES(?, ?, ?, ?, ?)");
  // Each posting carries the page's block, which lets BlockPostings select a block without joining
  // pages. If a word occurs twice in one list, the later tf replaces the earlier one.
  auto insert_all = [&](const std::vector<Posting>& postings, int family) {
    for (const Posting& p : postings) {
      add->Bind(1, p.word_id).Bind(2, family).Bind(3, page.page_id).Bind(4, page.block);
      add->Bind(5, p.tf).Run();
    }
  };
  insert_all(title_postings, kTitleFamily);
  insert_all(text_postings, kTextFamily);
  MarkPageBlocksDirty(page.page_id);
}

// The row keeps its block and pinned flag, but without postings the page drops out of its blocks
// at the next rewrite. Clearing the fingerprint leaves no trace of the removed text to compare
// against.
void HostStore::RemovePage(int64_t page_id) {
  MarkPageBlocksDirty(page_id);
  auto clear = Prepared("DELETE FROM postings WHERE page_id = ?");
  clear->Bind(1, page_id).Run();
  auto mark = Prepared("UPDATE pages SET status = 'gone', fingerprint = '' WHERE page_id = ?");
  mark->Bind(1, page_id).Run();
}

void HostStore::SetPinned(int64_t page_id, bool pinned) {
  auto s = Prepared("UPDATE pages SET pinned = ? WHERE page_id = ?");
  s->Bind(1, pinned ? 1 : 0).Bind(2, page_id).Run();
  // Needed in both directions: a newly pinned page must enter block 0 and an unpinned one must
  // leave it.
  MarkDirty(kTextFamily, 0);
}

int64_t HostStore::WordId(const std::string& word) {
  auto get = Prepared("SELECT word_id FROM words WHERE word = ?");
  get->Bind(1, word);
  if (get->Step()) return get->Int(0);
  auto put = Prepared("INSERT INTO words(word) VALUES(?)");
  put->Bind(1, word).Run();
  return db_.LastInsertId();
}

// Unlike WordId, this never adds a word, so it suits lookups. highest_block may be null, and it is
// left untouched when the word is unknown.
std::optional<int64_t> HostStore::FindWord(const std::string& word, int64_t* highest_block) {
  auto get = Prepared("SELECT word_id, highest_block FROM words WHERE word = ?");
  get->Bind(1, word);
  if (!get->Step()) return std::nullopt;
  if (highest_block != nullptr) *highest_block = get->Int(1);
  return get->Int(0);
}

// Returns a finished copy, so the caller can call ClearDirty while going through it. Blocks come
// in ascending order with family 0 first, for example (0, 0), (0, 3), (1, 3).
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

std::vector<std::pair<int64_t, int64_t>> HostStore::BlockPostings(int family, int64_t block) {
  std::vector<std::pair<int64_t, int64_t>> pairs;
  if (block == 0) {
    // Block 0 of the text family holds every word of the pinned pages.
    if (family != kTextFamily) return pairs;
    // Postings of both families count here, so DISTINCT is needed: word 5 in both the title and
    // the text of pinned page 9 has two rows but must yield one pair (5, 9).
    auto s = Prepared(
        "SELECT DISTINCT p.word_id, p.page_id FROM postings p JOIN pages g "
        "ON g.page_id = p.page_id WHERE g.pinned = 1 "
        "ORDER BY p.word_id, p.page_id DESC");
    while (s->Step()) pairs.emplace_back(s->Int(0), s->Int(1));
    return pairs;
  }
  auto s = Prepared(
      "SELECT word_id, page_id FROM postings WHERE family = ? AND block = ? "
      "ORDER BY word_id, page_id DESC");
  s->Bind(1, family).Bind(2, block);
  while (s->Step()) pairs.emplace_back(s->Int(0), s->Int(1));
  return pairs;
}

// Takes the maximum over both families: a word with postings in blocks 2 and 5 gets 5, and one
// with none left gets -1. Block 0 for pinned pages adds nothing, because postings store the page's
// own block.
void HostStore::RefreshHighestBlocks() {
  db_.Exec(
      "UPDATE words SET highest_block = coalesce("
      "(SELECT max(block) FROM postings WHERE postings.word_id = words.word_id), -1)");
}

bool HostStore::HasOpenRun(int64_t web_id) {
  auto s = Prepared("SELECT 1 FROM runs WHERE web_id = ?");
  s->Bind(1, web_id);
  return s->Step();
}

// Empties the site's frontier, including addresses already done, so the new run may visit them
// again. The counters are then set to match an empty table: the next sequence number is 1 and
// nothing is queued.
void HostStore::StartRun(int64_t web_id, const std::string& start_url) {
  auto clear = Prepared("DELETE FROM frontier WHERE web_id = ?");
  clear->Bind(1, web_id).Run();
  auto s = Prepared("INSERT OR REPLACE INTO runs(web_id, start_url, started_at) VALUES(?, ?, ?)");
  s->Bind(1, web_id).Bind(2, start_url).Bind(3, static_cast<int64_t>(std::time(nullptr))).Run();
  next_seq_[web_id] = 1;
  queued_[web_id] = 0;
}

// Only the run row goes; the frontier rows stay until the next StartRun, so the cached counters
// remain correct.
void HostStore::FinishRun(int64_t web_id) {
  auto s = Prepared("DELETE FROM runs WHERE web_id = ?");
  s->Bind(1, web_id).Run();
}

int64_t& HostStore::NextSeq(int64_t web_id) {
  auto known = next_seq_.find(web_id);
  if (known != next_seq_.end()) return known->second;
  // The aggregate returns exactly one row even for an empty frontier, so the Step result needs no
  // check. With a highest seq of 7 this gives 8, and with no rows it gives 1.
  auto s = Prepared("SELECT coalesce(max(seq), 0) + 1 FROM frontier WHERE web_id = ?");
  s->Bind(1, web_id).Step();
  return next_seq_[web_id] = s->Int(0);
}

bool HostStore::Enqueue(int64_t web_id, const std::string& url, int64_t depth) {
  // Both counters must be loaded before the insert. A first count taken afterwards would already
  // include the new row, and the increment below would count it twice. The references stay valid
  // because unordered_map does not move its elements.
  int64_t& next_seq = NextSeq(web_id);
  int64_t& queued = Queued(web_id);
  auto s = Prepared("INSERT OR IGNORE INTO frontier(web_id, url, depth, seq) VALUES(?, ?, ?, ?)");
  s->Bind(1, web_id).Bind(2, url).Bind(3, depth).Bind(4, next_seq).Run();
  // A known address, queued or done, is ignored by the insert and changes no row, so neither
  // counter moves.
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

// Only reads: the same addresses come back until MarkDone is called for them. Ordering by seq
// makes the crawl first in, first out, also after a restart.
std::vector<FrontierEntry> HostStore::NextQueued(int64_t web_id, int64_t count) {
  auto s = Prepared(
      "SELECT url, depth FROM frontier WHERE web_id = ? AND done = 0 ORDER BY seq LIMIT ?");
  s->Bind(1, web_id).Bind(2, count);
  std::vector<FrontierEntry> next;
  while (s->Step()) next.push_back(FrontierEntry{s->Text(0), s->Int(1)});
  return next;
}

void HostStore::MarkDone(int64_t web_id, const std::string& url, const std::string& outcome) {
  // Loaded before the update for the same reason as in Enqueue: a count read later would already
  // lack this address and then be lowered again.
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

// The value does not move for commits made through this store's own connection, and it is
// meaningful only when compared with an earlier reading from the same connection.
int64_t HostStore::DataVersion() {
  auto s = Prepared("PRAGMA data_version");
  s->Step();
  return s->Int(0);
}

int64_t HostStore::IndexedPageCount() {
  auto s = Prepared("SELECT count(*) FROM pages WHERE status = 'indexed'");
  s->Step();
  return s->Int(0);
}

// With no indexed pages avg gives NULL, which coalesce turns into 0, so callers that divide by
// these averages must handle 0.
void HostStore::AverageLengths(double* title_length, double* text_length) {
  auto s = Prepared(
      "SELECT coalesce(avg(title_length), 0), coalesce(avg(text_length), 0) FROM pages "
      "WHERE status = 'indexed'");
  s->Step();
  *title_length = s->Double(0);
  *text_length = s->Double(1);
}

int64_t HostStore::DocumentFrequency(int64_t word_id) {
  // DISTINCT keeps a page that has the word in both families from counting twice.
  auto s = Prepared("SELECT count(DISTINCT page_id) FROM postings WHERE word_id = ?");
  s->Bind(1, word_id);
  s->Step();
  return s->Int(0);
}

int64_t HostStore::TermFrequency(int64_t word_id, int64_t page_id, int family) {
  auto s = Prepared("SELECT tf FROM postings WHERE word_id = ? AND family = ? AND page_id = ?");
  s->Bind(1, word_id).Bind(2, family).Bind(3, page_id);
  return s->Step() ? s->Int(0) : 0;
}

std::unordered_map<int64_t, std::pair<int64_t, int64_t>> HostStore::WordFrequencies(
    int64_t word_id) {
  std::unordered_map<int64_t, std::pair<int64_t, int64_t>> frequencies;
  auto s = Prepared("SELECT page_id, family, tf FROM postings WHERE word_id = ?");
  s->Bind(1, word_id);
  while (s->Step()) {
    // A new entry starts as {0, 0}, so a family without the word reads as 0. A page with tf 2 in
    // the title and 5 in the text ends as {2, 5}, whichever row comes first.
    auto& entry = frequencies[s->Int(0)];
    (s->Int(1) == kTitleFamily ? entry.first : entry.second) = s->Int(2);
  }
  return frequencies;
}

// Rows follow the order of page_ids; an unknown identifier is skipped, so the result can be
// shorter than the input and positions need not match.
std::vector<PageRow> HostStore::PagesById(const std::vector<int64_t>& page_ids) {
  std::vector<PageRow> rows;
  auto s = Prepared((std::string(kPageColumns) + "WHERE page_id = ?"));
  for (int64_t id : page_ids) {
    s->Bind(1, id);
    if (s->Step()) rows.push_back(ReadPage(*s));
    // SQLite refuses new bindings on a statement that is still on a row, so it must be rewound
    // within the loop rather than only at the end of the scope.
    s->Reset();
  }
  return rows;
}

}  // namespace trovano::host

#pragma once
// The host's tables in trovano.db: sites, pages (address, title, description, index block,
// text fingerprint, field lengths), words (the word identifier of each term), the terms of each
// block (for each term, the block's pages that hold it and how often in each field), the terms
// of pages indexed since their block was last written, the blocks whose word index files must
// be rewritten, and the crawl frontier that lets an interrupted run resume. The word index
// files of a block are written from the block's terms, so the tables are the truth and the
// files follow them.
//
// Schema: versioned with SQLite's user_version (kSchemaVersion). A data folder made by an
// older version opens as outdated(); Migrate() turns it into the current form, keeping sites,
// pages and their identifiers (so the page hash table stays valid) and dropping what the next
// crawl rebuilds.
//
// Thread safety: one HostStore per thread (each holds its own connection). Statements are
// prepared once per store and reused. The frontier's next sequence number and queued count are
// kept in memory once read: only this store may change a site's frontier while it is open
// (the crawl holds the data folder's lock), and a transaction that rolls back ends the run.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>

#include "app/store/sqlite.h"
#include "app/store/term_postings.h"

namespace trovano::host {

// Word index families: title and description words, and main-text words.
inline constexpr int kTitleFamily = 1;  // ".cws" / ".cwd", ReadMode 1
inline constexpr int kTextFamily = 0;   // ".iws" / ".iwd", ReadMode 0

// True when a page with these counts of a word is posted to the family's index files: every page
// to the text family, the pages holding the word in the title or description to the title
// family.
inline bool PostedTo(int family, FieldCounts counts) {
  return family != kTitleFamily || counts.InTitleFamily();
}

// Where a page stands; kept in the pages table as 'new', 'indexed' and 'gone'.
enum class PageStatus {
  kNew,      // known (linked or queued), not yet indexed
  kIndexed,  // its terms are in the tables
  kGone,     // answered 404/410 or redirected away: its terms were removed
};

struct PageRow {
  int64_t page_id = 0;
  int64_t web_id = 0;
  std::string url;
  std::string title;
  std::string description;
  int64_t block = 0;
  std::string fingerprint;
  int64_t title_length = 0;        // terms in the title
  int64_t text_length = 0;         // terms in the main text
  int64_t description_length = 0;  // terms in the description
  int64_t body_length = 0;         // terms in the whole visible text
  int64_t script = 0;              // HanScript of the page's text
  std::string language;            // the page's declared language ("zh-CN"), or empty
  std::string etag;                // validators of the answer the page was indexed from
  std::string last_modified;
  bool pinned = false;
  PageStatus status = PageStatus::kNew;
};

// What a search result shows of a page: the columns of PageRow it needs, and no others.
struct ShownPage {
  int64_t page_id = 0;
  std::string url;
  std::string title;
  bool pinned = false;
};

inline constexpr int64_t kSchemaVersion = 4;

// The terms of one block: each word with the block's pages that hold it (pages ascending).
struct BlockTerms {
  int64_t block = 0;
  std::vector<std::pair<int64_t, std::vector<TermEntry>>> words;  // words ascending
};

// What ranking needs of every page, kept in memory by a searcher.
struct PageStatistics {
  int64_t page_id = 0;
  bool indexed = false;
  bool pinned = false;
  int script = 0;                 // HanScript of the page's text
  std::string declared_language;  // as the page declared it ("" none)
  std::string language;           // PageLanguage (declared, else by script): filled by the searcher
  int64_t block = 0;              // the block of its stored text
  std::array<float, kFieldCount> lengths{};  // terms per field
};

// What a known page's last 200 answer gave: the validators a conditional request sends.
struct KnownAnswer {
  int64_t page_id = 0;
  std::string etag;
  std::string last_modified;
};

struct FrontierEntry {
  std::string url;
  int64_t depth = 0;
};

class HostStore {
 public:
  // Opens data_dir/trovano.db and creates the schema when missing. A read-only store (a
  // searcher's) reads the file through a memory map.
  explicit HostStore(const std::string& database_path, bool read_only = false);

  // A write transaction over the store's connection (rolled back unless committed), and a
  // read snapshot for a run of queries. The connection itself is never handed out.
  Transaction Begin() { return Transaction(db_); }
  // The database file, for a tool or test that opens a connection of its own.
  const std::string& path() const { return path_; }
  ReadSnapshot Snapshot() { return ReadSnapshot(db_); }

  // True when the file was made by an older version of the program (see Migrate).
  bool outdated() const { return outdated_; }
  // True when Migrate drops the words and terms (a file of the first version): the caller
  // removes the word index files first, and the next crawl writes them again.
  bool migration_drops_terms() const { return outdated_ && stored_version_ < 2; }
  // Brings an outdated database to the current schema, keeping sites, pages (marked for
  // analysis again) and settings.
  void Migrate();

  // Settings kept with the data (block size): the stored value, or `fallback` stored now.
  int64_t Setting(const std::string& key, int64_t fallback);

  // The site of a domain, created with `start_url` when missing.
  int64_t SiteFor(const std::string& domain, const std::string& start_url);

  std::optional<PageRow> PageByUrl(const std::string& url);
  std::optional<PageRow> PageById(int64_t page_id);
  // A new page row with status "new"; its page identifier is the next free one.
  int64_t InsertPage(int64_t web_id, const std::string& url);
  // The identifier InsertPage gives next.
  int64_t NextPageId();
  void SetPageBlock(int64_t page_id, int64_t block);
  void MarkHashRecorded(int64_t page_id);
  std::vector<PageRow> PagesWithoutHashRecord(int64_t web_id);

  // Replaces the page's title, description, fingerprint, lengths, script, language and terms
  // (word identifiers ascending); marks its block (and block 0 when pinned) dirty. Its
  // validators are RecordAnswer's. Call inside a transaction.
  void StorePage(const PageRow& page, const std::vector<TermEntry>& terms);
  // Drops a page that no longer exists from the index (its terms and links; the row stays
  // "gone").
  void RemovePage(int64_t page_id);
  // Keeps what the page's latest 200 answer gave: its validators (ETag, Last-Modified, either
  // may be empty) and the addresses the crawl accepted from its links (link_list.h form).
  // Leaves terms, blocks and fingerprint alone. Call inside a transaction.
  void RecordAnswer(int64_t page_id, const std::string& url, const std::string& etag,
                    const std::string& last_modified, const std::vector<std::string>& links);
  // The validators of an indexed page whose links are kept and whose last answer carried at
  // least one validator: such a page can be asked for conditionally. None otherwise.
  std::optional<KnownAnswer> ConditionalAnswer(const std::string& url);
  // The links kept for the page (RecordAnswer), in the page's order.
  std::vector<std::string> PageLinks(int64_t page_id, const std::string& url);
  void SetPinned(int64_t page_id, bool pinned);

  // Word identifiers: existing ones, or new ones assigned in order (kept in memory once seen).
  int64_t WordId(const std::string& word);
  // The identifier of a known word, and the highest block whose terms hold it (-1: none).
  std::optional<int64_t> FindWord(const std::string& word, int64_t* highest_block);
  // Up to `limit` known words that begin with `prefix` (lower-case ASCII letters), the shortest
  // first, then in byte order.
  std::vector<std::string> WordsStartingWith(const std::string& prefix, int64_t limit);

  // Blocks to rewrite, as (family, block).
  std::vector<std::pair<int, int64_t>> DirtyBlocks();
  void ClearDirty(int family, int64_t block);
  // The terms of a block (>= 1) as the index files must hold them: the stored terms with the
  // pages indexed or removed since applied.
  BlockTerms LoadBlockTerms(int64_t block);
  // The terms of the pinned pages, for block 0 of the text family (stored terms only: call
  // after the other dirty blocks were saved).
  BlockTerms PinnedTerms();
  // Stores a block's terms and forgets the pending terms of its pages. Call inside a
  // transaction, after the block's index files were published.
  void SaveBlockTerms(const BlockTerms& terms);
  // (word, page) pairs the index files of one family and block hold, words ascending, pages
  // descending within a word.
  std::vector<std::pair<int64_t, int64_t>> BlockPostings(int family, int64_t block);

  // Crawl frontier of the site's current run. A run stays open until FinishRun.
  bool HasOpenRun(int64_t web_id);
  void StartRun(int64_t web_id, const std::string& start_url);
  void FinishRun(int64_t web_id);
  // Adds an address unless the run already knows it. Returns true when it was added.
  bool Enqueue(int64_t web_id, const std::string& url, int64_t depth);
  std::optional<FrontierEntry> NextQueued(int64_t web_id);
  // The next `count` queued addresses, in the order the crawl takes them.
  std::vector<FrontierEntry> NextQueued(int64_t web_id, int64_t count);
  void MarkDone(int64_t web_id, const std::string& url, const std::string& outcome);
  int64_t QueuedCount(int64_t web_id);

  // Statistics for ranking.
  // SQLite's data_version: changes whenever another connection commits to the database.
  int64_t DataVersion();
  int64_t IndexedPageCount();
  // Every page row's statistics, page identifiers ascending.
  std::vector<PageStatistics> AllPageStatistics();
  // Every page whose stored terms hold the word in blocks 1 .. highest_block, pages ascending,
  // with its counts per field. `families_by_block`, when given, gets one byte per block
  // (0 .. highest_block) with bit (1 << family) set where that family's index files hold the
  // word: the stored terms of a block are what its files were written from, while the block is
  // not waiting to be rewritten (DirtyBlocks).
  std::vector<TermEntry> TermPages(int64_t word_id, int64_t highest_block,
                                   std::vector<uint8_t>* families_by_block = nullptr);
  // Gives the file's free pages back to the file system when they are more than a quarter of
  // it: the terms that waited for the index files (a whole small site's, at the end of its
  // crawl) leave their pages free once written. Rewrites the file (VACUUM), so it is left to
  // the end of a crawl; best effort: when another connection holds the file, it stays as it
  // is. True when the file was rewritten.
  bool ReclaimFreePages();
  // The highest block that has stored terms (0: none).
  int64_t HighestBlock();
  // What a result shows of the given pages that exist, through one prepared statement.
  std::vector<ShownPage> ShownPages(const std::vector<int64_t>& page_ids);

 private:
  // A cached statement, reset (rewound, bindings cleared) when the scope ends, so no read
  // stays open between calls.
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

  // The statement for `sql`, prepared on first use.
  ScopedStatement Prepared(const std::string& sql);
  // The value of a pragma that reads one number ("data_version", "page_count").
  int64_t PragmaValue(const char* name);
  void MarkDirty(int family, int64_t block);
  void MarkPageBlocksDirty(int64_t page_id);
  // The sequence number the site's next new address gets / its addresses not yet done, read
  // from the table on first use and kept up to date by StartRun, Enqueue and MarkDone.
  int64_t& NextSeq(int64_t web_id);
  int64_t& Queued(int64_t web_id);

  void CreateSchema();
  // The page identifiers that have pending terms and belong to `block`.
  std::unordered_map<int64_t, std::vector<TermEntry>> PendingTerms(int64_t block);

  Database db_;  // declared first: the statements below are finalized before it closes
  std::string path_;
  int64_t stored_version_ = 0;  // the schema version the file was made with (0: new file)
  bool outdated_ = false;
  // Every word the crawl met, looked up for each term of each page: at a million pages it holds
  // hundreds of thousands of words, and an open-addressing table finds one in about half the
  // time of a node-based map (one cache miss fewer).
  absl::flat_hash_map<std::string, int64_t> word_ids_;
  std::unordered_map<std::string, std::unique_ptr<Statement>> statements_;
  std::unordered_map<int64_t, int64_t> next_seq_;
  std::unordered_map<int64_t, int64_t> queued_;
  // Per site, the addresses Enqueue has seen in the frontier (added, or found there) since the
  // store opened: most links of a page lead to addresses already queued, and this answers for
  // them without a statement. Cleared with the frontier rows it mirrors (StartRun, Migrate).
  absl::flat_hash_map<int64_t, absl::flat_hash_set<std::string>> in_frontier_;
};

}  // namespace trovano::host

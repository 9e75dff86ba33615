#pragma once
// The host's tables in trovano.db: sites, pages (address, title, description, index block,
// text fingerprint), words (word identifier and the highest index block that holds the word),
// postings (which page holds which word in which family, and how often), the blocks whose
// word index files must be rewritten, and the crawl frontier that lets an interrupted run
// resume. The word index files themselves are rebuilt from the postings table, so the table
// is the truth and the files follow it.
//
// Thread safety: one HostStore per thread (each holds its own connection). Statements are
// prepared once per store and reused. The frontier's next sequence number and queued count are
// kept in memory once read: only this store may change a site's frontier while it is open
// (the crawl holds the data folder's lock), and a transaction that rolls back ends the run.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/sqlite.h"

namespace trovano::host {

// Word index families: title and description words, and main-text words.
inline constexpr int kTitleFamily = 1;  // ".cws" / ".cwd", ReadMode 1
inline constexpr int kTextFamily = 0;   // ".iws" / ".iwd", ReadMode 0

struct PageRow {
  int64_t page_id = 0;
  int64_t web_id = 0;
  std::string url;
  std::string title;
  std::string description;
  int64_t block = 0;
  std::string fingerprint;
  int64_t title_length = 0;
  int64_t text_length = 0;
  bool pinned = false;
  std::string status;  // "new", "indexed", "gone"
};

struct Posting {
  int64_t word_id;
  int64_t tf;
};

struct FrontierEntry {
  std::string url;
  int64_t depth = 0;
};

class HostStore {
 public:
  // Opens data_dir/trovano.db and creates the schema when missing.
  explicit HostStore(const std::string& database_path, bool read_only = false);

  Database& db() { return db_; }

  // Settings kept with the data (block size): the stored value, or `fallback` stored now.
  int64_t Setting(const std::string& key, int64_t fallback);

  // The site of a domain, created with `start_url` when missing.
  int64_t SiteFor(const std::string& domain, const std::string& start_url);

  std::optional<PageRow> PageByUrl(const std::string& url);
  std::optional<PageRow> PageById(int64_t page_id);
  // A new page row with status "new"; its page identifier is the next free one.
  int64_t InsertPage(int64_t web_id, const std::string& url);
  void SetPageBlock(int64_t page_id, int64_t block);
  void MarkHashRecorded(int64_t page_id);
  std::vector<PageRow> PagesWithoutHashRecord(int64_t web_id);

  // Replaces the page's title, description, fingerprint and postings; marks every block the
  // old and the new postings touch as dirty. Call inside a transaction.
  void StorePage(const PageRow& page, const std::vector<Posting>& title_postings,
                 const std::vector<Posting>& text_postings);
  // Drops a page that no longer exists from the index (its postings; the row stays "gone").
  void RemovePage(int64_t page_id);
  void SetPinned(int64_t page_id, bool pinned);

  // Word identifiers: existing ones, or new ones assigned in order.
  int64_t WordId(const std::string& word);
  std::optional<int64_t> FindWord(const std::string& word, int64_t* highest_block);

  // Blocks to rewrite, as (family, block).
  std::vector<std::pair<int, int64_t>> DirtyBlocks();
  void ClearDirty(int family, int64_t block);
  // (word, page) pairs of one block, words ascending, pages descending within a word.
  std::vector<std::pair<int64_t, int64_t>> BlockPostings(int family, int64_t block);
  // Recomputes every word's highest block after blocks were rewritten.
  void RefreshHighestBlocks();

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
  void AverageLengths(double* title_length, double* text_length);
  int64_t DocumentFrequency(int64_t word_id);
  // Term frequency of a word in one page and family; 0 when absent.
  int64_t TermFrequency(int64_t word_id, int64_t page_id, int family);
  // Every page holding the word: page -> (title-family tf, text-family tf). Its size is the
  // word's document frequency.
  std::unordered_map<int64_t, std::pair<int64_t, int64_t>> WordFrequencies(int64_t word_id);
  // The rows of the given pages that exist, through one prepared statement.
  std::vector<PageRow> PagesById(const std::vector<int64_t>& page_ids);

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
  void MarkDirty(int family, int64_t block);
  void MarkPageBlocksDirty(int64_t page_id);
  // The sequence number the site's next new address gets / its addresses not yet done, read
  // from the table on first use and kept up to date by StartRun, Enqueue and MarkDone.
  int64_t& NextSeq(int64_t web_id);
  int64_t& Queued(int64_t web_id);

  Database db_;  // declared first: the statements below are finalized before it closes
  std::unordered_map<std::string, std::unique_ptr<Statement>> statements_;
  std::unordered_map<int64_t, int64_t> next_seq_;
  std::unordered_map<int64_t, int64_t> queued_;
};

}  // namespace trovano::host

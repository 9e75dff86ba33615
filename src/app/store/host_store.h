#pragma once
// trovano.db, the host's tables, and the one connection they share. HostStore opens the file,
// creates or migrates its schema, and owns the connection, its prepared statements and one
// object per concern of the tables, through which every caller reaches them:
//   pages()       sites and pages (page_table.h)
//   terms()       words, the terms of each block, the blocks to rewrite (term_table.h)
//   frontier()    each site's crawl frontier, so an interrupted run resumes (frontier.h)
//   statistics()  what ranking reads of every page (page_statistics.h)
//   display_texts()  the pages' text as the pages have it, where the page cache loses some
//                 (display_texts.h)
//   main_texts()     where each page's main text stands in its cached text (main_texts.h)
//   word_pairs()     which pairs of neighbouring English words each page holds (word_pairs.h)
//   aliases()     addresses that are another name of an indexed page (page_aliases.h)
//   site_removal()  one site found by name and its rows removed (site_removal.h)
// The word index files of a block are written from the block's terms, so the tables are the
// truth and the files follow them.
//
// Schema: versioned with SQLite's user_version (kSchemaVersion). A data folder made by an
// older version opens as outdated(); Migrate() turns it into the current form, keeping sites,
// pages and their identifiers (so the page hash table stays valid) and dropping what the next
// crawl rebuilds.
//
// Ownership: the store owns its connection and the concern objects, which live as long as it.
// Thread safety: one HostStore per thread (each holds its own connection), its concern objects
// used by that thread only. Statements are prepared once per store and reused.
// Errors: trovano::Error 75 when the file cannot be opened, read or written.

#include <cstdint>
#include <string>

#include "app/store/display_texts.h"
#include "app/store/frontier.h"
#include "app/store/main_texts.h"
#include "app/store/page_aliases.h"
#include "app/store/page_statistics.h"
#include "app/store/page_table.h"
#include "app/store/site_removal.h"
#include "app/store/sqlite.h"
#include "app/store/term_table.h"
#include "app/store/word_pairs.h"

namespace trovano::host {

inline constexpr int64_t kSchemaVersion = 4;

class HostStore {
 public:
  // Opens data_dir/trovano.db and creates the schema when missing. A read-only store (a
  // searcher's) reads the file through a memory map.
  explicit HostStore(const std::string& database_path, bool read_only = false);
  // The concern objects refer to the store's own members: it stays where it was made.
  HostStore(const HostStore&) = delete;
  HostStore& operator=(const HostStore&) = delete;

  PageTable& pages() { return pages_; }
  TermTable& terms() { return terms_; }
  Frontier& frontier() { return frontier_; }
  PageStatisticsReader& statistics() { return statistics_; }
  DisplayTexts& display_texts() { return display_texts_; }
  MainTexts& main_texts() { return main_texts_; }
  WordPairs& word_pairs() { return word_pairs_; }
  PageAliases& aliases() { return aliases_; }
  SiteRemoval& site_removal() { return site_removal_; }

  // A write transaction over the store's connection (rolled back unless committed), and a
  // read snapshot for a run of queries. The connection itself is never handed out.
  Transaction Begin() { return Transaction(db_); }
  ReadSnapshot Snapshot() { return ReadSnapshot(db_); }
  // The database file, for a tool or test that opens a connection of its own.
  const std::string& path() const { return path_; }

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

  // SQLite's data_version: changes whenever another connection commits to the database.
  int64_t DataVersion();
  // Gives the file's free pages back to the file system when they are more than a quarter of
  // it: the terms that waited for the index files (a whole small site's, at the end of its
  // crawl) leave their pages free once written. Rewrites the file (VACUUM), so it is left to
  // the end of a crawl; best effort: when another connection holds the file, it stays as it
  // is. True when the file was rewritten.
  bool ReclaimFreePages();

 private:
  void CreateSchema();
  // The value of a pragma that reads one number ("data_version", "page_count").
  int64_t PragmaValue(const char* name);

  Database db_;  // declared first: the statements below are finalized before it closes
  std::string path_;
  int64_t stored_version_ = 0;  // the schema version the file was made with (0: new file)
  bool outdated_ = false;
  StatementCache statements_{db_};
  TermTable terms_{statements_};
  PageTable pages_{statements_, terms_};  // marks its pages' blocks dirty in terms_
  Frontier frontier_{statements_};
  PageStatisticsReader statistics_{statements_};
  DisplayTexts display_texts_{statements_};
  MainTexts main_texts_{statements_};
  WordPairs word_pairs_{statements_};
  PageAliases aliases_{statements_};
  SiteRemoval site_removal_{statements_, terms_};  // marks its pages' blocks dirty in terms_
};

}  // namespace trovano::host

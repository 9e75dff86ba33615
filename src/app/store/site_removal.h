#pragma once
// One site taken out of trovano.db: finding it by the name `trovano sites` shows (its host,
// or its start address), and removing its rows, the rest of the folder untouched. Its pages'
// terms leave their blocks as a page that went leaves them: each page waits with no terms and
// its blocks are marked dirty, so the next flush rewrites their word index files and stores the
// terms without it. The search log is another file and keeps what visitors searched.
//
// Ownership: part of a HostStore (host_store.h), which owns the connection and the statement
// cache this table borrows, and the term table it marks the blocks dirty in.
// Thread safety: used by its store's thread only.
// Errors: trovano::Error 75 when the database cannot be read or written.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/store/sqlite.h"
#include "app/store/term_table.h"

namespace trovano::host {

// A site as the sites table keeps it.
struct SiteName {
  int64_t web_id = 0;
  std::string domain;     // host[:port]
  std::string start_url;  // of its first crawl
};

// What removing a site's rows took away.
struct RemovedRows {
  int64_t indexed_pages = 0;
  // The blocks its pages (of any status) lay in: their page cache files may hold its texts.
  std::set<int64_t> blocks;
};

class SiteRemoval {
 public:
  SiteRemoval(StatementCache& statements, TermTable& terms)
      : statements_(statements), terms_(terms) {}

  // Every site, by host.
  std::vector<SiteName> Sites();
  // The site named by its host ("example.org:8080"), its start address, or any address on its
  // host (scheme and path are ignored, the host's case too).
  std::optional<SiteName> Find(const std::string& name);

  // Removes the site and every row of its own: pages, their links, aliases and display texts,
  // its frontier and open run; its pages' terms wait for the flush that drops them from their
  // blocks. Call inside a transaction.
  RemovedRows Remove(int64_t web_id);
  // Of `blocks`, those no page of the folder lies in any more.
  std::vector<int64_t> UnusedBlocks(const std::set<int64_t>& blocks);
  // Deletes the words that no block's terms hold, once no page's terms wait for their block
  // (after a flush); returns how many went. A word of a removed site would otherwise remain a
  // candidate completion of what a visitor types. Call inside a transaction.
  int64_t RemoveUnusedWords();

 private:
  StatementCache& statements_;
  TermTable& terms_;
};

}  // namespace trovano::host

#pragma once
// What ranking needs of every page, read from trovano.db's pages table in one pass: whether it
// is indexed or pinned, its script, declared language and block, and its terms per field. A
// searcher reads them once per crawl (when HostStore::DataVersion changes), never per query.
//
// Ownership: part of a HostStore (host_store.h), which owns the connection and the statement
// cache this reader borrows.
// Thread safety: used by its store's thread only.
// Errors: trovano::Error 75 when the database cannot be read.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "app/store/sqlite.h"
#include "app/store/term_postings.h"

namespace trovano::host {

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

class PageStatisticsReader {
 public:
  explicit PageStatisticsReader(StatementCache& statements) : statements_(statements) {}

  // Every page row's statistics, page identifiers ascending.
  std::vector<PageStatistics> AllPages();

 private:
  StatementCache& statements_;
};

}  // namespace trovano::host

#pragma once
// SearchEngine: answers one query against the word index with at most 500 distinct page
// numbers.
//
// The query is a word list: items separated by single blanks, each "WordID,N" (further fields
// ignored) where N is the highest index block to search for that word, as "152,12 87,12". The
// answer is a page list, "2045,2028,1630,": the pages of block 0 combined by pairs first, then
// those of the blocks N down to N - 99 of the ".cws" family (all words, then by pairs), then
// those of the ".iws" family combined as SearchMode selects; each later pass in random order.
// There is no relevance score.
//
// Usage: Config once, then any number of Search calls. Search creates its own SearchIndex
// reader and releases it before returning. Every file is opened and closed within one reader
// call; no file stays open between blocks or calls.
//
// Errors reach the caller as trovano::Error, with no partial result: a bad item of the word list
// (Error 9 without its second field, Error 13 for a field that is not a number) when the search
// reaches it, a WordID of 0 or less (Error 63) once a statistic file of the searched block
// exists, and the file access errors of SearchIndex. Missing index files are no error: the word
// counts as not found in that block. After an error the reader stays held until the next
// RuvexInitialize, RuvexClose or the engine's destruction.
//
// Thread safety: an engine is used by one thread at a time; it takes no locks. Separate engines
// may search the same index directory at once while nobody writes it.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "search/block_search.h"
#include "search/export.h"
#include "search/search_index.h"

namespace trovano {

class QUILLON_API SearchEngine {
 public:
  SearchEngine();
  ~SearchEngine();
  SearchEngine(const SearchEngine&) = delete;
  SearchEngine& operator=(const SearchEngine&) = delete;

  // Stores the index directory; checks nothing and touches no file. Before it is called the
  // directory is empty and file names start at the root ("/0.iws").
  void Config(std::u16string_view index_path);

  // Resets the word table to one empty row; the found flags stay as they are.
  void ArrayInitialize();

  // Makes a fresh SearchIndex bound to the index directory the engine's reader, releasing the
  // one held before.
  void RuvexInitialize();

  // Releases the reader; afterwards the engine holds none.
  void RuvexClose();

  // The page list of at most 500 distinct page numbers for `word_list`, or "" (also for an
  // empty word list, which opens no file).
  // search_mode: 0 all words (the ".cws" pass by pairs is skipped); 1 any word; 2 pairs;
  // 3 or more and below 0 combine nothing in the ".iws" pass (below 0 also skips the ".cws"
  // pass by pairs). A single-word query is never combined, so the mode then changes only
  // whether the ".cws" pass by pairs runs.
  std::u16string Search(std::u16string_view word_list, int32_t search_mode);

  // The reader held, or nullptr; owned by the engine.
  const SearchIndex* reader() const { return reader_.get(); }

 private:
  std::u16string index_path_;
  std::unique_ptr<SearchIndex> reader_;
  WordTable word_table_;
};

// Test seam: with reuse off, the ".cws" pass by pairs reads every block again instead of taking
// the result of the all-words pass where the two combinations agree (blocks where fewer than
// three words take part). The answers are the same either way.
QUILLON_INTERNAL void SetBlockReuseForTesting(bool enabled);

}  // namespace trovano

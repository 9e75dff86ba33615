#pragma once
// The terms side of trovano.db: the words (the word identifier of each term), the terms of each
// block (for each word, the block's pages that hold it and how often in each field), the terms
// of pages indexed since their block was last written, and the blocks whose word index files
// must be rewritten. The index-block writer rebuilds a block's files from its terms here, and a
// searcher reads each word's pages from them.
//
// Ownership: part of a HostStore (host_store.h), which owns the connection and the statement
// cache this table borrows; the word identifiers met are kept in memory once seen.
// Thread safety: used by its store's thread only.
// Errors: trovano::Error 75 when the database cannot be read or written; Error 13 for stored
// terms that do not decode (term_postings.h).

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <absl/container/flat_hash_map.h>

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

// The terms of one block: each word with the block's pages that hold it (pages ascending).
struct BlockTerms {
  int64_t block = 0;
  std::vector<std::pair<int64_t, std::vector<TermEntry>>> words;  // words ascending
  // The words whose stored pages differ from `words` (changed, new or gone), ascending, when
  // known: SaveBlockTerms then writes their rows alone. None: every row of the block is
  // written.
  std::optional<std::vector<int64_t>> changed_words;
};

class TermTable {
 public:
  explicit TermTable(StatementCache& statements) : statements_(statements) {}

  // Word identifiers: existing ones, or new ones assigned in order (kept in memory once seen).
  int64_t WordId(const std::string& word);
  // The identifier of a known word, and the highest block whose terms hold it (-1: none).
  std::optional<int64_t> FindWord(const std::string& word, int64_t* highest_block);
  // Up to `limit` known words that begin with `prefix` (lower-case ASCII letters), the shortest
  // first, then in byte order.
  std::vector<std::string> WordsStartingWith(const std::string& prefix, int64_t limit);

  // Blocks to rewrite, as (family, block).
  std::vector<std::pair<int, int64_t>> DirtyBlocks();
  void MarkDirty(int family, int64_t block);
  void ClearDirty(int family, int64_t block);

  // A page's terms (word identifiers ascending) wait here, with its block, until the block is
  // written; an indexed page that went waits with no terms. Either replaces what waited before.
  void SetPendingTerms(int64_t page_id, int64_t block, const std::vector<TermEntry>& terms);
  void SetPendingRemoval(int64_t page_id, int64_t block);
  // The terms of a block (>= 1) as the index files must hold them: the stored terms with the
  // pages indexed or removed since applied.
  BlockTerms LoadBlockTerms(int64_t block);
  // The terms of the pinned pages (page -> its block: PageTable::PinnedPages), for block 0 of
  // the text family (stored terms only: call after the other dirty blocks were saved).
  BlockTerms PinnedTerms(const std::unordered_map<int64_t, int64_t>& pinned_pages);
  // Stores a block's terms (the rows of its changed words alone, when it knows them) and
  // forgets the pending terms of its pages. Call inside a transaction, after the block's index
  // files were published.
  void SaveBlockTerms(const BlockTerms& terms);

  // Every page whose stored terms hold the word in blocks 1 .. highest_block, pages ascending,
  // with its counts per field. `families_by_block`, when given, gets one byte per block
  // (0 .. highest_block) with bit (1 << family) set where that family's index files hold the
  // word: the stored terms of a block are what its files were written from, while the block is
  // not waiting to be rewritten (DirtyBlocks).
  std::vector<TermEntry> TermPages(int64_t word_id, int64_t highest_block,
                                   std::vector<uint8_t>* families_by_block = nullptr);

  // Forgets the word identifiers kept in memory; the store calls it once Migrate has rewritten
  // the tables.
  void Forget() { word_ids_.clear(); }

 private:
  // The highest block that has stored terms (0: none).
  int64_t HighestBlock();
  // SaveBlockTerms for a block that knows its changed words: their rows alone.
  void SaveChangedWords(const BlockTerms& terms);
  // The pages that have pending terms and belong to `block`, with those terms.
  std::unordered_map<int64_t, std::vector<TermEntry>> PendingTerms(int64_t block);

  StatementCache& statements_;
  // Every word the crawl met, looked up for each term of each page: at a million pages it holds
  // hundreds of thousands of words, and an open-addressing table finds one with a cache miss
  // fewer than a node-based map.
  absl::flat_hash_map<std::string, int64_t> word_ids_;
};

}  // namespace trovano::host

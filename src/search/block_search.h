#pragma once
// The block search (internal to libQuillon): for one index block of one file family, look up
// every word of a query in the engine's word table, decide which words take part, order them
// by their Total text and combine their posting texts into one page list.
//
// A word list holds items separated by single blanks; each item is "WordID,N[,...]" where N is
// the word's highest index block. Block counter 0 means block 0; counter c of 1 or more means
// block N - c + 1 for each word, and no block at all when c > N.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "search/export.h"

namespace trovano {

class SearchIndex;

// Combination modes of WordCombine; any other value combines nothing.
enum CombinationMode : int32_t {
  kAllWords = 0,  // intersection of all the words' pages
  kAnyWord = 1,   // union of the words' pages
  kPairs = 2,     // neighbours intersected in pairs, the pair results interleaved
};

// One row of the word table: what the lookup of one word found in the current block, as the
// texts it read.
struct WordRow {
  std::u16string position;  // the word's position in the word list, as integer text
  std::u16string total;
  std::u16string high_id;
  std::u16string low_id;
  std::u16string posting;  // coded posting text; "" when the block's data file is missing
};

// The engine's word table. `found` has one flag per item of the word list; `rows` holds the
// rows of positions 0 up to the last word found in the current block.
struct WordTable {
  std::vector<bool> found;
  std::vector<WordRow> rows;

  // Leaves exactly one empty row (position 0); the found flags stay as they are.
  void Reset() { rows.assign(1, WordRow{}); }
};

// Page list of one block: one item gives its posting text decoded (at most 500 pages), whatever
// the mode; two or more combine the words found in front of the first word the block lacks
// (nothing when fewer than two). Items are parsed only when looked up: an item without its
// second field -> Error 9, a field that is not a number -> Error 13 (Error 6 out of range); a
// WordID of 0 or less -> Error 63 when the statistic file exists.
// `words_taking_part`, when given, receives how many words were combined (1 for a single item,
// 0 when nothing was): with fewer than three the all-words and the pair combination agree.
std::u16string BlockSearch(std::u16string_view word_list, int32_t mode, int32_t read_mode,
                           int32_t counter, const SearchIndex& reader, WordTable& table,
                           int32_t* words_taking_part = nullptr);

// Fills row `position` for one item, or clears its found flag when the word has no block for
// this counter or the block lacks it.
void WordLookup(std::u16string_view item, int32_t position, int32_t read_mode, int32_t counter,
                const SearchIndex& reader, WordTable& table);

// The combination order of the found words, given their Total texts by position: smallest
// Total first, compared as text ("100" before "20"); k bubble passes that also swap equal
// texts.
QUILLON_INTERNAL std::vector<int32_t> WordSort(const std::vector<std::u16string>& totals);

// Combines the posting texts of rows `order` (two or more) by `mode`; "" for another mode.
std::u16string WordCombine(const std::vector<int32_t>& order, int32_t mode, const WordTable& table);

}  // namespace trovano

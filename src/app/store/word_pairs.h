#pragma once
// Which pairs of neighbouring English words a page's cached text holds, kept beside the page so
// that a phrase query passes over the pages lacking one of its pairs without reading their
// texts. A word is a run of ASCII letters and digits, compared lower-cased; two words neighbour
// when at most kLongestWordGap units, none a letter or digit, stand between them. The pairs are
// kept as a Bloom filter (a few bits a pair): it may say a page holds a pair it lacks, never
// the other way round, so a page it lets through is read as before, and the answer is the
// one reading every page gives.
//
// The table page_word_pairs of trovano.db holds a page's filter (empty for a text without such
// a pair); a page without a row (a data folder made before the table existed, a page not
// analysed since) may hold any pair.
//
// Ownership: part of a HostStore (host_store.h), which owns the connection and the statement
// cache this table borrows.
// Thread safety: used by its store's thread only; the filter functions are pure.
// Errors: trovano::Error 75 when the database cannot be read or written.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/store/sqlite.h"

namespace trovano::host {

// The most units that may stand between two words of a phrase in a text.
inline constexpr size_t kLongestWordGap = 8;

// The key of a pair of words (lower-cased ASCII letters and digits).
uint64_t WordPairKey(std::u16string_view first, std::u16string_view second);
// The filter of the pairs of neighbouring words in `text`.
std::string WordPairFilter(std::u16string_view text);
// False when the text of `filter` certainly lacks the pair of `key`.
bool MayHoldWordPair(std::string_view filter, uint64_t key);

class WordPairs {
 public:
  static constexpr const char* kSchema =
      "CREATE TABLE IF NOT EXISTS page_word_pairs("
      "page_id INTEGER PRIMARY KEY, filter BLOB NOT NULL);";

  explicit WordPairs(StatementCache& statements) : statements_(statements) {}

  // Keeps the filter of the page's text as the page cache gives it back. Call inside the
  // transaction that stores the page.
  void Keep(int64_t page_id, std::u16string_view cached_text);
  // The page's filter; none when none is kept.
  std::optional<std::string> Filter(int64_t page_id);

 private:
  // The table exists (a read-only store on a data folder from before it has none).
  bool Present();

  StatementCache& statements_;
  bool present_ = false;
};

}  // namespace trovano::host

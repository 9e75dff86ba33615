#pragma once
// The page list operations of the search side (internal to libQuillon).
//
// A page list is the integer text of each page number followed by a comma ("2045,2028,1630,");
// the empty string is the empty list and the entry count is the number of commas. A coded list
// is a posting text as stored in the data files: descending page numbers whose first entry is
// absolute and each later entry the gap down from the one before ("2045,17,398," stands for
// 2045, 2028, 1630).
//
// Every operation walks its input left to right, one entry per comma, by searching for the next
// comma; text after the last comma is never read. An entry is read as a signed 32-bit integer:
// an entry that is not a number (the empty one included) fails with Error 13, a value or a
// decoded difference outside the 32-bit range with Error 6. Results are written into one buffer
// reserved up front; a page number of ten digits keeps all its digits.
//
// Thread safety: all functions are pure apart from ListShuffle's random source, which keeps no
// shared state except the test seed (SetShuffleSeedForTesting), meant to be set while no search
// runs.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "search/export.h"

namespace trovano::page_list {

// Scan limits that bound the work of one call.
inline constexpr int32_t kEntryScanLimit = 10'000;
inline constexpr int32_t kIntersectScanLimit = 1'000'000;

// One list argument of ListIntersect and ListMerge: the text, its high and low bound (0 means
// not given) and whether it is coded.
struct ListArgument {
  std::u16string_view text;
  int32_t high = 0;
  int32_t low = 0;
  bool coded = false;
};

// A plain list with no bounds given.
inline ListArgument Plain(std::u16string_view text) {
  return {text, 0, 0, false};
}
// A coded posting text with its bounds (HighID, LowID).
inline ListArgument Coded(std::u16string_view text, int32_t high, int32_t low) {
  return {text, high, low, true};
}

// The values of `text` (decoded when `coded`), at most `cap` of them and at most 10,000 entries
// read. "" for "".
QUILLON_INTERNAL std::u16string PostingDecode(std::u16string_view text, bool coded, int32_t cap);

// The page numbers common to both descending lists, descending, at most `cap`. A list passed
// with high bound 0 takes its first and last entries as bounds. Lists whose bounds do not meet
// give "" without being walked. An empty list gives "". At most 1,000,000 entries of X are read,
// and each walk of Y (the entries read for one x) reads at most 1,000,000.
QUILLON_INTERNAL std::u16string ListIntersect(const ListArgument& x, const ListArgument& y,
                                              int32_t cap);

// The descending union of two descending lists for the any-word combination: at each step the
// larger current value is appended, a value current in both lists is appended once and both
// move on; when one list runs out the other goes on. At most `cap` values; at most 10,000
// entries are read from each list. An empty list contributes nothing, so merging with it gives
// the other list decoded. The bounds are accepted and not used.
QUILLON_INTERNAL std::u16string ListMerge(const ListArgument& x, const ListArgument& y,
                                          int32_t cap);

// Two plain lists taken in turn: an x, then a y unless it equals the x just appended; when one
// list runs out the other goes on. Stops once `cap` or more values are appended after a step,
// so the result can hold cap + 1 values. At most 10,000 entries are read from each list.
// An empty X gives Y unchanged, an empty Y gives X unchanged.
QUILLON_INTERNAL std::u16string ListInterleave(std::u16string_view x, std::u16string_view y,
                                               int32_t cap);

// The entries of a page list in random order (entries are moved as text, not read as numbers).
// The random source is seeded from the clock on every call. "" for "".
QUILLON_INTERNAL std::u16string ListShuffle(std::u16string_view list);

// A page list held as its entries while blocks are appended to it and the whole is reshuffled
// after each: Text() after any sequence of Append, Shuffle and Assign equals the text that
// appending, ListShuffle and replacing give, for the same draws, but each entry is split and
// joined once instead of once per shuffle. Entries stay text, as in ListShuffle.
class QUILLON_INTERNAL ShuffledList {
 public:
  // Appends the entries of a page list written by the list operations: empty, or each entry
  // followed by its comma (the empty list appends nothing).
  void Append(std::u16string list);
  // Replaces the whole by a page list.
  void Assign(std::u16string list);
  // ListShuffle of the whole, in place; nothing for an empty list.
  void Shuffle();
  size_t EntryCount() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  std::u16string Text() const;

 private:
  std::deque<std::u16string> texts_;  // owns the entries' characters; a deque never moves them
  std::vector<std::u16string_view> entries_;
};

// The first `cap` distinct values of the list in order of first appearance, compared as
// numbers ("05" and "5" are the same page, written as "5"); at most 10,000 entries read.
QUILLON_INTERNAL std::u16string ListDistinct(std::u16string_view list, int32_t cap);

// The integer nearest to x, a half going to the even neighbour, for 0 <= x < 2^52: the value
// std::nearbyint gives in the default rounding mode, without its library call. Adding 2^52 leaves
// no fraction bits, so the addition itself rounds x as required.
inline size_t NearestEven(double x) {
  constexpr double kNoFractionBits = 0x1.0p52;
  return static_cast<size_t>((x + kNoFractionBits) - kNoFractionBits);
}

// Test seam: with a seed set, every ListShuffle seeds its generator with it instead of the
// clock, so its permutation is reproducible; std::nullopt goes back to the clock.
QUILLON_INTERNAL void SetShuffleSeedForTesting(std::optional<uint64_t> seed);

}  // namespace trovano::page_list

/*
 * Answers a query against one index block by turning its words into rows of the word table and
 * folding their postings into a single page list. BlockSearch runs the lookups in word order,
 * passes the Total texts of the found words to WordSort, and hands the resulting order to
 * WordCombine, which picks a combiner by mode. The order holds row positions, so the rows
 * themselves never move.
 */
#include "search/block_search.h"

#include <utility>

#include "search/page_list.h"
#include "search/search_index.h"
#include "shared/error.h"
#include "shared/text.h"

namespace trovano {
namespace {

constexpr int32_t kResultCap = 500;
constexpr int32_t kRunningCap = 100'000;

// Fields of the statistic text "Total HighID LowID DataLength StartPosition FinishPosition".
enum StatisticField { kTotal, kHighId, kLowId, kDataLength, kStartPosition, kFinishPosition };

std::u16string_view Field(const std::vector<std::u16string_view>& fields, size_t index) {
  if (index >= fields.size()) throw Error(ErrorNumber::kSubscriptOutOfRange);
  return fields[index];
}

page_list::ListArgument PostingOf(const WordTable& table, int32_t position) {
  const WordRow& row = table.rows[static_cast<size_t>(position)];
  return page_list::Coded(row.posting, ParseInteger(row.high_id), ParseInteger(row.low_id));
}

// Later words can still drop pages, so only the last step cuts at the result cap. With three words
// m is 2: the first intersection may keep 100,000 pages, and the step at i = 1 cuts at 500.
std::u16string CombineAllWords(const std::vector<int32_t>& order, const WordTable& table) {
  const size_t m = order.size() - 1;
  std::u16string result = page_list::ListIntersect(
      PostingOf(table, order[0]), PostingOf(table, order[1]), m == 1 ? kResultCap : kRunningCap);
  for (size_t i = 1; i < m && !result.empty(); ++i) {
    const int32_t cap = i == m - 1 ? kResultCap : kRunningCap;
    result =
        page_list::ListIntersect(page_list::Plain(result), PostingOf(table, order[i + 1]), cap);
  }
  return result;
}

// Cutting a partial union at 500 loses nothing while the lists run from high to low: a page cut
// off already has 500 higher ones ahead of it.
std::u16string CombineAnyWord(const std::vector<int32_t>& order, const WordTable& table) {
  std::u16string result =
      page_list::ListMerge(PostingOf(table, order[0]), PostingOf(table, order[1]), kResultCap);
  for (size_t i = 2; i < order.size(); ++i) {
    result = page_list::ListMerge(page_list::Plain(result), PostingOf(table, order[i]), kResultCap);
  }
  return result;
}

// Three words give the first with the second, interleaved with the second with the third.
// ListInterleave drops a repeat only when both lists yield it in the same step, so a page can
// appear twice.
std::u16string CombinePairs(const std::vector<int32_t>& order, const WordTable& table) {
  std::u16string result =
      page_list::ListIntersect(PostingOf(table, order[0]), PostingOf(table, order[1]), kResultCap);
  for (size_t i = 1; i + 1 < order.size(); ++i) {
    const std::u16string pair = page_list::ListIntersect(
        PostingOf(table, order[i]), PostingOf(table, order[i + 1]), kResultCap);
    result = page_list::ListInterleave(result, pair, kResultCap);
  }
  return result;
}

}  // namespace

std::u16string BlockSearch(std::u16string_view word_list, int32_t mode, int32_t read_mode,
                           int32_t counter, const SearchIndex& reader, WordTable& table,
                           int32_t* words_taking_part) {
  int32_t unused = 0;
  int32_t& taking_part = words_taking_part ? *words_taking_part : unused;
  taking_part = 0;
  const std::vector<std::u16string_view> items = SplitView(word_list, u' ');
  // Items behind the first missing word keep this true without being looked up, so their flags say
  // nothing about the block.
  table.found.assign(items.size(), true);
  if (items.size() == 1) {
    WordLookup(items[0], 0, read_mode, counter, reader, table);
    if (!table.found[0]) return {};
    taking_part = 1;
    return page_list::PostingDecode(table.rows[0].posting, true, kResultCap);
  }

  // The words that take part are those found in front of the first word the block lacks;
  // the items after it are not looked up.
  int32_t found_count = 0;
  for (size_t i = 0; i < items.size(); ++i) {
    WordLookup(items[i], static_cast<int32_t>(i), read_mode, counter, reader, table);
    if (!table.found[i]) break;
    ++found_count;
  }
  // The combiners read the first two entries of the order unchecked, so fewer than two words must
  // stop here.
  if (found_count < 2) return {};
  taking_part = found_count;

  std::vector<std::u16string> totals;
  totals.reserve(static_cast<size_t>(found_count));
  for (int32_t p = 0; p < found_count; ++p) totals.push_back(table.rows[p].total);
  return WordCombine(WordSort(totals), mode, table);
}

void WordLookup(std::u16string_view item, int32_t position, int32_t read_mode, int32_t counter,
                const SearchIndex& reader, WordTable& table) {
  const auto p = static_cast<size_t>(position);
  const std::vector<std::u16string_view> fields = SplitView(item, u',');
  const int32_t highest_block = ParseInteger(Field(fields, 1));
  if (counter > highest_block) {
    table.found[p] = false;
    return;
  }
  // With highest block 5, counter 1 reads block 5 and counter 5 reads block 1; counter 6 has
  // already been turned away above.
  const int32_t block = counter == 0 ? 0 : highest_block - counter + 1;
  const int32_t word_id = ParseInteger(Field(fields, 0));
  const std::u16string statistic = reader.StatisticBlockRead(word_id, read_mode, block);
  if (statistic.empty()) {
    table.found[p] = false;
    return;
  }

  const std::vector<std::u16string_view> record = SplitView(statistic, u' ');
  // This also drops rows left over from an earlier block, so lookups must run from position 0
  // upward. A miss returns before this line and leaves the rows untouched.
  table.rows.resize(p + 1);
  WordRow& row = table.rows[p];
  row.position = IntegerText(position);
  row.total = Field(record, kTotal);
  row.high_id = Field(record, kHighId);
  row.low_id = Field(record, kLowId);
  // A missing data file gives "": the word still takes part, with an empty posting text.
  row.posting = reader.DataBlockRead(read_mode, block, ParseInteger(Field(record, kDataLength)),
                                     ParseInteger(Field(record, kStartPosition)),
                                     ParseInteger(Field(record, kFinishPosition)));
  table.found[p] = true;
}

std::vector<int32_t> WordSort(const std::vector<std::u16string>& totals) {
  const size_t k = totals.size();
  std::vector<int32_t> order(k);
  for (size_t i = 0; i < k; ++i) order[i] = static_cast<int32_t>(i);
  // UTF-16 comparison is by code unit, which orders digit texts as their character codes do.
  for (size_t pass = 0; pass < k; ++pass) {
    for (size_t j = 0; j + 1 < k; ++j) {
      // Swapping equal texts makes the order of ties depend on the passes: totals "7", "7", "3"
      // end as positions 2, 1, 0, where a stable sort would give 2, 0, 1. Pair mode intersects
      // neighbours, so another tie order can change its result.
      if (totals[order[j]] >= totals[order[j + 1]]) std::swap(order[j], order[j + 1]);
    }
  }
  return order;
}

std::u16string WordCombine(const std::vector<int32_t>& order, int32_t mode,
                           const WordTable& table) {
  switch (mode) {
    case kAllWords:
      return CombineAllWords(order, table);
    case kAnyWord:
      return CombineAnyWord(order, table);
    case kPairs:
      return CombinePairs(order, table);
    default:
      return {};
  }
}

}  // namespace trovano

#include "search/search_engine.h"

#include <algorithm>
#include <atomic>
#include <optional>
#include <vector>

#include "search/page_list.h"
#include "shared/text.h"

namespace trovano {
namespace {

constexpr int32_t kAnswerCap = 500;
// Blocks read per pass and per word, highest first.
constexpr int32_t kBlocksPerPass = 100;
// File families: ReadMode 1 reads ".cws"/".cwd", 0 reads ".iws"/".iwd".
constexpr int32_t kTitleFamily = 1;
constexpr int32_t kTextFamily = 0;

std::atomic<bool> block_reuse{true};

int64_t EntryCount(std::u16string_view list) {
  return std::count(list.begin(), list.end(), u',');
}

}  // namespace

SearchEngine::SearchEngine() = default;

SearchEngine::~SearchEngine() = default;

void SearchEngine::Config(std::u16string_view index_path) {
  index_path_ = index_path;
}

void SearchEngine::ArrayInitialize() {
  word_table_.Reset();
}

void SearchEngine::RuvexInitialize() {
  auto reader = std::make_unique<SearchIndex>();
  reader->Config(index_path_);
  reader_ = std::move(reader);
}

void SearchEngine::RuvexClose() {
  reader_.reset();
}

std::u16string SearchEngine::Search(std::u16string_view word_list, int32_t search_mode) {
  if (word_list.empty()) return {};
  RuvexInitialize();
  word_table_.found.assign(SplitView(word_list, u' ').size(), false);
  auto block_search = [&](int32_t counter, int32_t read_mode, int32_t mode) {
    return BlockSearch(word_list, mode, read_mode, counter, *reader_, word_table_);
  };

  // Pass 1: block 0 of the text family, by pairs; the word table is not reset before it.
  const std::u16string head = block_search(0, kTextFamily, kPairs);

  // Pass 2: the title family, all words, each block reshuffling everything gathered so far.
  // Pass 3 reads the same blocks by pairs; where fewer than three words take part both
  // combinations give the same list, so it is kept for pass 3 instead of being read again.
  std::vector<std::optional<std::u16string>> same_by_pairs(kBlocksPerPass + 1);
  const bool keep_for_pairs = search_mode > 0 && block_reuse.load();
  page_list::ShuffledList gathered;
  for (int32_t c = 1; c <= kBlocksPerPass; ++c) {
    if (gathered.EntryCount() >= kAnswerCap) break;
    ArrayInitialize();
    int32_t words_taking_part = 0;
    std::u16string block = BlockSearch(word_list, kAllWords, kTitleFamily, c, *reader_, word_table_,
                                       &words_taking_part);
    if (keep_for_pairs && words_taking_part < 3) same_by_pairs[c] = block;
    gathered.Append(std::move(block));
    gathered.Shuffle();
  }

  // Pass 3: the title family by pairs, de-duplicated and cut to 500 after every block.
  if (gathered.EntryCount() < kAnswerCap && search_mode > 0) {
    for (int32_t c = 1; c <= kBlocksPerPass; ++c) {
      if (gathered.EntryCount() >= kAnswerCap) break;
      ArrayInitialize();
      gathered.Append(same_by_pairs[c] ? std::move(*same_by_pairs[c])
                                       : block_search(c, kTitleFamily, kPairs));
      if (!gathered.empty()) {
        gathered.Assign(page_list::ListDistinct(gathered.Text(), kAnswerCap));
        gathered.Shuffle();
      }
    }
  }

  // Pass 4: the text family combined as the search mode selects, skipped when the earlier
  // passes already hold 500 distinct pages.
  const std::u16string head_and_gathered = head + gathered.Text();
  page_list::ShuffledList tail;
  if (EntryCount(page_list::ListDistinct(head_and_gathered, kAnswerCap)) < kAnswerCap) {
    for (int32_t c = 1; c <= kBlocksPerPass; ++c) {
      if (tail.EntryCount() >= kAnswerCap) break;
      ArrayInitialize();
      tail.Append(block_search(c, kTextFamily, search_mode));
      tail.Shuffle();
    }
  }

  RuvexClose();
  std::u16string all = head_and_gathered + tail.Text();
  if (all.empty()) return {};
  return page_list::ListDistinct(all, kAnswerCap);
}

void SetBlockReuseForTesting(bool enabled) {
  block_reuse.store(enabled);
}

}  // namespace trovano

#include "app/query/candidates.h"

#include <algorithm>
#include <string>

#include "app/store/data_folder.h"
#include "app/store/host_store.h"
#include "search/search_engine.h"
#include "shared/text.h"

namespace trovano::host {
namespace {

// The highest block of any of the terms: the engine is given it for every word, so that each
// pass reads the same block for all words and can combine them.
int64_t HighestBlockOf(const std::vector<const KnownTerm*>& terms) {
  int64_t top = 0;
  for (const KnownTerm* term : terms) top = std::max(top, term->highest_block);
  return top;
}

// True when a block of one family holds the first two terms and lacks a later one.
bool HoldsFirstTwoLacksLater(const std::vector<const KnownTerm*>& terms, int64_t block,
                             int family) {
  size_t first_lacking = 0;
  while (first_lacking < terms.size() && terms[first_lacking]->HeldBy(block, family)) {
    ++first_lacking;
  }
  return first_lacking >= 2 && first_lacking < terms.size();
}

// The pages at the given places of the list.
PageList PagesAt(const PageList& list, const std::vector<uint32_t>& places) {
  PageList pages(places.size());
  for (size_t k = 0; k < pages.size(); ++k) pages[k] = list[places[k]];
  return pages;
}

// Where the pages both groups hold lie in each (`a` the one with fewer pages): through their
// bitmaps when both are common enough to have them, through the longer one's bitmap when it
// alone has one, else by merging or galloping.
CommonPlaces CommonPlacesOf(const ResolvedGroup& a, const ResolvedGroup& b, bool use_bits) {
  const PageBits* b_bits = use_bits ? b.cached->Bits() : nullptr;
  if (!b_bits) return IntersectPlaces(a.postings->pages, b.postings->pages);
  const PageBits* a_bits = a.cached->Bits();
  return a_bits ? IntersectPlaces(*a_bits, *b_bits) : IntersectPlaces(a.postings->pages, *b_bits);
}

}  // namespace

// Any word (mode 1): every page the engine gives holds some query word. Neighbouring pairs (mode
// 2) give pages holding a pair. All words (mode 0): block 0's pinned pages are read by pairs; in
// every other block and family the engine combines the words found in front of the first word
// the block lacks, which gives pages without every word only when the first two are found and a
// later one is not. Whether a block holds a word is read from the term tables, which mirror the
// index files while no block waits to be rewritten; otherwise the engine is asked.
bool EngineCanAdd(int mode, const std::vector<const KnownTerm*>& terms, bool any_pinned,
                  bool files_match_tables) {
  if (mode == 1) return false;
  if (mode != 0 || any_pinned) return true;
  if (terms.size() <= 2) return false;
  if (!files_match_tables) return true;
  const int64_t top = HighestBlockOf(terms);
  for (int64_t block = top; block >= std::max<int64_t>(1, top - kSearchableBlocks + 1); --block) {
    for (int family : {kTitleFamily, kTextFamily}) {
      if (HoldsFirstTwoLacksLater(terms, block, family)) return true;
    }
  }
  return false;
}

PageList EnginePages(const std::filesystem::path& index_dir,
                     const std::vector<const KnownTerm*>& terms, int mode) {
  const int64_t top = HighestBlockOf(terms);
  std::u16string word_list;
  for (const KnownTerm* term : terms) {
    if (!word_list.empty()) word_list += u' ';
    word_list += IntegerText(term->word_id) + u"," + IntegerText(top);
  }
  SearchEngine engine;
  engine.Config(U16(index_dir.string()));
  PageList pages;
  const std::u16string answer = engine.Search(word_list, mode);
  for (std::u16string_view entry : SplitView(answer, u',')) {
    if (!entry.empty()) pages.push_back(ParseInteger(entry));
  }
  std::sort(pages.begin(), pages.end());
  pages.erase(std::unique(pages.begin(), pages.end()), pages.end());
  return pages;
}

std::vector<std::vector<uint32_t>> AllGroupsPlaces(std::span<const ResolvedGroup> groups,
                                                   PageList* pages, bool use_bits) {
  std::vector<size_t> order(groups.size());
  for (size_t g = 0; g < order.size(); ++g) order[g] = g;
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    return groups[a].postings->pages.size() < groups[b].postings->pages.size();
  });
  std::vector<std::vector<uint32_t>> places(groups.size());
  CommonPlaces first = CommonPlacesOf(groups[order[0]], groups[order[1]], use_bits);
  *pages = PagesAt(groups[order[0]].postings->pages, first.in_a);
  places[order[0]] = std::move(first.in_a);
  places[order[1]] = std::move(first.in_b);
  for (size_t i = 2; i < order.size(); ++i) {
    const ResolvedGroup& next = groups[order[i]];
    const PageBits* bits = use_bits ? next.cached->Bits() : nullptr;
    CommonPlaces common =
        bits ? IntersectPlaces(*pages, *bits) : IntersectPlaces(*pages, next.postings->pages);
    *pages = PagesAt(*pages, common.in_a);
    // The earlier groups keep the places of the pages still common.
    for (size_t j = 0; j < i; ++j) {
      std::vector<uint32_t>& earlier = places[order[j]];
      for (size_t k = 0; k < common.in_a.size(); ++k) earlier[k] = earlier[common.in_a[k]];
      earlier.resize(common.in_a.size());
    }
    places[order[i]] = std::move(common.in_b);
  }
  return places;
}

}  // namespace trovano::host

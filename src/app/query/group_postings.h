#pragma once
// What ranking reads of a query group, worked out once per crawl instead of once per query:
// the pages holding the group (its word, or all of its characters) with the group's share of
// each page's score and whether the page's title holds the group. A page's score sums these
// shares over the query's groups, so a query visits each matching page with one add per
// group instead of a BM25F evaluation per term.
//
// The shares are exactly what the per-query evaluation gives (the same expressions over the
// same values, in the same order), so answers do not change by a bit.
//
// Threads: plain values and pure functions; a PageCursor belongs to one thread.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "app/query/page_sets.h"
#include "app/query/ranking.h"
#include "app/store/term_postings.h"

namespace trovano::host {

// One term's pages as ranking reads them: identifiers ascending, each page's counts at the
// same place.
struct TermPageList {
  PageList pages;
  std::vector<FieldCounts> counts;
  double idf = 0;  // of document_frequency
  // How many of the pages hold the term in their own text (FieldCounts::InOwnText), and the
  // document frequency made of them and the others (DocumentFrequency).
  size_t own_text_pages = 0;
  double document_frequency = 0;
};

// What ranking reads of a page besides its shares, in four bytes.
struct PageTraits {
  uint16_t language = 0;  // 1 + its place in the searcher's languages; 0: none
  uint8_t script = 0;     // HanScript
  bool indexed : 1 = false;
  bool pinned : 1 = false;
  // The title's TermLength, kTitleTermsCap for that many or more: a title that long is never a
  // whole query's.
  uint8_t title_terms : 6 = 0;
};
inline constexpr int kTitleTermsCap = 63;
static_assert(sizeof(PageTraits) == 4);

// A group's share of one page's score, with what ranking reads of the page, so that visiting a
// match reads one small record per group.
struct GroupShare {
  double score = 0;
  PageTraits page;
  bool in_title = false;  // the page's title holds the group
  // The page holds the group's characters but not the word (they may stand side by side).
  bool characters_only = false;
};

// A query group's pages (ascending) and, at the same place, its share of each page's score.
struct GroupPostings {
  PageList pages;
  std::vector<GroupShare> shares;
  // Filled by a searcher when the group is first ranked alone: every place, highest reach first
  // (PlacesByReach), and its indexed pages counted by language.
  std::vector<uint32_t> reach_order;
  std::vector<int64_t> language_counts;
  size_t Bytes() const { return pages.size() * (sizeof(int64_t) + sizeof(GroupShare)); }
};

// What a searcher knows of a page: its length normalisations (null for an identifier no page
// has: its share is 0, ranking never reading it, such a page not being indexed) and its traits.
struct PageFacts {
  const LengthNorms* norms = nullptr;
  PageTraits traits;
};
using PageFactsOf = std::function<PageFacts(int64_t page_id)>;

// The group's postings from its word (null when the word is not indexed) and its characters
// (empty unless every character is indexed): a page holding the word gets the word's BM25F
// score, a page holding only every character gets `characters_only` times their mean score.
GroupPostings BuildGroupPostings(const RankingWeights& weights, const TermPageList* word,
                                 const std::vector<const TermPageList*>& characters,
                                 const PageFactsOf& facts_of);

// The pages holding either group (a word as typed, or the word it begins), each with the
// higher of its share of the first and `second_weight` times its share of the second, the
// first on a tie.
GroupPostings EitherGroupPostings(const GroupPostings& first, const GroupPostings& second,
                                  double second_weight);

// Every place of the group, the highest `reach` of its share first, equal reaches by page
// identifier: a visit in this order meets the reaches falling.
std::vector<uint32_t> PlacesByReach(const GroupPostings& group,
                                    const std::function<double(const GroupShare&)>& reach);

// Walks a page list along ascending page identifiers: each Seek starts where the last one
// stopped (the next page is checked first, then galloping), so visiting every candidate costs
// one pass over the list.
class PageCursor {
 public:
  static constexpr size_t kAbsent = SIZE_MAX;
  explicit PageCursor(const PageList* pages) : pages_(pages) {}
  // The place of `page_id` in the list, or kAbsent. Identifiers must be asked in ascending
  // order.
  size_t Seek(int64_t page_id);

 private:
  const PageList* pages_;
  size_t at_ = 0;
};

}  // namespace trovano::host

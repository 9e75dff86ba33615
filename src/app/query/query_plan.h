#pragma once
// What the stages of one query pass on to each other (search_service.cpp): the groups as found
// in the index, the pages that match, the best of them ranked, and the answer as it is filled.
// Each stage reads what the earlier ones left in the QueryPlan and adds its own part:
//   1. resolve the groups (look-up, the word being typed, unknown words, the suggestion),
//   2. choose the candidates (the engine's pages, the intersection or union, their places),
//   3. score them, keeping the best (RankedPages),
//   4. re-rank the best by their stored texts (side-by-side Han characters, neighbouring words),
//   5. present the answer (counts by language, the page of results, messages, snippets).
//
// Threads: a plan belongs to the query that made it.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/base/clock.h"
#include "app/query/group_postings.h"
#include "app/query/page_sets.h"
#include "app/query/phrase_match.h"
#include "app/query/query_syntax.h"
#include "app/query/search_caches.h"
#include "app/query/search_service.h"
#include "app/text/term_analyzer.h"

namespace trovano::host {

// One looked-up term: its identifier, highest block, pages and the blocks whose files hold it.
struct KnownTerm {
  std::shared_ptr<const StoredTerm> stored;  // what the pointers below read; never null
  int64_t word_id = 0;
  int64_t highest_block = 0;
  const TermPageList* list = nullptr;
  const std::vector<uint8_t>* families_by_block = nullptr;  // see TermTable::TermPages

  explicit KnownTerm(std::shared_ptr<const StoredTerm> term)
      : stored(std::move(term)),
        word_id(*stored->word_id),
        highest_block(stored->highest_block),
        list(&stored->list),
        families_by_block(&stored->families_by_block) {}
  // True when the family's index files of the block hold the term.
  bool HeldBy(int64_t block, int family) const {
    return block >= 0 && static_cast<size_t>(block) < families_by_block->size() &&
           ((*families_by_block)[static_cast<size_t>(block)] >> family & 1) != 0;
  }
};

// A query group as found in the index: the word itself and/or all of its characters.
struct ResolvedGroup {
  QueryGroup group;
  std::optional<KnownTerm> word;
  std::vector<KnownTerm> characters;  // empty unless every character is known
  std::shared_ptr<CachedGroup> cached;
  // Pages holding the word or all the characters (cached's postings).
  const GroupPostings* postings = nullptr;
  // The groups of the words joined by OR that this group stands for (their pages together),
  // when it does; `group` is then the first of them.
  std::vector<QueryGroup> either;
};

// A Han word of two or more characters, each of them indexed: a page may hold it as the word
// or only as its characters.
inline bool IsHanWord(const ResolvedGroup& r) {
  return !r.characters.empty() && r.group.characters.size() >= 2;
}

// A Han word left out of the results that pages may hold as its characters only: those pages
// (holding each character, not the word) are left out where the characters stand together.
struct ExcludedText {
  PhraseMatcher word;
  PageList pages;
};

// Two neighbouring English words of the query as typed, lower-cased.
struct WordPair {
  std::u16string first;
  std::u16string second;
};

// A page as ranking keeps it: its score, and the sum of its groups' shares that the score was
// made from before the multipliers of its title, script and language.
struct ScoredPage {
  int64_t page_id;
  double score;
  bool pinned;
  // How many groups the page holds only as characters (kMissingGroup: it lacks one), while no
  // step has found them side by side; at 0 the page holds every word.
  uint8_t characters_only = 0;
  double shares;
};
inline constexpr uint8_t kMissingGroup = UINT8_MAX;

// The order of results: pinned first, then score, then page identifier (a total order). A
// function object, so that the heap of the scoring loop calls it inline.
struct RanksAbove {
  bool operator()(const ScoredPage& a, const ScoredPage& b) const {
    if (a.pinned != b.pinned) return a.pinned;
    if (a.score != b.score) return a.score > b.score;
    return a.page_id < b.page_id;
  }
};

// The best `keep` pages of those offered, in a heap whose top is the worst kept. The order is
// total, so the pages kept and their order are those a full sort would give.
class RankedPages {
 public:
  explicit RankedPages(size_t keep) : keep_(keep) {}
  void Offer(const ScoredPage& page) {
    if (heap_.size() < keep_) {
      heap_.push_back(page);
      std::push_heap(heap_.begin(), heap_.end(), RanksAbove());
    } else if (RanksAbove()(page, heap_.front())) {
      std::pop_heap(heap_.begin(), heap_.end(), RanksAbove());
      heap_.back() = page;
      std::push_heap(heap_.begin(), heap_.end(), RanksAbove());
    }
  }
  // Every page a further one must rank above to be kept.
  bool full() const { return heap_.size() == keep_; }
  const ScoredPage& worst() const { return heap_.front(); }
  // The pages kept, best first.
  std::vector<ScoredPage> Sorted() && {
    std::sort_heap(heap_.begin(), heap_.end(), RanksAbove());
    return std::move(heap_);
  }

 private:
  size_t keep_;
  std::vector<ScoredPage> heap_;
};

struct QueryPlan {
  QueryPlan(const SearchRequest& asked, std::u16string trimmed)
      : request(asked), query(std::move(trimmed)) {}
  QueryPlan(const QueryPlan&) = delete;
  QueryPlan& operator=(const QueryPlan&) = delete;

  const SearchRequest& request;
  const SteadyClock::time_point started = SteadyClock::now();
  const std::u16string query;  // the request's query without blanks around it
  const QuerySyntax syntax = ReadQuerySyntax(query);
  SearchAnswer answer;

  // 1. The query's groups found in the index: the groups a page must hold first (every group
  // when all are optional), then the optional ones, which only add to a page's score.
  std::vector<ResolvedGroup> groups;
  size_t required = 0;
  // Neighbouring English words as typed, for the phrase step.
  std::vector<WordPair> pairs;
  bool any_completed = false;  // a word being typed was completed (SearchRequest::typing)
  // What the query's marks ask of a page (query_syntax.h): to hold each phrase, and to hold
  // none of the words left out (the pages holding them as words; a Han word that pages may
  // hold as its characters is also looked for in their texts).
  std::vector<PhraseMatcher> phrases;
  std::optional<PageList> phrase_pages;  // the pages holding every word of every phrase
  PageList excluded_pages;
  std::vector<ExcludedText> excluded_texts;

  // 2. Every match: the candidates, ascending, and (when they are the pages holding every
  // required group) where each lies in every required group's pages, by group.
  PageList engine_pages;
  PageList own_candidates;
  const PageList* candidates = nullptr;  // own_candidates, or the lone group's pages
  std::vector<std::vector<uint32_t>> places;
  bool narrowed = false;  // the candidates were narrowed to those the query's marks allow

  // 3. Ranking: the results per page, the filter and the visitor's language as
  // CorpusStatistics::LanguageNumber gives them, the best pages (as many as shown and as the
  // re-ranking reads), the matches of each language and of the chosen one.
  int64_t per_page = 10;
  size_t keep = 0;
  int language_filter = 0;
  int visitor_language = 0;
  std::vector<ScoredPage> ranked;
  std::vector<int64_t> language_counts;
  int64_t matches = 0;

  // 5. The results shown: places in `ranked`.
  int64_t first = 0;
  int64_t last = 0;
};

}  // namespace trovano::host

#pragma once
// What a crawl published, as ranking reads it: every page's figures, the corpus's average field
// lengths, the pages' languages, and what the scoring loop reads of each page, packed small
// (PageTraits) so that visiting a match touches little memory. Read from the tables once per
// commit, never per query.
//
// Threads: immutable once read. Queries running at once share one snapshot through
// std::shared_ptr<const CorpusStatistics>; a commit brings a new snapshot while the queries
// that began before it finish on theirs.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/query/group_postings.h"
#include "app/query/ranking.h"
#include "app/store/host_store.h"

namespace trovano::host {

struct CorpusStatistics {
  static constexpr uint32_t kNoPage = UINT32_MAX;

  CorpusFigures figures;
  std::vector<PageStatistics> pages;  // by page identifier, ascending
  bool any_pinned = false;            // block 0 of the text family holds pages
  // No block waits to be rewritten: the stored terms are what the index files hold.
  bool files_match_tables = false;
  std::vector<PageTraits> traits;      // by page identifier; not indexed for one no page has
  std::vector<uint32_t> places;        // by page identifier: in pages and norms, or kNoPage
  std::vector<LengthNorms> norms;      // by place in pages
  std::vector<std::string> languages;  // the pages' languages, distinct, in ascending order

  // The page's place in pages and norms, or kNoPage.
  uint32_t PlaceOf(int64_t page_id) const;
  // The page's figures, or null when no page has the identifier.
  const PageStatistics* Find(int64_t page_id) const;
  // The page's traits; an unknown identifier gives a page that is not indexed.
  PageTraits TraitsOf(int64_t page_id) const {
    return page_id >= 0 && static_cast<size_t>(page_id) < traits.size()
               ? traits[static_cast<size_t>(page_id)]
               : PageTraits{};
  }
  // What a group's postings keep of the page.
  PageFacts FactsOf(int64_t page_id) const;
  // The language as PageTraits::language numbers it: 1 + its place in `languages`; 0 for "",
  // -1 for a language no page has.
  int LanguageNumber(const std::string& language) const;
};

// The statistics of the tables `store` sees; call inside a read snapshot, so that every table
// is read at one commit.
std::shared_ptr<const CorpusStatistics> ReadCorpusStatistics(HostStore& store,
                                                             const RankingWeights& weights);

}  // namespace trovano::host

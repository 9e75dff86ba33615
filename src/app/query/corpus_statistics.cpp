/*
 * Reads the figures of all pages from the store and packs them for quick lookup during ranking.
 * The norms run parallel to the pages, while places and traits are indexed directly by page
 * identifier, and lookups by identifier go through PlaceOf. The steps of ReadCorpusStatistics
 * depend on each other: norms need the average lengths, and traits need the finished list of
 * languages.
 */
#include "app/query/corpus_statistics.h"

#include <algorithm>
#include <array>

#include "app/text/language.h"

namespace trovano::host {
namespace {

// Every page's figures, each with the language it is searched in.
std::vector<PageStatistics> ReadPages(HostStore& store) {
  std::vector<PageStatistics> pages = store.statistics().AllPages();
  for (PageStatistics& page : pages) {
    page.language = PageLanguage(page.declared_language, page.script);
  }
  return pages;
}

// The indexed pages' count and average field lengths, and whether any of them is pinned.
void SumFigures(CorpusStatistics& statistics) {
  // Pages that are not indexed stay out of the averages, though they still get a place, norms and
  // traits. Two indexed pages with title lengths 4 and 8 average 6; with no indexed page the
  // averages are 0, which avoids a division by zero.
  std::array<double, kFieldCount> sums{};
  for (const PageStatistics& page : statistics.pages) {
    if (!page.indexed) continue;
    statistics.any_pinned = statistics.any_pinned || page.pinned;
    statistics.figures.pages += 1;
    for (int f = 0; f < kFieldCount; ++f) sums[f] += page.lengths[f];
  }
  for (int f = 0; f < kFieldCount; ++f) {
    statistics.figures.average_length[f] =
        statistics.figures.pages > 0 ? sums[f] / statistics.figures.pages : 0;
  }
}

// Must stay sorted and free of duplicates, because LanguageNumber searches it by halves and uses
// the position as the number.
std::vector<std::string> DistinctLanguages(const std::vector<PageStatistics>& pages) {
  std::vector<std::string> languages;
  for (const PageStatistics& page : pages) {
    if (!page.language.empty()) languages.push_back(page.language);
  }
  std::sort(languages.begin(), languages.end());
  languages.erase(std::unique(languages.begin(), languages.end()), languages.end());
  return languages;
}

PageTraits TraitsOfPage(const CorpusStatistics& statistics, const PageStatistics& page) {
  PageTraits traits;
  if (!page.language.empty()) {
    // The list was built from these same pages, so the -1 for an unknown language, which would
    // wrap to 65535 here, cannot occur.
    traits.language = static_cast<uint16_t>(statistics.LanguageNumber(page.language));
  }
  traits.script = static_cast<uint8_t>(page.script);
  traits.indexed = page.indexed;
  traits.pinned = page.pinned;
  // Capped before the cast, since converting a float too large for the byte is undefined.
  traits.title_terms = static_cast<uint8_t>(
      std::min<float>(page.lengths[static_cast<int>(Field::kTitle)], kTitleTermsCap));
  return traits;
}

// Each page's length norms, place and traits, by page identifier.
void PackPages(CorpusStatistics& statistics, const RankingWeights& weights) {
  const std::vector<PageStatistics>& pages = statistics.pages;
  // Takes the last page's identifier as the highest, so the pages must come in ascending order.
  // Identifiers 2 and 5 give six entries: places[2] is 0, places[5] is 1 and the rest stay
  // kNoPage.
  const size_t identifiers = pages.empty() ? 0 : static_cast<size_t>(pages.back().page_id) + 1;
  statistics.traits.assign(identifiers, {});
  statistics.places.assign(identifiers, CorpusStatistics::kNoPage);
  statistics.norms.reserve(pages.size());
  for (size_t i = 0; i < pages.size(); ++i) {
    const PageStatistics& page = pages[i];
    const auto id = static_cast<size_t>(page.page_id);
    statistics.norms.push_back(PageLengthNorms(weights, statistics.figures, page.lengths));
    statistics.places[id] = static_cast<uint32_t>(i);
    statistics.traits[id] = TraitsOfPage(statistics, page);
  }
}

}  // namespace

// Negative identifiers, those past the end and gaps between pages all give kNoPage.
uint32_t CorpusStatistics::PlaceOf(int64_t page_id) const {
  return page_id >= 0 && static_cast<size_t>(page_id) < places.size()
             ? places[static_cast<size_t>(page_id)]
             : kNoPage;
}

const PageStatistics* CorpusStatistics::Find(int64_t page_id) const {
  const uint32_t at = PlaceOf(page_id);
  return at == kNoPage ? nullptr : &pages[at];
}

// The norms pointer leads into this object and is valid only as long as it lives; it is null for
// an unknown page.
PageFacts CorpusStatistics::FactsOf(int64_t page_id) const {
  const uint32_t at = PlaceOf(page_id);
  return {at == kNoPage ? nullptr : &norms[at], TraitsOf(page_id)};
}

// Numbers start at 1 because 0 means no language: with en and zh in the list, zh gives 2 and fr
// gives -1.
int CorpusStatistics::LanguageNumber(const std::string& language) const {
  if (language.empty()) return 0;
  auto at = std::lower_bound(languages.begin(), languages.end(), language);
  return at != languages.end() && *at == language ? static_cast<int>(1 + (at - languages.begin()))
                                                  : -1;
}

std::shared_ptr<const CorpusStatistics> ReadCorpusStatistics(HostStore& store,
                                                             const RankingWeights& weights) {
  auto statistics = std::make_shared<CorpusStatistics>();
  statistics->pages = ReadPages(store);
  SumFigures(*statistics);
  statistics->languages = DistinctLanguages(statistics->pages);
  PackPages(*statistics, weights);
  // Holds for the moment of reading only; a block marked dirty later does not change it.
  statistics->files_match_tables = store.terms().DirtyBlocks().empty();
  return statistics;
}

}  // namespace trovano::host

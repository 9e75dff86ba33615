#pragma once
// The order of pages whose scores are equal, which never follows the crawl's: the same text
// under two sections of a site, one per language, scores alike, and the visitor should get
// the one in their language. Within a run of equal scores (and pins) a page comes first when
//   1. it is in the visitor's language: Accept-Language's, else the one the query's Han
//      characters tell (simplified: zh-CN, traditional: zh-TW);
//   2. its declared language is the one of the query's script (Latin letters: English);
//   3. its address is shorter (then the smaller of two as long);
//   4. its page identifier is smaller.
// Addresses are read only for the pages of a run of two or more.
//
// Threads: pure functions over the query's own values.

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/query/corpus_statistics.h"
#include "app/query/query_plan.h"
#include "app/text/han_lexicon.h"

namespace trovano::host {

struct TieLanguages {
  std::string visitor;  // canonical tag of the visitor's language ("" none)
  std::string script;   // canonical tag the query's script tells ("" none)
};

// The languages that break ties for a query in `script`, by a visitor of `visitor_language`
// (canonical, "" when unknown).
TieLanguages TieLanguagesOf(HanScript script, const std::string& visitor_language);

// Orders each run of `pages` (ranked) whose pins and scores are equal; `urls_of` gives the
// addresses of the given pages.
void OrderTies(
    std::span<ScoredPage> pages, const TieLanguages& languages, const CorpusStatistics& statistics,
    const std::function<std::unordered_map<int64_t, std::string>(const std::vector<int64_t>&)>&
        urls_of);

}  // namespace trovano::host

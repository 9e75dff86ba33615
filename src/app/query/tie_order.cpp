/*
 * Reorders, in place, only the runs of neighbouring pages that agree on pin and score. A first
 * pass gathers the identifiers in such runs so that their addresses come from a single call, and a
 * second pass sorts each run by one composite key. The pages must arrive ranked, because only
 * neighbours are compared.
 */
#include "app/query/tie_order.h"

#include <algorithm>
#include <tuple>

#include "app/text/language.h"

namespace trovano::host {

TieLanguages TieLanguagesOf(HanScript script, const std::string& visitor_language) {
  TieLanguages languages;
  switch (script) {
    case HanScript::kSimplified:
      languages.script = "zh-CN";
      break;
    case HanScript::kTraditional:
      languages.script = "zh-TW";
      break;
    case HanScript::kLatin:
      languages.script = "en";
      break;
    case HanScript::kNone:
      break;
  }
  languages.visitor = visitor_language;
  // A Latin query leaves an unknown visitor language empty, so only the script preference counts;
  // a simplified one uses zh-CN for both.
  if (languages.visitor.empty() && script != HanScript::kLatin)
    languages.visitor = languages.script;
  return languages;
}

void OrderTies(
    std::span<ScoredPage> pages, const TieLanguages& languages, const CorpusStatistics& statistics,
    const std::function<std::unordered_map<int64_t, std::string>(const std::vector<int64_t>&)>&
        urls_of) {
  auto tied = [](const ScoredPage& a, const ScoredPage& b) {
    return a.pinned == b.pinned && a.score == b.score;
  };
  std::vector<int64_t> tied_ids;
  for (size_t i = 0; i + 1 < pages.size(); ++i) {
    if (!tied(pages[i], pages[i + 1])) continue;
    // Neighbouring pairs overlap: a run 5, 7, 9 gives (5,7) and (7,9), and this check keeps the
    // list at 5, 7, 9.
    if (tied_ids.empty() || tied_ids.back() != pages[i].page_id)
      tied_ids.push_back(pages[i].page_id);
    tied_ids.push_back(pages[i + 1].page_id);
  }
  if (tied_ids.empty()) return;
  const std::unordered_map<int64_t, std::string> urls = urls_of(tied_ids);
  auto key = [&](const ScoredPage& page) {
    const PageStatistics* found = statistics.Find(page.page_id);
    const bool visitors =
        found && !languages.visitor.empty() && found->language == languages.visitor;
    const bool scripts =
        found && !languages.script.empty() &&
        CanonicalLanguage(found->declared_language, found->script) == languages.script;
    auto url = urls.find(page.page_id);
    const std::string& address = url == urls.end() ? std::string() : url->second;
    // Tuples sort ascending and false comes before true, hence the negated flags. The page
    // identifier comes last and separates pages equal in everything else.
    return std::tuple(!visitors, !scripts, address.size(), address, page.page_id);
  };
  for (size_t start = 0; start < pages.size();) {
    size_t end = start + 1;
    while (end < pages.size() && tied(pages[start], pages[end])) ++end;
    if (end - start > 1) {
      std::sort(pages.begin() + static_cast<std::ptrdiff_t>(start),
                pages.begin() + static_cast<std::ptrdiff_t>(end),
                [&](const ScoredPage& a, const ScoredPage& b) { return key(a) < key(b); });
    }
    start = end;
  }
}

}  // namespace trovano::host

#include "app/query/rerank.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "app/query/snippet.h"
#include "shared/text.h"

namespace trovano::host {
namespace {

bool IsEnglishWord(const ResolvedGroup& g) {
  return !g.group.shown.empty() && g.group.characters.empty() &&
         std::all_of(g.group.shown.begin(), g.group.shown.end(),
                     [](char16_t c) { return c < 0x80; });
}

// What may stand between two words that a visitor types next to each other: blanks, line
// breaks and the symbols of menu paths and headings ("View - Data source", "Date & Time
// Functions"), but not clause punctuation.
bool JoinsWords(char16_t c) {
  return c < 0x80 && !IsAsciiAlnum(c) && c != u'.' && c != u',' && c != u';' && c != u':' &&
         c != u'!' && c != u'?';
}

// The place of `page_id` in the ascending list, or PageCursor::kAbsent.
size_t PlaceIn(const PageList& pages, int64_t page_id) {
  auto at = std::lower_bound(pages.begin(), pages.end(), page_id);
  return at != pages.end() && *at == page_id ? static_cast<size_t>(at - pages.begin())
                                             : PageCursor::kAbsent;
}

// A Han word of the query that pages may hold only as its characters, and how often each of
// the ranked pages holds them side by side.
struct SplitWord {
  const ResolvedGroup* group;
  bool required;
  std::vector<int64_t> occurrences;  // by place in the ranked pages; 0 where held as the word
  int64_t pages_side_by_side = 0;
};

// True when the page holds the word only as its characters: its text is read for them.
bool HeldOnlyAsCharacters(const ResolvedGroup& r, int64_t page_id) {
  return !(r.word && PlaceIn(r.word->list->pages, page_id) != PageCursor::kAbsent) &&
         PlaceIn(r.postings->pages, page_id) != PageCursor::kAbsent;
}

// Counts where each word's characters stand side by side in the texts of the pages holding it
// only as characters (occurrences as the snippets find them, capped far above what a field
// count keeps).
void CountSideBySide(std::vector<SplitWord>& words, const std::vector<std::u16string>& folded_words,
                     PageTexts& texts, std::span<const ScoredPage> pages) {
  std::vector<bool> asked(words.size());
  for (size_t i = 0; i < pages.size(); ++i) {
    const int64_t page_id = pages[i].page_id;
    bool any = false;
    for (size_t w = 0; w < words.size(); ++w) {
      asked[w] = HeldOnlyAsCharacters(*words[w].group, page_id);
      any = any || asked[w];
    }
    if (!any) continue;
    for (const auto& [at, w] : TermOccurrences(texts.Folded(page_id), folded_words)) {
      if (asked[w] && words[w].occurrences[i]++ == 0) ++words[w].pages_side_by_side;
    }
  }
}

// A page whose every required group held only as characters stands side by side holds every
// word. True when a score changed.
bool CreditEveryWord(const RankingWeights& weights, const std::vector<SplitWord>& words,
                     std::span<ScoredPage> pages) {
  bool changed = false;
  for (size_t i = 0; i < pages.size(); ++i) {
    ScoredPage& page = pages[i];
    if (page.characters_only == 0 || page.characters_only == kMissingGroup) continue;
    for (const SplitWord& word : words) {
      if (word.required && word.occurrences[i] > 0) --page.characters_only;
    }
    if (page.characters_only == 0) {
      page.score *= weights.every_word;
      changed = true;
    }
  }
  return changed;
}

// The counts of the word side by side in the page, in each field at most its rarest
// character's.
FieldCounts SideBySideCounts(const ResolvedGroup& r, int64_t occurrences, int64_t page_id) {
  std::array<int64_t, kFieldCount> fewest;
  fewest.fill(std::min<int64_t>(occurrences, 255));
  for (const KnownTerm& c : r.characters) {
    const size_t at = PlaceIn(c.list->pages, page_id);
    for (int f = 0; f < kFieldCount; ++f) {
      fewest[f] = at == PageCursor::kAbsent
                      ? 0
                      : std::min(fewest[f], int64_t{c.list->counts[at].Get(Field{f})});
    }
  }
  FieldCounts counts;
  for (int f = 0; f < kFieldCount; ++f) {
    if (fewest[f] > 0) counts.Add(Field{f}, static_cast<int>(fewest[f]));
  }
  return counts;
}

// Raises the share of the word in each page holding it side by side to the word's BM25F, when
// higher. True when a score changed.
bool CreditAsWord(const RankingWeights& weights, const SplitWord& word,
                  const CorpusStatistics& statistics, std::span<ScoredPage> pages) {
  const ResolvedGroup& r = *word.group;
  const double found = static_cast<double>(word.pages_side_by_side);
  const double frequency = r.word
                               ? r.word->list->document_frequency + found
                               : std::sqrt(found * static_cast<double>(r.postings->pages.size()));
  const double idf = InverseDocumentFrequency(statistics.figures.pages, frequency);
  bool changed = false;
  for (size_t i = 0; i < pages.size(); ++i) {
    ScoredPage& page = pages[i];
    const LengthNorms* norms = statistics.FactsOf(page.page_id).norms;
    if (word.occurrences[i] == 0 || norms == nullptr || page.shares <= 0) continue;
    const FieldCounts counts = SideBySideCounts(r, word.occurrences[i], page.page_id);
    const double share = r.postings->shares[PlaceIn(r.postings->pages, page.page_id)].score;
    const double as_word = FieldScore(weights, idf, counts, *norms);
    if (as_word <= share) continue;
    const double shares = page.shares + (as_word - share);
    page.score *= shares / page.shares;
    page.shares = shares;
    changed = true;
  }
  return changed;
}

}  // namespace

std::vector<WordPair> NeighbouringEnglishPairs(const std::vector<ResolvedGroup>& groups) {
  std::vector<WordPair> pairs;
  for (size_t i = 1; i < groups.size(); ++i) {
    if (groups[i - 1].group.optional && groups[i].group.optional) continue;
    if (IsEnglishWord(groups[i - 1]) && IsEnglishWord(groups[i])) {
      pairs.push_back({groups[i - 1].group.shown, groups[i].group.shown});
    }
  }
  return pairs;
}

bool HoldsPair(std::u16string_view text, const WordPair& pair) {
  for (size_t at = text.find(pair.first); at != std::u16string_view::npos;
       at = text.find(pair.first, at + 1)) {
    if (at > 0 && IsAsciiAlnum(text[at - 1])) continue;
    const size_t gap = at + pair.first.size();
    size_t next = gap;
    while (next < text.size() && JoinsWords(text[next])) ++next;
    if (next == gap || text.substr(next, pair.second.size()) != pair.second) continue;
    const size_t end = next + pair.second.size();
    if (end == text.size() || !IsAsciiAlnum(text[end])) return true;
  }
  return false;
}

bool CreditAdjacentCharacters(const RankingWeights& weights, const HanLexicon& lexicon,
                              const std::vector<ResolvedGroup>& groups, size_t required,
                              const CorpusStatistics& statistics, PageTexts& texts,
                              std::span<ScoredPage> pages) {
  std::vector<SplitWord> words;
  std::vector<std::u16string> folded_words;  // by place in `words`
  for (size_t g = 0; g < groups.size(); ++g) {
    if (!IsHanWord(groups[g])) continue;
    words.push_back({&groups[g], g < required, std::vector<int64_t>(pages.size()), 0});
    folded_words.push_back(lexicon.Folded(groups[g].group.shown));
  }
  CountSideBySide(words, folded_words, texts, pages);
  bool changed = required > 1 && CreditEveryWord(weights, words, pages);
  for (const SplitWord& word : words) {
    if (word.pages_side_by_side == 0) continue;
    changed = CreditAsWord(weights, word, statistics, pages) || changed;
  }
  return changed;
}

void CreditNeighbouringWords(const RankingWeights& weights, const std::vector<WordPair>& pairs,
                             PageTexts& texts, std::span<ScoredPage> pages) {
  for (ScoredPage& page : pages) {
    const std::u16string& folded = texts.Folded(page.page_id);
    int held = 0;
    for (const WordPair& pair : pairs) held += HoldsPair(folded, pair) ? 1 : 0;
    page.score *= 1 + weights.phrase * held / static_cast<double>(pairs.size());
  }
}

}  // namespace trovano::host

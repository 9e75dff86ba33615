#include "app/query/term_lookup.h"

#include <unordered_set>

#include "app/query/search_service.h"
#include "app/text/spelling.h"
#include "app/text/stemmer.h"

namespace trovano::host {
namespace {

constexpr int64_t kLargestRecord = 16777215;

// How many pages hold a word in their own text (title, description or main text): a word of
// the navigation or footer that every page repeats is not what a visitor is typing.
size_t OwnTextPages(const TermPageList* list) {
  return list ? list->own_text_pages : 0;
}

}  // namespace

StoredTerm TermLookup::ReadTerm(const std::string& term) {
  StoredTerm stored;
  stored.word_id = store_.terms().FindWord(term, &stored.highest_block);
  if (!stored.word_id || stored.highest_block < 1 || *stored.word_id > kLargestRecord) {
    return stored;
  }
  std::vector<TermEntry> entries =
      store_.terms().TermPages(*stored.word_id, stored.highest_block, &stored.families_by_block);
  TermPageList& list = stored.list;
  list.pages.reserve(entries.size());
  list.counts.reserve(entries.size());
  for (const TermEntry& entry : entries) {
    list.pages.push_back(entry.key);
    list.counts.push_back(entry.counts);
    if (entry.counts.InOwnText()) ++list.own_text_pages;
  }
  list.document_frequency = DocumentFrequency(weights_, static_cast<double>(list.own_text_pages),
                                              static_cast<double>(entries.size()));
  list.idf = InverseDocumentFrequency(statistics_.figures.pages, list.document_frequency);
  return stored;
}

std::shared_ptr<const StoredTerm> TermLookup::Term(const std::string& term) {
  if (auto cached = caches_.FindTerm(term)) return cached;
  return caches_.AddTerm(term, ReadTerm(term));
}

std::shared_ptr<CachedGroup> TermLookup::Postings(
    const TermPageList* word, const std::vector<const TermPageList*>& characters,
    const std::string& key) {
  if (auto cached = caches_.FindGroup(key)) return cached;
  const CorpusStatistics& statistics = statistics_;
  return caches_.AddGroup(
      key, BuildGroupPostings(weights_, word, characters, [&statistics](int64_t page_id) {
        return statistics.FactsOf(page_id);
      }));
}

std::vector<std::string> TermLookup::CompletionCandidates(const std::string& typed,
                                                          bool typed_is_word) {
  // The shortest words are the likeliest ends of what is being typed.
  constexpr int64_t kCandidates = 64;
  std::vector<std::string> candidates = store_.terms().WordsStartingWith(typed, kCandidates);
  if (typed_is_word) return candidates;
  // A word typed past its stem ("conditio", the index holding "condit") is completed by the
  // stem too. Where words begin with what was typed ("conditionsmatch", a name of some page), a
  // stem counts only when the rest plainly starts a common ending, not for "dimen" ("dim").
  const bool begun = !candidates.empty();
  for (std::string_view stem : StemsTypedPast(typed, kShortestCompletedWord)) {
    if (begun && !ShowsCommonEnding(typed, stem)) continue;
    if (Term(std::string(stem))->word_id) {
      candidates.emplace_back(stem);
      break;
    }
  }
  return candidates;
}

std::shared_ptr<CachedGroup> TermLookup::Completed(const std::string& typed,
                                                   const TermPageList* exact_word,
                                                   const GroupPostings& exact) {
  // The word typed decides the completion until the tables change: a visitor's next key press,
  // or another visitor's same one, finds it here without reading the candidates again.
  const std::string key = "\x1e" + typed;
  if (auto cached = caches_.FindGroup(key)) return cached;
  // Of the candidates, the one the most pages hold in their own text is taken.
  std::shared_ptr<const StoredTerm> best;
  std::string best_word;
  size_t most = OwnTextPages(exact_word);
  for (const std::string& word : CompletionCandidates(typed, exact_word != nullptr)) {
    std::shared_ptr<const StoredTerm> stored = Term(word);
    const size_t pages = OwnTextPages(&stored->list);
    if (pages > most) {
      best = std::move(stored);
      best_word = word;
      most = pages;
    }
  }
  if (!best) return nullptr;
  std::shared_ptr<CachedGroup> begun = Postings(&best->list, {}, best_word);
  return caches_.AddGroup(key, EitherGroupPostings(exact, begun->postings(), weights_.completion));
}

std::optional<std::string> TermLookup::BestVariant(const std::vector<std::string>& variants,
                                                   const EnglishTerms& english_terms) {
  const std::vector<std::string> terms = english_terms(variants);
  size_t best = 0, best_pages = 0;
  std::unordered_set<std::string> asked;
  for (size_t i = 0; i < variants.size(); ++i) {
    // Most variants are no word at all: one look at the word list rules them out.
    if (terms[i].empty() || !asked.insert(terms[i]).second ||
        !store_.terms().FindWord(terms[i], nullptr)) {
      continue;
    }
    const size_t pages = Term(terms[i])->list.pages.size();
    if (pages > best_pages) {
      best = i;
      best_pages = pages;
    }
  }
  if (best_pages == 0) return std::nullopt;
  return variants[best];
}

std::string TermLookup::Suggestion(const std::string& query,
                                   const std::vector<std::string>& unknown_words,
                                   const EnglishTerms& english_terms) {
  if (unknown_words.size() > kMostCorrectedWords) return {};
  std::string suggested = query;
  bool changed = false;
  for (const std::string& word : unknown_words) {
    std::vector<std::string> variants = OneEditVariants(word);
    if (variants.empty()) continue;
    if (std::optional<std::string> best = BestVariant(variants, english_terms)) {
      suggested = ReplaceWord(suggested, word, *best);
      changed = true;
    }
  }
  return changed ? suggested : std::string();
}

}  // namespace trovano::host

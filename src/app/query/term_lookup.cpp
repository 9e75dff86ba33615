#include "app/query/term_lookup.h"

#include <algorithm>
#include <unordered_set>

#include "app/query/page_sets.h"

#include "app/query/search_service.h"
#include "app/text/spelling.h"
#include "app/text/stemmer.h"

namespace trovano::host {
namespace {

constexpr int64_t kLargestRecord = 16777215;
// The words a word being typed becomes at most.
constexpr size_t kCompletions = 3;
// ... each holding at least 1 / kRarestCompletion of the pages the best one holds.
constexpr size_t kRarestCompletion = 10;

// How many pages hold a word in their own text (title, description or main text): a word of
// the navigation or footer that every page repeats is not what a visitor is typing.
size_t OwnTextPages(const TermPageList* list) {
  return list ? list->own_text_pages : 0;
}

// How many of the pages of `context` (null: none) hold the word in their own text.
size_t OwnTextPagesAmong(const TermPageList& list, const PageList* context) {
  if (context == nullptr) return 0;
  size_t held = 0;
  for (uint32_t at : IntersectPlaces(*context, list.pages).in_b) {
    if (list.counts[at].InOwnText()) ++held;
  }
  return held;
}

}  // namespace

// A word that a word being typed may become, and how many pages hold it in their own text:
// among the pages holding the query's other words, and in all.
struct TermLookup::Completion {
  std::string word;
  std::shared_ptr<const StoredTerm> stored;
  size_t in_context = 0;
  size_t own_text_pages = 0;
};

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
                                                          bool typed_is_word,
                                                          bool among_other_words) {
  // The shortest words are the likeliest ends of what is being typed.
  constexpr int64_t kCandidates = 64;
  std::vector<std::string> candidates = store_.terms().WordsStartingWith(typed, kCandidates);
  if (typed_is_word) return candidates;
  // A word typed past its stem ("conditio", the index holding "condit") is completed by the
  // stem too, each stem it may have run past ("dimensioni": "dimension" and "dimens"). Typed
  // alone, where words begin with what was typed ("conditionsmatch", a name of some page), a
  // stem counts only when the rest plainly starts a common ending, not for "dimen" ("dim");
  // among other words, the pages holding them decide.
  const bool begun = !candidates.empty();
  for (std::string_view stem : StemsTypedPast(typed, kShortestCompletedWord)) {
    if (begun && !among_other_words && !ShowsCommonEnding(typed, stem)) continue;
    if (Term(std::string(stem))->word_id) candidates.emplace_back(stem);
  }
  return candidates;
}

std::shared_ptr<CachedGroup> TermLookup::Completed(const std::string& typed,
                                                   const TermPageList* exact_word,
                                                   const GroupPostings& exact,
                                                   const PageList* context,
                                                   const std::string& context_key) {
  // The word typed (among the same other words) decides the completions until the tables
  // change: a visitor's next key press, or another visitor's same one, finds them here without
  // reading the candidates again.
  const std::string key = "\x1e" + typed + '\x1f' + context_key;
  if (auto cached = caches_.FindGroup(key)) return cached;
  std::vector<Completion> found;
  const size_t exact_pages = OwnTextPages(exact_word);
  for (const std::string& word :
       CompletionCandidates(typed, exact_word != nullptr, context != nullptr)) {
    std::shared_ptr<const StoredTerm> stored = Term(word);
    Completion completion{word, stored, OwnTextPagesAmong(stored->list, context),
                          OwnTextPages(&stored->list)};
    const bool wanted =
        context ? completion.in_context > 0 : completion.own_text_pages > exact_pages;
    if (wanted) found.push_back(std::move(completion));
  }
  if (found.empty()) return nullptr;
  std::sort(found.begin(), found.end(), [](const Completion& a, const Completion& b) {
    if (a.in_context != b.in_context) return a.in_context > b.in_context;
    if (a.own_text_pages != b.own_text_pages) return a.own_text_pages > b.own_text_pages;
    return a.word < b.word;
  });
  if (found.size() > kCompletions) found.resize(kCompletions);
  // A word far rarer than the best one is a name or a slip of some page, not what is typed.
  auto weight = [&context](const Completion& c) {
    return context ? c.in_context : c.own_text_pages;
  };
  const size_t least = weight(found.front()) / kRarestCompletion;
  std::erase_if(found, [&](const Completion& c) { return weight(c) < least; });
  GroupPostings either{exact.pages, exact.shares, {}, {}};
  std::vector<std::string> words;
  for (const Completion& completion : found) {
    std::shared_ptr<CachedGroup> begun = Postings(&completion.stored->list, {}, completion.word);
    either = EitherGroupPostings(either, begun->postings(), weights_.completion);
    words.push_back(completion.word);
  }
  return caches_.AddGroup(key, std::move(either), std::move(words));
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

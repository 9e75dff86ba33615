#pragma once
// The terms and groups of one query: from the searcher's shared caches, or read through the
// query's own connection to the store when missing and then kept for the queries after it.
// Also what a query asks the word list beside its terms: the word a visitor is typing
// completed, and the word one edit away from a misspelt one.
//
// Threads: a TermLookup belongs to one query (it reads through that query's HostStore); the
// caches it fills are shared (SearchCaches).

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/query/corpus_statistics.h"
#include "app/query/ranking.h"
#include "app/query/search_caches.h"
#include "app/store/host_store.h"

namespace trovano::host {

class TermLookup {
 public:
  // Every statistic, cache and table read must be of one commit: the caches made with the
  // statistics, `store` inside a read snapshot of the same commit.
  TermLookup(HostStore& store, const CorpusStatistics& statistics, SearchCaches& caches,
             const RankingWeights& weights)
      : store_(store), statistics_(statistics), caches_(caches), weights_(weights) {}

  // The term as the index holds it.
  std::shared_ptr<const StoredTerm> Term(const std::string& term);
  // A group's postings, kept under `key` (the group's word and characters), from its word (null
  // when not indexed) and characters (empty unless every one is indexed).
  std::shared_ptr<CachedGroup> Postings(const TermPageList* word,
                                        const std::vector<const TermPageList*>& characters,
                                        const std::string& key);
  // The postings of a word being typed: the typed word's pages (`exact`, from `exact_word`,
  // null when no page holds it) together with those of the few words beginning with `typed`
  // (or the stem it ran past) that hold the most pages of `context` in their own text (the
  // pages holding the query's other words, kept under `context_key`), any of those, or when
  // there is no context those that the most pages hold in their own text, more than hold the
  // typed word (the group's words() name them); null when no word does.
  std::shared_ptr<CachedGroup> Completed(const std::string& typed, const TermPageList* exact_word,
                                         const GroupPostings& exact, const PageList* context,
                                         const std::string& context_key);
  // The query with each English word of `unknown_words` replaced by the word one edit away that
  // the most pages hold; "" when there is none. `english_terms` gives the terms of words as
  // TermAnalyzer::EnglishTerm does.
  using EnglishTerms = std::function<std::vector<std::string>(const std::vector<std::string>&)>;
  std::string Suggestion(const std::string& query, const std::vector<std::string>& unknown_words,
                         const EnglishTerms& english_terms);

 private:
  struct Completion;
  StoredTerm ReadTerm(const std::string& term);
  // The candidate words for a word being typed: those it begins, and the stems it ran past.
  std::vector<std::string> CompletionCandidates(const std::string& typed, bool typed_is_word,
                                                bool among_other_words);
  // The variant that the most pages hold, or none.
  std::optional<std::string> BestVariant(const std::vector<std::string>& variants,
                                         const EnglishTerms& english_terms);

  HostStore& store_;
  const CorpusStatistics& statistics_;
  SearchCaches& caches_;
  const RankingWeights& weights_;
};

}  // namespace trovano::host

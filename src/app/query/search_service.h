#pragma once
// The road of one query: the query (at most kMaxQueryCharacters characters) is cut into groups
// by TermAnalyzer over WordSegmentationWeb (in pieces of at most 25 characters, what the web
// segmenter keeps), the groups' terms are mapped to word identifiers (groups never indexed are
// reported and dropped), the word list "WordID,HighestBlock ..." goes to SearchEngine.Search,
// and the answer is every page that matches, the engine's pages among them, ordered by
// Ranking (pinned pages first, then BM25F over the page's fields). The host finds every match
// from its term tables, so a best page is never lost to the engine's 500-page cap. Each shown
// page gets its title, address and a snippet of its stored text (DataCacheReader, whose files
// stay open and mapped until a crawl changes the tables).
//
// The engine is asked only when its pages can add to the host's matches: its answer for the
// any-word mode, and in the all-words mode with no page pinned unless a block holds the first two
// words and lacks a later one, is a subset of what the term tables give (it reads fewer blocks
// and fields), so there it is left out and a query costs no file read per block.
//
// Ranking visits every match with one add per group: each group's share of each page's score
// (BM25F of its word, or of its characters) is worked out when the group is first asked for
// and kept until a crawl changes the tables (GroupPostings), together with the looked-up terms,
// within a memory budget.
//
// A Han word that a page holds only as separate characters counts as the word where they stand
// side by side in the page's text (the page's segmenter cut them apart): the stored texts of the
// best pages of such a query are read for it (RankingWeights::adjacent_depth).
//
// Matching: in the all-words mode (0, and 2 for the engine's neighbouring pairs) a page must
// hold every group, a Han word either as the word or as all of its characters, but for the
// optional ones (question and function words: QueryGroup::optional) of a query holding another
// word, which only add to the score of a page holding them; when no page holds them all, the
// pages holding any of them are given, with a message saying so. Mode 1 gives the pages holding
// any of them.
//
// Languages: every page has one (PageLanguage: declared, else by its script). A request may
// keep only the pages of one language, and may name the visitor's language (from the browser's
// Accept-Language), whose pages then rank higher by RankingWeights::visitor_language without
// any other page being left out. The answer counts the matches of each language.
//
// Misspelt and unfinished words: an English word that no page holds gets the word one edit
// away that the most pages hold, offered as SearchAnswer::suggestion (spelling.h); while a
// visitor is typing (SearchRequest::typing), the last English word also finds the word it
// begins that the most pages hold in their own text, and such a query is answered from the
// term tables alone.
//
// Pages of results: the answer gives the positions shown ("11-20 of 38"); a page past the last
// one holds no result and says where the results end.
//
// Thread safety: Search may be called from several threads at once, and readers never wait for
// each other. Each query leases a reader of its own (its read-only connection to the store and
// its page-text reader, DataCacheReader) from an idle list, and a configured segmenter from
// another. What a crawl published (CorpusStatistics) is an immutable snapshot that queries share
// through std::shared_ptr; a reader whose connection shows a commit (SQLite's data_version)
// takes the snapshot of that commit, made by the first reader to see it. The term, group and
// answer caches (SearchCaches) are shared and locked only to find or insert an entry, so
// ranking, page-text reads and snippets run outside any lock. The dictionary texts are loaded
// once into the shared application store.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <absl/base/thread_annotations.h>
#include <absl/synchronization/mutex.h>

#include "app/query/group_postings.h"
#include "app/query/idle_pool.h"
#include "app/query/ranking.h"
#include "app/query/snippet.h"
#include "app/store/host_store.h"
#include "app/store/term_postings.h"
#include "app/text/han_lexicon.h"
#include "app/text/term_analyzer.h"
#include "indexstore/index_web_manage.h"
#include "platform/application_store.h"

namespace trovano::host {

struct CorpusStatistics;
struct QueryPlan;
struct ScoredPage;
struct ScoredQuery;
class PageTexts;
class SearchCaches;
class TermLookup;

// Results per page at most.
inline constexpr int64_t kMaxPerPage = 500;
// Answers a server keeps for repeated requests, by default.
inline constexpr size_t kDefaultAnswerCacheEntries = 1024;
// Longer queries are refused with a message.
inline constexpr size_t kMaxQueryCharacters = 256;
// A word being typed that is shorter begins too many words to guess which one is meant.
inline constexpr size_t kShortestCompletedWord = 3;

struct SearchRequest {
  SearchRequest(std::string query_text = "", int mode_number = 0, int64_t page_number = 1,
                int64_t results_per_page = 10)
      : query(std::move(query_text)),
        mode(mode_number),
        page(page_number),
        per_page(results_per_page) {}

  std::string query;
  int mode = 0;      // 0 all words, 1 any word, 2 neighbouring pairs
  int64_t page = 1;  // 1-based result page
  int64_t per_page = 10;
  std::string language;          // canonical language tag: only its pages ("" all)
  std::string visitor_language;  // canonical language tag whose pages rank higher ("" none)
  // The visitor is still typing (a search box answering as they type): a last English word of
  // kShortestCompletedWord letters or more, with nothing typed after it, also finds the word
  // it begins that the most pages hold in their own text (title, description, main text), when
  // more pages hold that word so than the word typed; a word typed past its stem into an ending
  // ("conditio", the index holding "condit") offers that stem among those words.
  bool typing = false;
};

// The matches in one language.
struct LanguageCount {
  std::string language;  // canonical tag
  int64_t pages = 0;
};

struct SearchHit {
  int64_t page_id = 0;
  std::string url;
  std::string title;
  std::vector<SnippetPart> snippet;
  std::string language;  // canonical tag ("" undetermined)
  double score = 0;
  bool pinned = false;
};

struct SearchAnswer {
  std::string query;
  std::vector<std::string> words;          // the query's words that the index knows
  std::vector<std::string> unknown_words;  // words never indexed, dropped
  // The words looked up for `words`, as the index holds them: their stems, and the words that
  // words being typed were completed to; each once, in the order of the query.
  std::vector<std::string> searched;
  // How the query's text was read (query_syntax.h): its phrases, the words it leaves out and
  // the words it joins by OR, as typed; all empty for a query without such marks.
  std::vector<std::string> phrases;
  std::vector<std::string> excluded;
  std::vector<std::vector<std::string>> alternatives;
  bool query_cut = false;        // the query was longer than kMaxQueryCharacters
  bool some_words_only = false;  // no page held every word: pages holding some
  int64_t total = 0;             // pages found (in the chosen language)
  int64_t page = 1;
  int64_t pages = 0;
  int64_t first = 0;  // 1-based positions of the results shown, 0 when none are
  int64_t last = 0;
  bool past_end = false;  // `page` lies past the last page of results
  std::string language;   // the language filter applied ("" none)
  // The matches of every language present, before the language filter; most pages first.
  std::vector<LanguageCount> languages;
  std::vector<SearchHit> hits;
  double seconds = 0;
  // Of `seconds`: segmenting the query, looking its words up and the engine's search, without
  // ranking and snippets.
  double match_seconds = 0;
  std::string message;  // why nothing was found, when nothing was
  // The query with each English word no page holds replaced by the word one edit away that the
  // most pages hold ("pivot tabel" -> "pivot table"); "" when there is none.
  std::string suggestion;
  bool typing = false;  // the request's SearchRequest::typing, which links to more results keep
};

// What the searchers of one process share whatever data folder each reads: the dictionaries'
// texts and the lookup structures built from them (in the application store the query
// segmenters read them from), and the lexicon. A server answering several folders, or moving to
// a new snapshot, loads them once. Immutable after construction, apart from the store's own
// locking; share it freely between threads.
struct SharedDictionaries {
  // `folder` (the system path) holds dictionary/.
  explicit SharedDictionaries(const std::filesystem::path& folder);

  std::filesystem::path system_path;
  std::shared_ptr<ApplicationStore> application;
  HanLexicon lexicon;
};

class SearchService {
 public:
  // `system_path` holds dictionary/. Fails with a clear error when the data folder has no
  // index yet. Up to `answer_cache_entries` answers are kept and given again for the same
  // request until a crawl changes the tables (0: every answer is worked out anew).
  SearchService(const std::filesystem::path& data_dir, const std::filesystem::path& system_path,
                size_t answer_cache_entries = kDefaultAnswerCacheEntries);
  // The same with dictionaries shared with other searchers.
  SearchService(const std::filesystem::path& data_dir,
                std::shared_ptr<const SharedDictionaries> dictionaries,
                size_t answer_cache_entries = kDefaultAnswerCacheEntries);
  ~SearchService();

  SearchAnswer Search(const SearchRequest& request);
  // A few example queries for an empty search page: the words most pages hold in their titles
  // (example_queries.h), worked out once per crawl.
  std::vector<std::string> Examples();
  // Loads what the first query would otherwise wait for (the figures of every page, the
  // segmenter's dictionaries), so that a server answers its first visitor as fast as the next.
  void Prepare();

 private:
  // A web segmenter configured once, with the analyzer over it: what cuts one query at a time.
  struct QueryCutter;
  // What one reader of the tables owns (search_service.cpp): its connection, its page-text
  // reader and the Tables of the commit its connection saw last.
  struct Reader;
  // A read snapshot of a reader's connection, open while it lives.
  struct OpenRead;
  // The statistics of one commit and the caches made from them, swapped together.
  struct Tables {
    std::shared_ptr<const CorpusStatistics> statistics;
    std::shared_ptr<SearchCaches> caches;
  };

  // An idle reader, or a new one when none is idle.
  IdlePool<Reader>::Lease LeaseReader();
  // Opens the reader's snapshot into `read` and gives the Tables of the commit it sees.
  Tables BeginRead(Reader& reader, std::optional<OpenRead>& read);
  // Brings the reader to the latest commit (its snapshot opened again), publishing that
  // commit's Tables when it is the first to see it.
  void CatchUp(Reader& reader, std::optional<OpenRead>& read) ABSL_LOCKS_EXCLUDED(publish_mu_);
  // Publishes the Tables of the commit the watching connection sees, unless published already.
  void PublishLatest() ABSL_EXCLUSIVE_LOCKS_REQUIRED(publish_mu_);

  // The query cut into groups by the web segmenter.
  std::vector<QueryGroup> QueryGroupsOf(std::u16string_view query);
  // Calls `use` with the analyzer of an idle query cutter (one is made when none is idle).
  void UseAnalyzer(const std::function<void(const TermAnalyzer&)>& use);
  // The query terms of English words as the analyzer makes them.
  std::vector<std::string> EnglishTermsOf(const std::vector<std::string>& words);
  // The stages of a query (query_plan.h). Resolving gives why nothing can be found, when no
  // group of the query is indexed.
  std::optional<std::string> ResolveGroups(QueryPlan& plan, TermLookup& lookup);
  // The query's marks (query_syntax.h): the words joined by OR as one group each, the pages of
  // the words left out, the phrases to match.
  void ResolveAlternatives(QueryPlan& plan, TermLookup& lookup);
  void ResolveExclusions(QueryPlan& plan, TermLookup& lookup);
  void ResolvePhrases(QueryPlan& plan, TermLookup& lookup);
  // Keeps the candidates that hold every phrase and none of the words left out.
  void Narrow(QueryPlan& plan, const CorpusStatistics& statistics, PageTexts& texts) const;
  void ChooseCandidates(QueryPlan& plan, const CorpusStatistics& statistics) const;
  void Score(QueryPlan& plan, const CorpusStatistics& statistics) const;
  void Rerank(QueryPlan& plan, const CorpusStatistics& statistics, PageTexts& texts) const;
  void Present(QueryPlan& plan, const CorpusStatistics& statistics, HostStore& store,
               PageTexts& texts) const;
  // What the scorer needs of the query.
  ScoredQuery ScoredQueryOf(const QueryPlan& plan) const;
  // The query's words as typed and as indexed, folded like the page texts, for the snippets.
  std::vector<std::u16string> SnippetTerms(const QueryPlan& plan) const;
  SearchHit Hit(const ShownPage& row, const ScoredPage& ranked, const CorpusStatistics& statistics,
                const std::vector<std::u16string>& terms, PageTexts& texts) const;

  std::filesystem::path data_dir_;
  std::shared_ptr<const SharedDictionaries> dictionaries_;
  const HanLexicon& lexicon_;  // dictionaries_->lexicon
  RankingWeights weights_;
  size_t answer_cache_entries_;
  // A segmenter is configured once per concurrent query, not once per query; a reader is opened
  // once per concurrent query likewise.
  IdlePool<QueryCutter> cutters_;
  IdlePool<Reader> readers_;
  // The watching connection, which tells the commit whose Tables are published, and those.
  absl::Mutex publish_mu_;
  std::unique_ptr<HostStore> store_ ABSL_GUARDED_BY(publish_mu_);
  Tables published_ ABSL_GUARDED_BY(publish_mu_);
  int64_t published_version_ ABSL_GUARDED_BY(publish_mu_) = -1;  // store_'s data_version
  // The examples, and the statistics of the commit they were drawn from.
  absl::Mutex examples_mu_;
  std::weak_ptr<const CorpusStatistics> examples_for_ ABSL_GUARDED_BY(examples_mu_);
  std::vector<std::string> examples_ ABSL_GUARDED_BY(examples_mu_);
};

// The shortcuts a query may take, each giving the answer the longer road gives (tests compare
// them). Set while no search runs; group summaries made before keep their best places.
struct SearchRoads {
  // False: the word index engine is asked whenever it could add pages, without reading the term
  // tables for which blocks hold the words.
  bool engine_prediction = true;
  // A group asked alone is ranked highest reach first, stopping early, when it has at least
  // this many pages (SIZE_MAX: never).
  size_t early_stop_pages = 4096;
  // False: the pages holding every group are found by merging or galloping through their
  // lists, never through the bitmaps of common groups (PageBits).
  bool page_bits = true;
};
void SetSearchRoadsForTesting(const SearchRoads& roads);

}  // namespace trovano::host

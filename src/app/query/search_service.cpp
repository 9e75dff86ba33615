#include "app/query/search_service.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <span>
#include <unordered_map>

#include "app/base/clock.h"
#include "app/base/text_util.h"
#include "app/query/candidates.h"
#include "app/query/corpus_statistics.h"
#include "app/query/example_queries.h"
#include "app/query/page_sets.h"
#include "app/query/page_texts.h"
#include "app/query/query_plan.h"
#include "app/query/rerank.h"
#include "app/query/scorer.h"
#include "app/query/search_caches.h"
#include "app/query/term_lookup.h"
#include "app/query/tie_order.h"
#include "app/store/data_folder.h"
#include "segmentation/word_segmentation_web.h"
#include "shared/error.h"
#include "shared/text.h"

namespace trovano::host {
namespace fs = std::filesystem;
namespace {

constexpr size_t kWebSegmenterCharacters = 25;  // what the web segmenter keeps of a text
constexpr size_t kSnippetCharacters = 160;
// Snippets are looked for in the first part of a page's stored text.
constexpr size_t kSnippetSearchCharacters = 10000;
// The empty search page's example queries, drawn from the titles of this many pages.
constexpr size_t kExampleQueries = 5;
constexpr int64_t kExampleTitles = 20000;

// The roads a query may take (SearchRoads); tests change them.
std::atomic<bool> engine_prediction{true};
std::atomic<size_t> early_stop_pages{SearchRoads{}.early_stop_pages};
std::atomic<bool> page_bits{SearchRoads{}.page_bits};

// The key of a request's answer in the answer cache: every field of the request.
std::string AnswerKey(const SearchRequest& request) {
  return request.query + '\x1f' + std::to_string(request.mode) + '\x1f' +
         std::to_string(request.page) + '\x1f' + std::to_string(request.per_page) + '\x1f' +
         request.language + '\x1f' + request.visitor_language + '\x1f' +
         (request.typing ? "typing" : "");
}

// The answer of a query that ends before ranking, saying why.
SearchAnswer Finished(QueryPlan& plan, std::string message) {
  SearchAnswer& answer = plan.answer;
  answer.message = std::move(message);
  answer.seconds = SecondsSince(plan.started);
  if (answer.match_seconds == 0) answer.match_seconds = answer.seconds;
  return std::move(answer);
}

// ---------------------------------------------------------------- 1. resolving the groups

// The word being typed: the last group, an English word with nothing typed after it.
const QueryGroup* BeingTyped(const QueryPlan& plan, const std::vector<QueryGroup>& groups) {
  const std::string& typed = plan.request.query;
  if (!plan.request.typing || groups.empty() || typed.empty() ||
      !IsAsciiAlnum(static_cast<unsigned char>(typed.back()))) {
    return nullptr;
  }
  const QueryGroup& last = groups.back();
  const std::u16string& shown = last.shown;
  const bool letters = std::all_of(shown.begin(), shown.end(), IsAsciiLetter);
  const bool being_typed = !last.optional && letters && shown.size() >= kShortestCompletedWord &&
                           AsciiLower(plan.query).ends_with(shown);
  return being_typed ? &last : nullptr;
}

// The term looked up, when some page holds it.
std::optional<KnownTerm> LookUp(TermLookup& lookup, const std::string& term) {
  std::shared_ptr<const StoredTerm> stored = lookup.Term(term);
  if (stored->list.pages.empty()) return std::nullopt;
  return KnownTerm(std::move(stored));
}

void UsePostings(ResolvedGroup& r, std::shared_ptr<CachedGroup> cached) {
  r.cached = std::move(cached);
  r.postings = &r.cached->postings();
}

// The group's word and characters as the index holds them (the characters only when every one
// is indexed), and its postings, cached under its word and characters.
ResolvedGroup ResolveGroup(TermLookup& lookup, const QueryGroup& group) {
  ResolvedGroup r;
  r.word = LookUp(lookup, group.term);
  std::vector<std::string> characters = group.characters;
  std::sort(characters.begin(), characters.end());
  characters.erase(std::unique(characters.begin(), characters.end()), characters.end());
  std::string key = group.term;
  for (const std::string& character : characters) {
    std::optional<KnownTerm> known = LookUp(lookup, character);
    if (!known) {
      r.characters.clear();
      break;
    }
    r.characters.push_back(*known);
    key += '\x1f' + character;
  }
  if (r.characters.empty()) key = group.term;
  std::vector<const TermPageList*> character_lists;
  for (const KnownTerm& c : r.characters) character_lists.push_back(c.list);
  UsePostings(r, lookup.Postings(r.word ? r.word->list : nullptr, character_lists, key));
  return r;
}

// The pages holding every required group resolved so far (the query's other words, before
// the word being typed), and the key they are known by; null when there is none or no page
// holds them all.
const PageList* OtherWordsPages(const std::vector<ResolvedGroup>& groups, PageList& pages,
                                std::string& key) {
  bool any = false;
  for (const ResolvedGroup& r : groups) {
    if (r.group.optional) continue;
    pages = any ? Intersect(pages, r.postings->pages) : r.postings->pages;
    key += r.group.term + '\x1f';
    any = true;
  }
  return any && !pages.empty() ? &pages : nullptr;
}

// The group being typed also finds the words it begins; true when it does.
bool CompleteTypedWord(TermLookup& lookup, const std::vector<ResolvedGroup>& others,
                       const std::string& shown, ResolvedGroup& r) {
  PageList pages;
  std::string key;
  const PageList* context = OtherWordsPages(others, pages, key);
  std::shared_ptr<CachedGroup> completed = lookup.Completed(
      shown, r.word ? r.word->list : nullptr, *r.postings, context, context ? key : "");
  if (!completed) return false;
  UsePostings(r, std::move(completed));
  return true;
}

// The group's term and the words it was completed to join the words searched, each once.
void AddSearched(SearchAnswer& answer, const ResolvedGroup& r, const std::string& term) {
  auto add = [&answer](const std::string& word) {
    if (std::find(answer.searched.begin(), answer.searched.end(), word) == answer.searched.end()) {
      answer.searched.push_back(word);
    }
  };
  if (r.word || !r.characters.empty()) add(term);
  for (const std::string& word : r.cached->words()) add(word);
}

// The groups of words joined by OR as one group holding the pages of any, each page with its
// highest share.
std::optional<ResolvedGroup> EitherGroup(std::vector<ResolvedGroup> found) {
  if (found.empty()) return std::nullopt;
  GroupPostings either{found.front().postings->pages, found.front().postings->shares, {}, {}};
  for (size_t i = 1; i < found.size(); ++i) {
    either = EitherGroupPostings(either, *found[i].postings, 1.0);
  }
  ResolvedGroup r;
  r.group = found.front().group;
  r.group.optional = false;
  for (ResolvedGroup& one : found) r.either.push_back(std::move(one.group));
  r.cached = std::make_shared<CachedGroup>(std::move(either));
  r.postings = &r.cached->postings();
  return r;
}

// True when the page holds every phrase and none of the words left out; `excluded`,
// `with_phrase_words` (over plan.phrase_pages) and `to_read` (by place in plan.excluded_texts)
// are asked in ascending page order.
bool AllowedByMarks(const QueryPlan& plan, int64_t page_id, PageCursor& excluded,
                    PageCursor& with_phrase_words, std::vector<PageCursor>& to_read,
                    PageTexts& texts) {
  if (excluded.Seek(page_id) != PageCursor::kAbsent) return false;
  if (plan.phrase_pages && with_phrase_words.Seek(page_id) == PageCursor::kAbsent) return false;
  for (size_t i = 0; i < to_read.size(); ++i) {
    if (to_read[i].Seek(page_id) != PageCursor::kAbsent &&
        plan.excluded_texts[i].word.HeldBy(texts.Folded(page_id))) {
      return false;
    }
  }
  return std::all_of(plan.phrases.begin(), plan.phrases.end(), [&](const PhraseMatcher& phrase) {
    return texts.MayHold(page_id, phrase) && phrase.HeldBy(texts.Folded(page_id));
  });
}

// Puts the groups a page must hold first, then the optional ones, which only add to a page's
// score; when every group is optional, every group is required. Gives the required count.
size_t RequiredFirst(std::vector<ResolvedGroup>& groups) {
  auto first_optional = std::stable_partition(
      groups.begin(), groups.end(), [](const ResolvedGroup& r) { return !r.group.optional; });
  if (first_optional == groups.begin()) {
    for (ResolvedGroup& r : groups) r.group.optional = false;
    first_optional = groups.end();
  }
  return static_cast<size_t>(first_optional - groups.begin());
}

// ---------------------------------------------------------------- 2. choosing the candidates

// The engine's road: each required group's word, or its characters when the word is not
// indexed.
std::vector<const KnownTerm*> EngineTerms(const QueryPlan& plan) {
  std::vector<const KnownTerm*> terms;
  for (const ResolvedGroup& r : std::span(plan.groups.data(), plan.required)) {
    if (r.word) {
      terms.push_back(&*r.word);
    } else {
      for (const KnownTerm& c : r.characters) terms.push_back(&c);
    }
  }
  return terms;
}

PageList PagesOfAnyRequired(const QueryPlan& plan) {
  PageList any = plan.groups.front().postings->pages;
  for (size_t i = 1; i < plan.required; ++i) any = Unite(any, plan.groups[i].postings->pages);
  return any;
}

// Every match, from the term tables: the pages holding every required group, or (any-word
// mode, or when no page holds them all) the pages holding any. A single group's pages are read
// in place.
void MatchFromTermTables(QueryPlan& plan) {
  plan.candidates = &plan.groups.front().postings->pages;
  if (plan.required <= 1) return;
  if (plan.request.mode == 1) {
    plan.own_candidates = PagesOfAnyRequired(plan);
  } else {
    plan.places = AllGroupsPlaces(std::span(plan.groups.data(), plan.required),
                                  &plan.own_candidates, page_bits.load());
    if (plan.own_candidates.empty()) {
      plan.answer.some_words_only = true;
      plan.own_candidates = PagesOfAnyRequired(plan);
      plan.places.clear();
    }
  }
  plan.candidates = &plan.own_candidates;
}

// ---------------------------------------------------------------- 3. scoring

// The results per page, the pages to keep (those shown, and those the re-ranking reads) and the
// languages asked for, as the scoring loop compares them.
void PlanRanking(QueryPlan& plan, const CorpusStatistics& statistics,
                 const RankingWeights& weights) {
  plan.per_page = std::clamp<int64_t>(plan.request.per_page, 1, kMaxPerPage);
  const int64_t wanted = (plan.answer.page - 1) * plan.per_page + plan.per_page;
  int64_t depth = 0;
  if (!plan.pairs.empty()) depth = weights.phrase_depth;
  if (std::any_of(plan.groups.begin(), plan.groups.end(), IsHanWord)) {
    depth = std::max(depth, weights.adjacent_depth);
  }
  plan.keep = static_cast<size_t>(std::max(wanted, depth));
  plan.language_filter = statistics.LanguageNumber(plan.request.language);
  plan.visitor_language = statistics.LanguageNumber(plan.request.visitor_language);
  plan.language_counts.assign(statistics.languages.size() + 1, 0);
}

// The matches of the chosen language, from the counts of every language.
void CountMatches(QueryPlan& plan) {
  for (size_t i = 0; i < plan.language_counts.size(); ++i) {
    if (plan.language_filter == 0 || static_cast<int>(i) == plan.language_filter) {
      plan.matches += plan.language_counts[i];
    }
  }
}

// A long group asked alone, with no pinned page and nothing from the engine: its pages are
// visited highest reach first (GroupPostings::reach_order, Scorer::HighestReach, which only
// falls along that order), and the visit stops once the best a further page could reach is below
// the worst page kept: the pages kept are those visiting every match keeps. The matches are
// counted from the group's own counts by language. False, with nothing kept, when the query
// takes another road.
bool RankLoneGroupEarly(QueryPlan& plan, const CorpusStatistics& statistics,
                        const RankingWeights& weights, const Scorer& scorer, RankedPages& best) {
  ResolvedGroup& lone = plan.groups.front();
  if (plan.groups.size() != 1 || !plan.engine_pages.empty() || plan.narrowed ||
      statistics.any_pinned || lone.postings->pages.size() < early_stop_pages.load() ||
      !scorer.CanBoundScores()) {
    return false;
  }
  const GroupPostings& group = lone.cached->Summarised(weights, statistics.languages.size());
  for (uint32_t place : group.reach_order) {
    const GroupShare& share = group.shares[place];
    if (best.full() && scorer.HighestReach(share) < best.worst().score) break;
    const PageTraits page = share.page;
    if (!page.indexed || (plan.language_filter != 0 && page.language != plan.language_filter)) {
      continue;
    }
    const double score = share.score;
    const TitleHolds title{share.in_title, share.in_title};
    best.Offer({group.pages[place], scorer.Score(score, title, !share.characters_only, page),
                page.pinned, static_cast<uint8_t>(share.characters_only ? 1 : 0), score});
  }
  plan.language_counts = group.language_counts;
  CountMatches(plan);
  return true;
}

// The candidate at `c` scored: its groups' shares summed (each found through the candidates'
// places, or by its cursor), what its title holds and how many groups it holds only as
// characters.
ScoredPage ScoreMatch(const QueryPlan& plan, std::vector<PageCursor>& cursors, size_t c,
                      const PageTraits& page, const Scorer& scorer) {
  const int64_t page_id = (*plan.candidates)[c];
  double score = 0;
  TitleHolds title;
  uint8_t characters_only = 0;
  for (size_t g = 0; g < plan.groups.size(); ++g) {
    const bool is_required = g < plan.required;
    const size_t at = g < plan.places.size() ? plan.places[g][c] : cursors[g].Seek(page_id);
    if (at == PageCursor::kAbsent) {
      title.every_group = false;
      if (is_required) {
        title.required_groups = false;
        characters_only = kMissingGroup;
      }
      continue;
    }
    const GroupShare& share = plan.groups[g].postings->shares[at];
    score += share.score;
    title.every_group = title.every_group && share.in_title;
    if (!is_required) continue;
    title.required_groups = title.required_groups && share.in_title;
    if (share.characters_only && characters_only < kMissingGroup - 1) ++characters_only;
  }
  return {page_id, scorer.Score(score, title, characters_only == 0, page), page.pinned,
          characters_only, score};
}

// Every candidate visited: counted by language, and scored when in the chosen language.
void RankEveryMatch(QueryPlan& plan, const CorpusStatistics& statistics, const Scorer& scorer,
                    RankedPages& best) {
  std::vector<PageCursor> cursors;
  for (const ResolvedGroup& r : plan.groups) cursors.emplace_back(&r.postings->pages);
  const PageList& candidates = *plan.candidates;
  for (size_t c = 0; c < candidates.size(); ++c) {
    // A page holding every group has its traits beside its first group's share.
    const PageTraits page = plan.places.empty()
                                ? statistics.TraitsOf(candidates[c])
                                : plan.groups[0].postings->shares[plan.places[0][c]].page;
    if (!page.indexed) continue;
    ++plan.language_counts[page.language];
    if (plan.language_filter != 0 && page.language != plan.language_filter) continue;
    ++plan.matches;
    best.Offer(ScoreMatch(plan, cursors, c, page, scorer));
  }
}

// ---------------------------------------------------------------- 5. presenting the answer

// The matches of every language present, most pages first, and of the chosen one.
void CountLanguages(QueryPlan& plan, const CorpusStatistics& statistics) {
  SearchAnswer& answer = plan.answer;
  for (size_t i = 1; i < plan.language_counts.size(); ++i) {
    if (plan.language_counts[i] > 0) {
      answer.languages.push_back({statistics.languages[i - 1], plan.language_counts[i]});
    }
  }
  std::stable_sort(
      answer.languages.begin(), answer.languages.end(),
      [](const LanguageCount& a, const LanguageCount& b) { return a.pages > b.pages; });
  answer.total = plan.matches;
}

// The page of results asked for: the places in `ranked` it shows.
void Paginate(QueryPlan& plan) {
  SearchAnswer& answer = plan.answer;
  answer.pages = (answer.total + plan.per_page - 1) / plan.per_page;
  plan.first = std::min<int64_t>((answer.page - 1) * plan.per_page, answer.total);
  plan.last = std::min(answer.total, plan.first + plan.per_page);
  if (plan.last > plan.first) {
    answer.first = plan.first + 1;
    answer.last = plan.last;
  }
}

// Why nothing, or only part, is shown.
void SetMessage(QueryPlan& plan) {
  SearchAnswer& answer = plan.answer;
  if (answer.total == 0) {
    answer.message = plan.request.language.empty() || answer.languages.empty()
                         ? "No page holds these words."
                         : "No page in this language holds these words.";
  }
  if (answer.some_words_only) {
    answer.message = "No page holds all the words; these pages hold some of them.";
  }
  if (answer.total > 0 && answer.page > answer.pages) {
    answer.past_end = true;
    answer.message = "Page " + std::to_string(answer.page) +
                     " is past the end of the results, which end at page " +
                     std::to_string(answer.pages) + ".";
  }
}

}  // namespace

void SetSearchRoadsForTesting(const SearchRoads& roads) {
  engine_prediction.store(roads.engine_prediction);
  early_stop_pages.store(roads.early_stop_pages);
  page_bits.store(roads.page_bits);
}

// ---------------------------------------------------------------- the searcher's own state

struct SearchService::QueryCutter {
  // The segmenter reads its dictionaries from the application store while configured; after
  // that it holds its lists and dictionaries and needs the store no more.
  QueryCutter(const HanLexicon& lexicon, const std::shared_ptr<ApplicationStore>& application,
              const fs::path& system_path)
      : analyzer(
            lexicon, [this](std::u16string_view text) { return segmenter.Segment(text); },
            kWebSegmenterCharacters) {
    ScriptingContext context(application);
    segmenter.OnStartPage(context);
    segmenter.Config(U16(system_path.string()));
    segmenter.OnEndPage();
  }
  QueryCutter(const QueryCutter&) = delete;
  QueryCutter& operator=(const QueryCutter&) = delete;

  WordSegmentationWeb segmenter;
  TermAnalyzer analyzer;  // cuts through `segmenter`
};

struct SearchService::Reader {
  std::unique_ptr<HostStore> store;  // read-only
  // The page cache's files, kept open until the tables change (made anew with `tables`).
  std::unique_ptr<DataCacheReader> texts;
  int64_t seen_version = -1;  // the connection's data_version when it last caught up
  Tables tables;              // of the commit the connection saw then
};

struct SearchService::OpenRead {
  explicit OpenRead(HostStore& store) : snapshot(store.Snapshot()) {}
  ReadSnapshot snapshot;
};

SharedDictionaries::SharedDictionaries(const fs::path& folder)
    : system_path(folder),
      application(std::make_shared<ApplicationStore>()),
      lexicon(folder, /*with_words=*/false) {}

SearchService::SearchService(const fs::path& data_dir, const fs::path& system_path,
                             size_t answer_cache_entries)
    : SearchService(data_dir, std::make_shared<SharedDictionaries>(system_path),
                    answer_cache_entries) {}

SearchService::SearchService(const fs::path& data_dir,
                             std::shared_ptr<const SharedDictionaries> dictionaries,
                             size_t answer_cache_entries)
    : data_dir_(data_dir),
      dictionaries_(std::move(dictionaries)),
      lexicon_(dictionaries_->lexicon),
      answer_cache_entries_(answer_cache_entries) {
  if (!fs::exists(DatabasePath(data_dir))) {
    throw Error(ErrorNumber::kFileNotFound,
                "no index in " + data_dir.string() + " yet: run `trovano index URL` first");
  }
  store_ = std::make_unique<HostStore>(DatabasePath(data_dir).string(), /*read_only=*/true);
  if (store_->outdated()) {
    throw Error(ErrorNumber::kPathFileAccess,
                "the index in " + data_dir.string() +
                    " was made by an older version of trovano: run `trovano index URL` again "
                    "to rebuild it");
  }
}

SearchService::~SearchService() = default;

IdlePool<SearchService::Reader>::Lease SearchService::LeaseReader() {
  return readers_.Take([this] {
    auto reader = std::make_unique<Reader>();
    reader->store =
        std::make_unique<HostStore>(DatabasePath(data_dir_).string(), /*read_only=*/true);
    return reader;
  });
}

SearchService::Tables SearchService::BeginRead(Reader& reader, std::optional<OpenRead>& read) {
  read.emplace(*reader.store);
  // Nothing committed since the reader last caught up: its Tables are those of this snapshot.
  if (!reader.tables.statistics || reader.store->DataVersion() != reader.seen_version) {
    CatchUp(reader, read);
  }
  return reader.tables;
}

// The reader and the watching connection agree on a commit when nothing was committed between
// the watcher's snapshot (in which the published Tables were read) and the reader's snapshot
// opened after it, which the watcher's data_version tells once its snapshot ends.
void SearchService::CatchUp(Reader& reader, std::optional<OpenRead>& read) {
  absl::MutexLock lock(&publish_mu_);
  for (bool agreed = false; !agreed;) {
    {
      OpenRead watched(*store_);
      PublishLatest();
      read.reset();
      read.emplace(*reader.store);
      reader.seen_version = reader.store->DataVersion();
    }
    agreed = store_->DataVersion() == published_version_;
  }
  if (reader.tables.statistics != published_.statistics) {
    // The page cache may have been rebuilt with the tables: its files are opened anew.
    reader.texts = std::make_unique<DataCacheReader>(U16(IndexPath(data_dir_).string()));
  }
  reader.tables = published_;
}

void SearchService::PublishLatest() {
  const int64_t version = store_->DataVersion();
  if (published_.statistics && version == published_version_) return;
  published_.statistics = ReadCorpusStatistics(*store_, weights_);
  published_.caches = std::make_shared<SearchCaches>(answer_cache_entries_);
  published_version_ = version;
}

void SearchService::Prepare() {
  QueryGroupsOf(u"数据 data");
  IdlePool<Reader>::Lease reader = LeaseReader();
  std::optional<OpenRead> read;
  BeginRead(*reader, read);
}

std::vector<std::string> SearchService::Examples() {
  IdlePool<Reader>::Lease reader = LeaseReader();
  std::optional<OpenRead> read;
  const Tables tables = BeginRead(*reader, read);
  {
    absl::MutexLock lock(&examples_mu_);
    if (examples_for_.lock() == tables.statistics) return examples_;
  }
  const std::vector<std::string> titles = reader->store->pages().IndexedTitles(kExampleTitles);
  std::vector<std::string> examples;
  UseAnalyzer([&](const TermAnalyzer& analyzer) {
    examples = ExampleQueries(
        titles, [&](std::u16string_view title) { return analyzer.QueryGroups(title); },
        kExampleQueries);
  });
  absl::MutexLock lock(&examples_mu_);
  examples_for_ = tables.statistics;
  examples_ = examples;
  return examples;
}

void SearchService::UseAnalyzer(const std::function<void(const TermAnalyzer&)>& use) {
  IdlePool<QueryCutter>::Lease cutter = cutters_.Take([this] {
    return std::make_unique<QueryCutter>(lexicon_, dictionaries_->application,
                                         dictionaries_->system_path);
  });
  use(cutter->analyzer);
}

std::vector<std::string> SearchService::EnglishTermsOf(const std::vector<std::string>& words) {
  std::vector<std::string> terms;
  UseAnalyzer([&](const TermAnalyzer& analyzer) {
    for (const std::string& word : words) terms.push_back(analyzer.EnglishTerm(word));
  });
  return terms;
}

std::vector<QueryGroup> SearchService::QueryGroupsOf(std::u16string_view query) {
  std::vector<QueryGroup> groups;
  UseAnalyzer([&](const TermAnalyzer& analyzer) { groups = analyzer.QueryGroups(query); });
  return groups;
}

// ---------------------------------------------------------------- the stages

std::optional<std::string> SearchService::ResolveGroups(QueryPlan& plan, TermLookup& lookup) {
  const QuerySyntax& syntax = plan.syntax;
  std::vector<QueryGroup> groups =
      QueryGroupsOf(syntax.Plain() ? std::u16string_view(plan.query) : syntax.words);
  const QueryGroup* being_typed = BeingTyped(plan, groups);
  std::vector<std::string> unknown_english;
  for (QueryGroup& group : groups) {
    ResolvedGroup r = ResolveGroup(lookup, group);
    std::string shown = ToUtf8(group.shown);
    if (&group == being_typed && CompleteTypedWord(lookup, plan.groups, shown, r)) {
      plan.any_completed = true;
    }
    if (r.postings->pages.empty()) {
      plan.answer.unknown_words.push_back(shown);
      if (group.characters.empty()) unknown_english.push_back(shown);
      continue;
    }
    plan.answer.words.push_back(shown);
    AddSearched(plan.answer, r, group.term);
    r.group = std::move(group);
    plan.groups.push_back(std::move(r));
  }
  if (!unknown_english.empty()) {
    plan.answer.suggestion = lookup.Suggestion(
        plan.answer.query, unknown_english,
        [this](const std::vector<std::string>& words) { return EnglishTermsOf(words); });
  }
  plan.pairs = NeighbouringEnglishPairs(plan.groups);
  if (!syntax.Plain()) {
    ResolveAlternatives(plan, lookup);
    ResolveExclusions(plan, lookup);
    ResolvePhrases(plan, lookup);
  }
  if (plan.groups.empty()) {
    if (groups.empty() && syntax.alternatives.empty() && !syntax.excluded.empty()) {
      return "The query only leaves words out; add a word to search for.";
    }
    return groups.empty() && syntax.alternatives.empty()
               ? "The query holds no word to search for (only punctuation, single letters or "
                 "very common words)."
               : "None of the query's words occurs in the indexed pages.";
  }
  plan.required = RequiredFirst(plan.groups);
  return std::nullopt;
}

void SearchService::ResolveAlternatives(QueryPlan& plan, TermLookup& lookup) {
  for (const std::vector<std::u16string>& words : plan.syntax.alternatives) {
    std::vector<ResolvedGroup> found;
    std::vector<std::string> typed;
    for (const std::u16string& word : words) {
      typed.push_back(ToUtf8(word));
      for (QueryGroup& group : QueryGroupsOf(word)) {
        ResolvedGroup r = ResolveGroup(lookup, group);
        std::string shown = ToUtf8(group.shown);
        if (r.postings->pages.empty()) {
          plan.answer.unknown_words.push_back(std::move(shown));
          continue;
        }
        plan.answer.words.push_back(std::move(shown));
        AddSearched(plan.answer, r, group.term);
        r.group = std::move(group);
        found.push_back(std::move(r));
      }
    }
    plan.answer.alternatives.push_back(std::move(typed));
    if (std::optional<ResolvedGroup> either = EitherGroup(std::move(found))) {
      plan.groups.push_back(std::move(*either));
    }
  }
}

void SearchService::ResolveExclusions(QueryPlan& plan, TermLookup& lookup) {
  for (const std::u16string& word : plan.syntax.excluded) {
    plan.answer.excluded.push_back(ToUtf8(word));
    for (const QueryGroup& group : QueryGroupsOf(word)) {
      std::optional<KnownTerm> known = LookUp(lookup, group.term);
      if (known) plan.excluded_pages = Unite(plan.excluded_pages, known->list->pages);
      if (group.characters.size() < 2) continue;
      // The pages holding every character but not the word are read for them side by side.
      std::optional<PageList> every;
      for (const std::string& character : group.characters) {
        std::optional<KnownTerm> c = LookUp(lookup, character);
        const PageList none;
        const PageList& pages = c ? c->list->pages : none;
        every = every ? Intersect(*every, pages) : pages;
      }
      if (every && !every->empty()) {
        plan.excluded_texts.push_back({PhraseMatcher(lexicon_.Folded(group.shown)), *every});
      }
    }
  }
}

void SearchService::ResolvePhrases(QueryPlan& plan, TermLookup& lookup) {
  for (const std::u16string& phrase : plan.syntax.phrases) {
    PhraseMatcher matcher(lexicon_.Folded(phrase));
    if (!matcher.usable()) continue;
    // A page holding the phrase holds each of its words, the optional ones too: the pages
    // lacking one are passed over without reading their texts.
    for (const QueryGroup& group : QueryGroupsOf(phrase)) {
      const ResolvedGroup r = ResolveGroup(lookup, group);
      const PageList& pages = r.postings->pages;
      plan.phrase_pages = plan.phrase_pages ? Intersect(*plan.phrase_pages, pages) : pages;
    }
    plan.phrases.push_back(std::move(matcher));
    plan.answer.phrases.push_back(ToUtf8(phrase));
  }
}

void SearchService::ChooseCandidates(QueryPlan& plan, const CorpusStatistics& statistics) const {
  // The engine knows no word being typed: the term tables alone answer such a query.
  // Nor does it know words joined by OR.
  const std::vector<const KnownTerm*> engine_terms = EngineTerms(plan);
  if (!plan.any_completed && plan.syntax.alternatives.empty() &&
      EngineCanAdd(plan.request.mode, engine_terms, statistics.any_pinned,
                   statistics.files_match_tables && engine_prediction.load())) {
    plan.engine_pages =
        EnginePages(PublishedBlocksPath(data_dir_), engine_terms, plan.request.mode);
  }
  MatchFromTermTables(plan);
  if (!plan.engine_pages.empty()) {
    plan.own_candidates = Unite(*plan.candidates, plan.engine_pages);
    plan.candidates = &plan.own_candidates;
    plan.places.clear();
  }
  plan.answer.match_seconds = SecondsSince(plan.started);
}

void SearchService::Narrow(QueryPlan& plan, const CorpusStatistics& statistics,
                           PageTexts& texts) const {
  if (plan.phrases.empty() && plan.excluded_pages.empty() && plan.excluded_texts.empty()) return;
  PageCursor excluded(&plan.excluded_pages);
  PageCursor with_phrase_words(plan.phrase_pages ? &*plan.phrase_pages : &plan.excluded_pages);
  std::vector<PageCursor> to_read;
  for (const ExcludedText& text : plan.excluded_texts) to_read.emplace_back(&text.pages);
  const PageList& candidates = *plan.candidates;
  PageList kept;
  std::vector<std::vector<uint32_t>> places(plan.places.size());
  for (size_t c = 0; c < candidates.size(); ++c) {
    const int64_t page_id = candidates[c];
    if (!statistics.TraitsOf(page_id).indexed ||
        !AllowedByMarks(plan, page_id, excluded, with_phrase_words, to_read, texts)) {
      continue;
    }
    kept.push_back(page_id);
    for (size_t g = 0; g < places.size(); ++g) places[g].push_back(plan.places[g][c]);
  }
  plan.own_candidates = std::move(kept);
  plan.candidates = &plan.own_candidates;
  plan.places = std::move(places);
  plan.narrowed = true;
  // Pages holding only some of a phrase's words never hold the phrase.
  if (plan.own_candidates.empty()) plan.answer.some_words_only = false;
}

ScoredQuery SearchService::ScoredQueryOf(const QueryPlan& plan) const {
  ScoredQuery query;
  query.terms = TermLength(plan.query);
  for (size_t g = 0; g < plan.required; ++g) {
    query.required_terms += TermLength(plan.groups[g].group.shown);
  }
  query.several_required = plan.required > 1;
  query.any_optional = plan.required < plan.groups.size();
  const HanScript script = lexicon_.ScriptOf(plan.query);
  query.script = script == HanScript::kNone ? -1 : static_cast<int>(script);
  query.visitor_language = plan.visitor_language;
  return query;
}

// Only the best `keep` pages are kept (those shown, and those the re-ranking reads).
void SearchService::Score(QueryPlan& plan, const CorpusStatistics& statistics) const {
  PlanRanking(plan, statistics, weights_);
  const Scorer scorer(weights_, ScoredQueryOf(plan));
  RankedPages best(plan.keep);
  if (!RankLoneGroupEarly(plan, statistics, weights_, scorer, best)) {
    RankEveryMatch(plan, statistics, scorer, best);
  }
  plan.ranked = std::move(best).Sorted();
}

// Each step reads only the best pages, however many a request keeps: their scores only rise,
// so every page of results stays a slice of the one order.
void SearchService::Rerank(QueryPlan& plan, const CorpusStatistics& statistics,
                           PageTexts& texts) const {
  std::vector<ScoredPage>& ranked = plan.ranked;
  auto best = [&](int64_t depth) {
    return std::span(ranked.data(), static_cast<size_t>(std::clamp<int64_t>(
                                        depth, 0, static_cast<int64_t>(ranked.size()))));
  };
  if (std::any_of(plan.groups.begin(), plan.groups.end(), IsHanWord) &&
      CreditAdjacentCharacters(weights_, lexicon_, plan.groups, plan.required, statistics, texts,
                               best(weights_.adjacent_depth))) {
    std::stable_sort(ranked.begin(), ranked.end(), RanksAbove());
  }
  if (!plan.pairs.empty()) {
    CreditNeighbouringWords(weights_, plan.pairs, texts, best(weights_.phrase_depth));
    std::stable_sort(ranked.begin(), ranked.end(), RanksAbove());
  }
}

std::vector<std::u16string> SearchService::SnippetTerms(const QueryPlan& plan) const {
  std::vector<std::u16string> terms;
  for (const ResolvedGroup& r : plan.groups) {
    if (r.group.optional) continue;
    for (const QueryGroup& either : r.either) {
      terms.push_back(lexicon_.Folded(either.shown));
      terms.push_back(lexicon_.Folded(U16(either.term)));
    }
    terms.push_back(lexicon_.Folded(r.group.shown));
    if (r.word) terms.push_back(lexicon_.Folded(U16(r.group.term)));
    for (const std::string& completion : r.cached->words()) {
      terms.push_back(lexicon_.Folded(U16(completion)));
    }
  }
  std::sort(terms.begin(), terms.end());
  terms.erase(std::unique(terms.begin(), terms.end()), terms.end());
  return terms;
}

SearchHit SearchService::Hit(const ShownPage& row, const ScoredPage& ranked,
                             const CorpusStatistics& statistics,
                             const std::vector<std::u16string>& terms, PageTexts& texts) const {
  SearchHit hit;
  hit.page_id = row.page_id;
  hit.url = row.url;
  hit.title = WithoutBidiControls(row.title.empty() ? row.url : row.title);
  hit.score = ranked.score;
  hit.pinned = row.pinned;
  if (const PageStatistics* page = statistics.Find(hit.page_id)) hit.language = page->language;
  const std::u16string_view text =
      std::u16string_view(texts.Display(hit.page_id)).substr(0, kSnippetSearchCharacters);
  // A text that the re-ranking already folded is not folded again; another only as far as
  // searched.
  std::u16string folded_part;
  std::u16string_view folded;
  if (const std::u16string* done = texts.DisplayFoldedIfDone(hit.page_id)) {
    folded = std::u16string_view(*done).substr(0, text.size());
  } else {
    folded_part = lexicon_.Folded(text);
    folded = folded_part;
  }
  hit.snippet = MakeSnippet(text, folded, terms, kSnippetCharacters, texts.MainSpans(hit.page_id));
  for (SnippetPart& part : hit.snippet) part.text = WithoutBidiControls(part.text);
  return hit;
}

void SearchService::Present(QueryPlan& plan, const CorpusStatistics& statistics, HostStore& store,
                            PageTexts& texts) const {
  CountLanguages(plan, statistics);
  Paginate(plan);
  SetMessage(plan);
  const std::vector<std::u16string> terms = SnippetTerms(plan);
  std::vector<int64_t> shown_ids;
  for (int64_t i = plan.first; i < plan.last; ++i) shown_ids.push_back(plan.ranked[i].page_id);
  std::unordered_map<int64_t, ShownPage> rows;
  for (ShownPage& row : store.pages().ShownPages(shown_ids))
    rows.emplace(row.page_id, std::move(row));
  for (int64_t i = plan.first; i < plan.last; ++i) {
    auto row = rows.find(plan.ranked[i].page_id);
    if (row == rows.end()) continue;
    plan.answer.hits.push_back(Hit(row->second, plan.ranked[i], statistics, terms, texts));
  }
  plan.answer.seconds = SecondsSince(plan.started);
}

SearchAnswer SearchService::Search(const SearchRequest& request) {
  QueryPlan plan(request, std::u16string(Trim(FromUtf8(request.query))));
  plan.answer.page = std::max<int64_t>(1, request.page);
  plan.answer.typing = request.typing;
  plan.answer.query = ToUtf8(plan.query);
  if (plan.query.size() > kMaxQueryCharacters) {
    plan.answer.query_cut = true;
    return Finished(plan, "The query is longer than " + std::to_string(kMaxQueryCharacters) +
                              " characters; shorten it.");
  }
  plan.answer.language = request.language;

  IdlePool<Reader>::Lease reader = LeaseReader();
  std::optional<OpenRead> read;
  const Tables tables = BeginRead(*reader, read);
  // A request answered before, while the tables have not changed since, gets the same answer.
  const std::string key = AnswerKey(request);
  if (std::optional<SearchAnswer> again = tables.caches->FindAnswer(key)) {
    again->seconds = again->match_seconds = SecondsSince(plan.started);
    return std::move(*again);
  }
  tables.caches->TrimWhenFull();
  const CorpusStatistics& statistics = *tables.statistics;
  TermLookup lookup(*reader->store, statistics, *tables.caches, weights_);
  if (std::optional<std::string> nothing = ResolveGroups(plan, lookup)) {
    return Finished(plan, std::move(*nothing));
  }
  ChooseCandidates(plan, statistics);
  PageTexts texts(*reader->texts, *reader->store, statistics, lexicon_);
  Narrow(plan, statistics, texts);
  Score(plan, statistics);
  Rerank(plan, statistics, texts);
  OrderTies(plan.ranked, TieLanguagesOf(lexicon_.ScriptOf(plan.query), request.visitor_language),
            statistics, [&](const std::vector<int64_t>& page_ids) {
              std::unordered_map<int64_t, std::string> urls;
              for (ShownPage& row : reader->store->pages().ShownPages(page_ids)) {
                urls.emplace(row.page_id, std::move(row.url));
              }
              return urls;
            });
  Present(plan, statistics, *reader->store, texts);
  tables.caches->AddAnswer(key, plan.answer);
  return std::move(plan.answer);
}

}  // namespace trovano::host

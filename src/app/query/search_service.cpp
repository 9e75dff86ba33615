#include "app/query/search_service.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <map>
#include <span>
#include <unordered_set>

#include "app/query/page_sets.h"
#include "app/store/data_folder.h"
#include "app/store/host_store.h"
#include "app/text/language.h"
#include "app/text/spelling.h"
#include "app/text/stemmer.h"
#include "app/text/term_analyzer.h"

#include "indexstore/index_web_manage.h"
#include "search/search_engine.h"
#include "segmentation/word_segmentation_web.h"
#include "shared/error.h"
#include "shared/text.h"

namespace trovano::host {
namespace fs = std::filesystem;
namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t kWebSegmenterCharacters = 25;  // what the web segmenter keeps of a text
constexpr size_t kSnippetCharacters = 160;
// Snippets are looked for in the first part of a page's stored text.
constexpr size_t kSnippetSearchCharacters = 10000;
constexpr size_t kTermCacheEntries = 4096;
// The looked-up terms' and groups' pages a searcher keeps between queries, at most about this
// many bytes (a query's own are kept while it runs, however large).
constexpr size_t kCachedPostingBytes = size_t{256} << 20;
constexpr int64_t kLargestRecord = 16777215;

// The roads a query may take (SearchRoads); tests change them.
std::atomic<bool> engine_prediction{true};
std::atomic<size_t> early_stop_pages{SearchRoads{}.early_stop_pages};
std::atomic<size_t> best_places{SearchRoads{}.best_places};

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// One looked-up term: its identifier, highest block, pages and the blocks whose files hold it.
struct KnownTerm {
  int64_t word_id = 0;
  int64_t highest_block = 0;
  const TermPageList* list = nullptr;
  const std::vector<uint8_t>* families_by_block = nullptr;  // see TermTable::TermPages
  bool HeldBy(int64_t block, int family) const {
    return block >= 0 && static_cast<size_t>(block) < families_by_block->size() &&
           ((*families_by_block)[static_cast<size_t>(block)] >> family & 1) != 0;
  }
};

// A query group as found in the index: the word itself and/or all of its characters.
struct ResolvedGroup {
  QueryGroup group;
  std::optional<KnownTerm> word;
  std::vector<KnownTerm> characters;  // empty unless every character is known
  GroupPostings* postings = nullptr;  // pages holding the word or all the characters
};

// Two neighbouring English words of the query as typed, lower-cased.
struct WordPair {
  std::u16string first;
  std::u16string second;
};

// The query's neighbouring English words as typed, "form controls" and "controls toolbar" of
// "Form Controls toolbar".
std::vector<WordPair> NeighbouringEnglishPairs(const std::vector<ResolvedGroup>& groups) {
  std::vector<WordPair> pairs;
  auto english = [](const ResolvedGroup& g) {
    return !g.group.shown.empty() && g.group.characters.empty() &&
           std::all_of(g.group.shown.begin(), g.group.shown.end(),
                       [](char16_t c) { return c < 0x80; });
  };
  for (size_t i = 1; i < groups.size(); ++i) {
    if (groups[i - 1].group.optional && groups[i].group.optional) continue;
    if (english(groups[i - 1]) && english(groups[i])) {
      pairs.push_back({groups[i - 1].group.shown, groups[i].group.shown});
    }
  }
  return pairs;
}

// What may stand between two words that a visitor types next to each other: blanks, line
// breaks and the symbols of menu paths and headings ("View - Data source", "Date & Time
// Functions"), but not clause punctuation.
bool JoinsWords(char16_t c) {
  return c < 0x80 && !IsAsciiAlnum(c) && c != u'.' && c != u',' && c != u';' && c != u':' &&
         c != u'!' && c != u'?';
}

// True when the folded (lower-cased) `text` holds the pair's first word, then one or more joining
// characters, then its second word, with no letter or digit right before or after them.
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

// The highest block of any of the terms: the engine is given it for every word, so that each
// pass reads the same block for all words and can combine them.
int64_t HighestBlockOf(const std::vector<const KnownTerm*>& terms) {
  int64_t top = 0;
  for (const KnownTerm* term : terms) top = std::max(top, term->highest_block);
  return top;
}

// True when the engine's answer may hold a page the term tables do not match. Any word (mode 1):
// every page it gives holds some query word. Neighbouring pairs (mode 2) give pages holding a
// pair. All words (mode 0): block 0's pinned pages are read by pairs; in every other block and
// family the engine combines the words found in front of the first word the block lacks, which
// gives pages without every word only when the first two are found and a later one is not.
// Whether a block holds a word is read from the term tables, which mirror the index files
// while no block waits to be rewritten (`files_match_tables`); otherwise the engine is asked.
bool EngineCanAdd(int mode, const std::vector<const KnownTerm*>& terms, bool any_pinned,
                  bool files_match_tables) {
  if (mode == 1) return false;
  if (mode != 0 || any_pinned) return true;
  if (terms.size() <= 2) return false;
  if (!files_match_tables) return true;
  const int64_t top = HighestBlockOf(terms);
  for (int64_t block = top; block >= std::max<int64_t>(1, top - kSearchableBlocks + 1); --block) {
    for (int family : {kTitleFamily, kTextFamily}) {
      size_t first_lacking = 0;
      while (first_lacking < terms.size() && terms[first_lacking]->HeldBy(block, family)) {
        ++first_lacking;
      }
      if (first_lacking >= 2 && first_lacking < terms.size()) return true;
    }
  }
  return false;
}

// The engine's pages for the terms, ascending.
PageList EnginePages(const fs::path& index_dir, const std::vector<const KnownTerm*>& terms,
                     int mode) {
  const int64_t top = HighestBlockOf(terms);
  std::u16string word_list;
  for (const KnownTerm* term : terms) {
    if (!word_list.empty()) word_list += u' ';
    word_list += IntegerText(term->word_id) + u"," + IntegerText(top);
  }
  SearchEngine engine;
  engine.Config(U16(index_dir.string()));
  PageList pages;
  const std::u16string answer = engine.Search(word_list, mode);
  for (std::u16string_view entry : SplitView(answer, u',')) {
    if (!entry.empty()) pages.push_back(ParseInteger(entry));
  }
  std::sort(pages.begin(), pages.end());
  pages.erase(std::unique(pages.begin(), pages.end()), pages.end());
  return pages;
}

// The pages holding every group (two or more) into `pages`, and where each lies in every group's
// pages (by group), the rarest groups intersected first.
std::vector<std::vector<uint32_t>> AllGroupsPlaces(std::span<const ResolvedGroup> groups,
                                                   PageList* pages) {
  std::vector<size_t> order(groups.size());
  for (size_t g = 0; g < order.size(); ++g) order[g] = g;
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    return groups[a].postings->pages.size() < groups[b].postings->pages.size();
  });
  std::vector<std::vector<uint32_t>> places(groups.size());
  const PageList& rarest = groups[order[0]].postings->pages;
  CommonPlaces first = IntersectPlaces(rarest, groups[order[1]].postings->pages);
  pages->resize(first.in_a.size());
  for (size_t k = 0; k < pages->size(); ++k) (*pages)[k] = rarest[first.in_a[k]];
  places[order[0]] = std::move(first.in_a);
  places[order[1]] = std::move(first.in_b);
  for (size_t i = 2; i < order.size(); ++i) {
    CommonPlaces common = IntersectPlaces(*pages, groups[order[i]].postings->pages);
    PageList kept(common.in_a.size());
    for (size_t k = 0; k < kept.size(); ++k) kept[k] = (*pages)[common.in_a[k]];
    *pages = std::move(kept);
    for (size_t j = 0; j < i; ++j) {
      std::vector<uint32_t>& earlier = places[order[j]];
      for (size_t k = 0; k < common.in_a.size(); ++k) earlier[k] = earlier[common.in_a[k]];
      earlier.resize(common.in_a.size());
    }
    places[order[i]] = std::move(common.in_b);
  }
  return places;
}

// A page as ranking keeps it: its score, and the sum of its groups' shares that the score was
// made from before the multipliers of its title, script and language.
struct ScoredPage {
  int64_t page_id;
  double score;
  bool pinned;
  // How many groups the page holds only as characters (kMissingGroup: it lacks one), while no
  // step has found them side by side; at 0 the page holds every word.
  uint8_t characters_only = 0;
  double shares;
};
inline constexpr uint8_t kMissingGroup = UINT8_MAX;

// What a page's title holds of the query: every required group (as every group when none is
// optional), every group.
struct TitleHolds {
  bool required_groups = true;
  bool every_group = true;
};

// The order of results: pinned first, then score, then page identifier (a total order). A
// function object, so that the heap of the scoring loop calls it inline.
struct RanksAbove {
  bool operator()(const ScoredPage& a, const ScoredPage& b) const {
    if (a.pinned != b.pinned) return a.pinned;
    if (a.score != b.score) return a.score > b.score;
    return a.page_id < b.page_id;
  }
};

// The place of `page_id` in the ascending list, or PageCursor::kAbsent.
size_t PlaceIn(const PageList& pages, int64_t page_id) {
  auto at = std::lower_bound(pages.begin(), pages.end(), page_id);
  return at != pages.end() && *at == page_id ? static_cast<size_t>(at - pages.begin())
                                             : PageCursor::kAbsent;
}

// A Han word of two or more characters, each of them indexed: a page may hold it as the word
// or only as its characters.
bool IsHanWord(const ResolvedGroup& r) {
  return !r.characters.empty() && r.group.characters.size() >= 2;
}

// A Han word that a page holds only as separate characters, while its text has them side by
// side (the page's segmenter cut that text elsewhere: 自然數集合 as 自然 數集合, 游標定位 as
// 游標 定位), counts as the word: the group's share of the page becomes the word's BM25F, its
// occurrences being those in the page's text (in each field at most its rarest character's).
// How many pages hold the word side by side is unknown beyond those read here: with the pages
// holding it as a word, they give the word's frequency; when no page holds it as a word, the
// frequency lies between the pages read here and those holding every character, and their
// geometric mean stands for it.
// `pages` are the best pages ranked, their folded texts (HanLexicon::Folded) given by
// `folded_text_of`; a credited page has its score raised in proportion to its shares. Of a query
// of two or more `required` groups (the first of `groups`), a page whose required groups held
// only as characters all stand side by side holds every word: its score gains
// RankingWeights::every_word. True when a score changed.
bool CreditAdjacentCharacters(const RankingWeights& weights, const HanLexicon& lexicon,
                              const std::vector<ResolvedGroup>& groups, double corpus_pages,
                              const std::function<const LengthNorms*(int64_t)>& norms_of,
                              const std::function<const std::u16string&(int64_t)>& folded_text_of,
                              size_t required, std::span<ScoredPage> pages) {
  struct SplitWord {
    const ResolvedGroup* group;
    std::vector<int64_t> occurrences;  // by place in `pages`; 0 where held as the word
    int64_t pages_side_by_side = 0;
  };
  std::vector<SplitWord> words;
  std::vector<std::u16string> folded_words;  // by place in `words`
  for (const ResolvedGroup& r : groups) {
    if (!IsHanWord(r)) continue;
    words.push_back({&r, std::vector<int64_t>(pages.size()), 0});
    folded_words.push_back(lexicon.Folded(r.group.shown));
  }
  std::vector<bool> asked(words.size());
  for (size_t i = 0; i < pages.size(); ++i) {
    const int64_t page_id = pages[i].page_id;
    bool any = false;
    for (size_t w = 0; w < words.size(); ++w) {
      const ResolvedGroup& r = *words[w].group;
      asked[w] = !(r.word && PlaceIn(r.word->list->pages, page_id) != PageCursor::kAbsent) &&
                 PlaceIn(r.postings->pages, page_id) != PageCursor::kAbsent;
      any = any || asked[w];
    }
    if (!any) continue;
    // Occurrences as the snippets find them (capped far above what a field count keeps).
    for (const auto& [at, w] : TermOccurrences(folded_text_of(page_id), folded_words)) {
      if (asked[w] && words[w].occurrences[i]++ == 0) ++words[w].pages_side_by_side;
    }
  }
  bool changed = false;
  // A page whose every required group held only as characters stands side by side holds every
  // word.
  if (required > 1) {
    for (size_t i = 0; i < pages.size(); ++i) {
      ScoredPage& page = pages[i];
      if (page.characters_only == 0 || page.characters_only == kMissingGroup) continue;
      for (const SplitWord& word : words) {
        const bool is_required = static_cast<size_t>(word.group - groups.data()) < required;
        if (is_required && word.occurrences[i] > 0) --page.characters_only;
      }
      if (page.characters_only == 0) {
        page.score *= weights.every_word;
        changed = true;
      }
    }
  }
  for (const SplitWord& word : words) {
    if (word.pages_side_by_side == 0) continue;
    const ResolvedGroup& r = *word.group;
    const double found = static_cast<double>(word.pages_side_by_side);
    const double frequency = r.word
                                 ? r.word->list->document_frequency + found
                                 : std::sqrt(found * static_cast<double>(r.postings->pages.size()));
    const double idf = InverseDocumentFrequency(corpus_pages, frequency);
    for (size_t i = 0; i < pages.size(); ++i) {
      ScoredPage& page = pages[i];
      const LengthNorms* norms = norms_of(page.page_id);
      if (word.occurrences[i] == 0 || norms == nullptr || page.shares <= 0) continue;
      std::array<int64_t, kFieldCount> fewest;
      fewest.fill(std::min<int64_t>(word.occurrences[i], 255));
      for (const KnownTerm& c : r.characters) {
        const size_t at = PlaceIn(c.list->pages, page.page_id);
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
      const double share = r.postings->shares[PlaceIn(r.postings->pages, page.page_id)].score;
      const double as_word = FieldScore(weights, idf, counts, *norms);
      if (as_word <= share) continue;
      const double shares = page.shares + (as_word - share);
      page.score *= shares / page.shares;
      page.shares = shares;
      changed = true;
    }
  }
  return changed;
}

}  // namespace

void SetSearchRoadsForTesting(const SearchRoads& roads) {
  engine_prediction.store(roads.engine_prediction);
  early_stop_pages.store(roads.early_stop_pages);
  best_places.store(roads.best_places);
}

uint32_t SearchService::CorpusStatistics::PlaceOf(int64_t page_id) const {
  return page_id >= 0 && static_cast<size_t>(page_id) < places.size()
             ? places[static_cast<size_t>(page_id)]
             : kNoPage;
}

const PageStatistics* SearchService::CorpusStatistics::Find(int64_t page_id) const {
  uint32_t at = PlaceOf(page_id);
  return at == kNoPage ? nullptr : &pages[at];
}

PageFacts SearchService::CorpusStatistics::FactsOf(int64_t page_id) const {
  uint32_t at = PlaceOf(page_id);
  return {at == kNoPage ? nullptr : &norms[at], TraitsOf(page_id)};
}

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

SearchService::SearchService(const fs::path& data_dir, const fs::path& system_path,
                             size_t answer_cache_entries)
    : data_dir_(data_dir),
      system_path_(system_path),
      application_(std::make_shared<ApplicationStore>()),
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
  lexicon_ = HanLexicon(system_path, /*with_words=*/false);
}

SearchService::~SearchService() = default;

const SearchService::CorpusStatistics& SearchService::Statistics() {
  int64_t version = store_->DataVersion();
  if (version != statistics_.data_version) {
    // The page cache may have been rebuilt with the tables: its files are opened anew.
    page_texts_ = std::make_unique<DataCacheReader>(U16(IndexPath(data_dir_).string()));
    statistics_.pages = store_->statistics().AllPages();
    for (PageStatistics& page : statistics_.pages) {
      page.language = PageLanguage(page.declared_language, page.script);
    }
    statistics_.figures = {};
    statistics_.any_pinned = false;
    std::array<double, kFieldCount> sums{};
    for (const PageStatistics& page : statistics_.pages) {
      if (!page.indexed) continue;
      statistics_.any_pinned = statistics_.any_pinned || page.pinned;
      statistics_.figures.pages += 1;
      for (int f = 0; f < kFieldCount; ++f) sums[f] += page.lengths[f];
    }
    for (int f = 0; f < kFieldCount; ++f) {
      statistics_.figures.average_length[f] =
          statistics_.figures.pages > 0 ? sums[f] / statistics_.figures.pages : 0;
    }
    std::vector<std::string>& languages = statistics_.languages;
    languages.clear();
    for (const PageStatistics& page : statistics_.pages) {
      if (!page.language.empty()) languages.push_back(page.language);
    }
    std::sort(languages.begin(), languages.end());
    languages.erase(std::unique(languages.begin(), languages.end()), languages.end());
    statistics_.norms.clear();
    const size_t identifiers =
        statistics_.pages.empty() ? 0 : static_cast<size_t>(statistics_.pages.back().page_id) + 1;
    statistics_.traits.assign(identifiers, {});
    statistics_.places.assign(identifiers, CorpusStatistics::kNoPage);
    for (size_t i = 0; i < statistics_.pages.size(); ++i) {
      const PageStatistics& page = statistics_.pages[i];
      statistics_.norms.push_back(PageLengthNorms(weights_, statistics_.figures, page.lengths));
      statistics_.places[static_cast<size_t>(page.page_id)] = static_cast<uint32_t>(i);
      PageTraits& traits = statistics_.traits[static_cast<size_t>(page.page_id)];
      if (!page.language.empty()) {
        auto at = std::lower_bound(languages.begin(), languages.end(), page.language);
        traits.language = static_cast<uint16_t>(1 + (at - languages.begin()));
      }
      traits.script = static_cast<uint8_t>(page.script);
      traits.indexed = page.indexed;
      traits.pinned = page.pinned;
      traits.title_terms = static_cast<uint8_t>(
          std::min<float>(page.lengths[static_cast<int>(Field::kTitle)], kTitleTermsCap));
    }
    statistics_.files_match_tables = store_->terms().DirtyBlocks().empty();
    statistics_.data_version = version;
    term_cache_.clear();
    group_cache_.clear();
    cached_bytes_ = 0;
    answer_cache_.clear();
  }
  return statistics_;
}

const SearchService::StoredTerm& SearchService::Term(const std::string& term) {
  auto found = term_cache_.find(term);
  if (found != term_cache_.end()) return found->second;
  StoredTerm stored;
  stored.word_id = store_->terms().FindWord(term, &stored.highest_block);
  if (stored.word_id && stored.highest_block >= 1 && *stored.word_id <= kLargestRecord) {
    std::vector<TermEntry> entries =
        store_->terms().TermPages(*stored.word_id, stored.highest_block, &stored.families_by_block);
    stored.list.pages.reserve(entries.size());
    stored.list.counts.reserve(entries.size());
    for (const TermEntry& entry : entries) {
      stored.list.pages.push_back(entry.key);
      stored.list.counts.push_back(entry.counts);
      if (entry.counts.InOwnText()) ++stored.list.own_text_pages;
    }
    stored.list.document_frequency =
        DocumentFrequency(weights_, static_cast<double>(stored.list.own_text_pages),
                          static_cast<double>(entries.size()));
    stored.list.idf =
        InverseDocumentFrequency(statistics_.figures.pages, stored.list.document_frequency);
    cached_bytes_ += entries.size() * (sizeof(int64_t) + sizeof(FieldCounts));
  }
  return term_cache_.emplace(term, std::move(stored)).first->second;
}

GroupPostings& SearchService::Postings(const TermPageList* word,
                                       const std::vector<const TermPageList*>& characters,
                                       const std::string& key) {
  auto found = group_cache_.find(key);
  if (found != group_cache_.end()) return found->second;
  const CorpusStatistics& statistics = statistics_;
  GroupPostings postings =
      BuildGroupPostings(weights_, word, characters,
                         [&statistics](int64_t page_id) { return statistics.FactsOf(page_id); });
  cached_bytes_ += postings.Bytes();
  return group_cache_.emplace(key, std::move(postings)).first->second;
}

void SearchService::Summarise(GroupPostings& group) {
  if (group.summarised) return;
  group.best_places = BestPlaces(group, best_places.load());
  group.language_counts.assign(statistics_.languages.size() + 1, 0);
  for (const GroupShare& share : group.shares) {
    if (share.page.indexed) ++group.language_counts[share.page.language];
  }
  group.summarised = true;
}

void SearchService::Prepare() {
  QueryGroupsOf(u"数据 data");
  std::lock_guard<std::mutex> lock(db_mutex_);
  ReadSnapshot snapshot = store_->Snapshot();
  Statistics();
}

void SearchService::UseAnalyzer(const std::function<void(const TermAnalyzer&)>& use) {
  std::unique_ptr<QueryCutter> cutter;
  {
    std::lock_guard<std::mutex> lock(cutters_mutex_);
    if (!idle_cutters_.empty()) {
      cutter = std::move(idle_cutters_.back());
      idle_cutters_.pop_back();
    }
  }
  if (!cutter) cutter = std::make_unique<QueryCutter>(lexicon_, application_, system_path_);
  use(cutter->analyzer);
  std::lock_guard<std::mutex> lock(cutters_mutex_);
  idle_cutters_.push_back(std::move(cutter));
}

std::vector<QueryGroup> SearchService::QueryGroupsOf(std::u16string_view query) {
  std::vector<QueryGroup> groups;
  UseAnalyzer([&](const TermAnalyzer& analyzer) { groups = analyzer.QueryGroups(query); });
  return groups;
}

GroupPostings* SearchService::CompletedPostings(const std::string& typed,
                                                const TermPageList* exact_word,
                                                const GroupPostings& exact) {
  // How many pages hold a word in their own text (title, description or main text): a word of
  // the navigation or footer that every page repeats is not what a visitor is typing.
  auto own_pages = [](const TermPageList* list) { return list ? list->own_text_pages : 0; };
  // The word typed decides the completion until the tables change: a visitor's next key press,
  // or another visitor's same one, finds it here without reading the candidates again.
  const std::string key = "\x1e" + typed;
  if (auto found = group_cache_.find(key); found != group_cache_.end()) return &found->second;
  // The shortest words are the likeliest ends of what is being typed; of them, the one the
  // most pages hold in their own text is taken.
  constexpr int64_t kCandidates = 64;
  const StoredTerm* best = nullptr;
  std::string best_word;
  size_t most = own_pages(exact_word);
  std::vector<std::string> candidates = store_->terms().WordsStartingWith(typed, kCandidates);
  // A word typed past its stem ("conditio", the index holding "condit") is completed by the
  // stem too. Where words begin with what was typed ("conditionsmatch", a name of some page), a
  // stem counts only when the rest plainly starts a common ending, not for "dimen" ("dim").
  if (exact_word == nullptr) {
    const bool begun = !candidates.empty();
    for (std::string_view stem : StemsTypedPast(typed, kShortestCompletedWord)) {
      if (begun && !ShowsCommonEnding(typed, stem)) continue;
      if (Term(std::string(stem)).word_id) {
        candidates.emplace_back(stem);
        break;
      }
    }
  }
  for (const std::string& word : candidates) {
    const StoredTerm& stored = Term(word);
    const size_t pages = own_pages(&stored.list);
    if (pages > most) {
      best = &stored;
      best_word = word;
      most = pages;
    }
  }
  if (best == nullptr) return nullptr;
  GroupPostings completed =
      EitherGroupPostings(exact, Postings(&best->list, {}, best_word), weights_.completion);
  cached_bytes_ += completed.Bytes();
  return &group_cache_.emplace(key, std::move(completed)).first->second;
}

std::string SearchService::Suggestion(const std::string& query,
                                      const std::vector<std::string>& unknown_words) {
  if (unknown_words.size() > kMostCorrectedWords) return {};
  std::string suggested = query;
  bool changed = false;
  for (const std::string& word : unknown_words) {
    std::vector<std::string> variants = OneEditVariants(word);
    if (variants.empty()) continue;
    std::vector<std::string> terms;
    UseAnalyzer([&](const TermAnalyzer& analyzer) {
      for (const std::string& variant : variants) terms.push_back(analyzer.EnglishTerm(variant));
    });
    size_t best = 0, best_pages = 0;
    std::unordered_set<std::string> asked;
    for (size_t i = 0; i < variants.size(); ++i) {
      // Most variants are no word at all: one look at the word list rules them out.
      if (terms[i].empty() || !asked.insert(terms[i]).second ||
          !store_->terms().FindWord(terms[i], nullptr)) {
        continue;
      }
      const size_t pages = Term(terms[i]).list.pages.size();
      if (pages > best_pages) {
        best = i;
        best_pages = pages;
      }
    }
    if (best_pages == 0) continue;
    suggested = ReplaceWord(suggested, word, variants[best]);
    changed = true;
  }
  return changed ? suggested : std::string();
}

SearchAnswer SearchService::Search(const SearchRequest& request) {
  auto started = Clock::now();
  SearchAnswer answer;
  answer.page = std::max<int64_t>(1, request.page);
  answer.typing = request.typing;
  std::u16string query(Trim(FromUtf8(request.query)));
  answer.query = ToUtf8(query);
  auto finish = [&](std::string message) {
    answer.message = std::move(message);
    answer.seconds = SecondsSince(started);
    if (answer.match_seconds == 0) answer.match_seconds = answer.seconds;
    return answer;
  };
  if (query.size() > kMaxQueryCharacters) {
    answer.query_cut = true;
    return finish("The query is longer than " + std::to_string(kMaxQueryCharacters) +
                  " characters; shorten it.");
  }

  // A request answered before, while the tables have not changed since, gets the same answer.
  answer.language = request.language;
  std::string cache_key = request.query + '\x1f' + std::to_string(request.mode) + '\x1f' +
                          std::to_string(request.page) + '\x1f' + std::to_string(request.per_page) +
                          '\x1f' + request.language + '\x1f' + request.visitor_language + '\x1f' +
                          (request.typing ? "typing" : "");
  if (answer_cache_entries_ > 0) {
    std::lock_guard<std::mutex> lock(db_mutex_);
    Statistics();
    auto cached = answer_cache_.find(cache_key);
    if (cached != answer_cache_.end()) {
      SearchAnswer again = cached->second;
      again.seconds = again.match_seconds = SecondsSince(started);
      return again;
    }
  }

  std::vector<QueryGroup> groups = QueryGroupsOf(query);

  std::lock_guard<std::mutex> lock(db_mutex_);
  ReadSnapshot snapshot = store_->Snapshot();
  const CorpusStatistics& statistics = Statistics();
  // Trimmed between queries only: a query holds pointers into the caches.
  if (term_cache_.size() >= kTermCacheEntries || cached_bytes_ > kCachedPostingBytes) {
    term_cache_.clear();
    group_cache_.clear();
    cached_bytes_ = 0;
  }
  auto look_up = [&](const std::string& term) -> std::optional<KnownTerm> {
    const StoredTerm& stored = Term(term);
    if (stored.list.pages.empty()) return std::nullopt;
    return KnownTerm{*stored.word_id, stored.highest_block, &stored.list,
                     &stored.families_by_block};
  };

  // The word being typed: the last group, an English word with nothing typed after it.
  const QueryGroup* being_typed = nullptr;
  if (request.typing && !groups.empty() && !request.query.empty() &&
      IsAsciiAlnum(static_cast<unsigned char>(request.query.back()))) {
    const QueryGroup& last = groups.back();
    const std::u16string& shown = last.shown;
    const bool letters = std::all_of(shown.begin(), shown.end(), IsAsciiLetter);
    if (!last.optional && letters && shown.size() >= kShortestCompletedWord &&
        AsciiLower(query).ends_with(shown)) {
      being_typed = &last;
    }
  }
  bool any_completed = false;
  std::vector<std::string> unknown_english;
  std::vector<ResolvedGroup> resolved;
  for (QueryGroup& group : groups) {
    ResolvedGroup r;
    r.word = look_up(group.term);
    std::vector<std::string> characters = group.characters;
    std::sort(characters.begin(), characters.end());
    characters.erase(std::unique(characters.begin(), characters.end()), characters.end());
    std::string key = group.term;
    for (const std::string& character : characters) {
      std::optional<KnownTerm> known = look_up(character);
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
    r.postings = &Postings(r.word ? r.word->list : nullptr, character_lists, key);
    std::string shown = ToUtf8(group.shown);
    if (&group == being_typed) {
      if (GroupPostings* completed =
              CompletedPostings(shown, r.word ? r.word->list : nullptr, *r.postings)) {
        r.postings = completed;
        any_completed = true;
      }
    }
    if (r.postings->pages.empty()) {
      answer.unknown_words.push_back(shown);
      if (group.characters.empty()) unknown_english.push_back(shown);
      continue;
    }
    answer.words.push_back(shown);
    r.group = std::move(group);
    resolved.push_back(std::move(r));
  }
  if (!unknown_english.empty()) answer.suggestion = Suggestion(answer.query, unknown_english);
  if (resolved.empty()) {
    return finish(groups.empty() ? "The query holds no word to search for (only punctuation, "
                                   "single letters or very common words)."
                                 : "None of the query's words occurs in the indexed pages.");
  }

  // Neighbouring English words as typed, for the phrase step (a pair of two optional words, such
  // as "how to", says nothing of the page).
  std::vector<WordPair> pairs = NeighbouringEnglishPairs(resolved);
  // The groups a page must hold first (all of them when every group is optional), then the
  // optional ones, which only add to a page's score.
  auto first_optional = std::stable_partition(
      resolved.begin(), resolved.end(), [](const ResolvedGroup& r) { return !r.group.optional; });
  if (first_optional == resolved.begin()) {
    for (ResolvedGroup& r : resolved) r.group.optional = false;
    first_optional = resolved.end();
  }
  const size_t required = static_cast<size_t>(first_optional - resolved.begin());

  // The engine's road: a group's word, or its characters when the word is not indexed.
  std::vector<const KnownTerm*> engine_terms;
  for (const ResolvedGroup& r : std::span(resolved.data(), required)) {
    if (r.word) {
      engine_terms.push_back(&*r.word);
    } else {
      for (const KnownTerm& c : r.characters) engine_terms.push_back(&c);
    }
  }
  // The engine knows no word being typed: the term tables alone answer such a query.
  PageList engine_pages;
  if (!any_completed && EngineCanAdd(request.mode, engine_terms, statistics.any_pinned,
                                     statistics.files_match_tables && engine_prediction.load())) {
    engine_pages = EnginePages(IndexPath(data_dir_), engine_terms, request.mode);
  }

  // Every match, from the term tables: the pages holding every required group, or (any-word
  // mode, or when no page holds them all) the pages holding any. A single group's pages are
  // read in place.
  auto pages_of_any = [&] {
    PageList any = resolved.front().postings->pages;
    for (size_t i = 1; i < required; ++i) any = Unite(any, resolved[i].postings->pages);
    return any;
  };
  PageList own_candidates;
  const PageList* candidates = &resolved.front().postings->pages;
  // Where each candidate lies in every required group's pages, by group, when the candidates are
  // the pages holding every required group; empty otherwise (ranking then looks each page up,
  // as it does in the optional groups' pages).
  std::vector<std::vector<uint32_t>> places;
  if (required > 1) {
    if (request.mode == 1) {
      own_candidates = pages_of_any();
    } else {
      places = AllGroupsPlaces(std::span(resolved.data(), required), &own_candidates);
      if (own_candidates.empty()) {
        answer.some_words_only = true;
        own_candidates = pages_of_any();
        places.clear();
      }
    }
    candidates = &own_candidates;
  }
  if (!engine_pages.empty()) {
    own_candidates = Unite(*candidates, engine_pages);
    candidates = &own_candidates;
    places.clear();
  }
  answer.match_seconds = SecondsSince(started);

  // Ranking over every match. Only the best `keep` pages are kept (those shown, and those the
  // phrase step reads), in a heap whose top is the worst kept, under the order of `better`:
  // pinned first, then score, then page identifier, a total order, so the pages kept and their
  // order are those a full sort would give.
  const RanksAbove better;
  int64_t per_page = std::clamp<int64_t>(request.per_page, 1, kMaxPerPage);
  int64_t wanted = (answer.page - 1) * per_page + per_page;
  const bool any_han_word = std::any_of(resolved.begin(), resolved.end(), IsHanWord);
  int64_t depth = 0;
  if (!pairs.empty()) depth = weights_.phrase_depth;
  if (any_han_word) depth = std::max(depth, weights_.adjacent_depth);
  size_t keep = static_cast<size_t>(std::max(wanted, depth));
  std::vector<ScoredPage> ranked;
  ranked.reserve(std::min(keep, candidates->size()));
  HanScript query_script = lexicon_.ScriptOf(query);
  std::vector<PageCursor> cursors;
  for (const ResolvedGroup& r : resolved) cursors.emplace_back(&r.postings->pages);
  // The language filter and the visitor's language as indexes into statistics.languages
  // (1-based; -1: a language no page has; 0: none given).
  auto language_index = [&](const std::string& language) {
    if (language.empty()) return 0;
    auto at = std::lower_bound(statistics.languages.begin(), statistics.languages.end(), language);
    return at != statistics.languages.end() && *at == language
               ? static_cast<int>(1 + (at - statistics.languages.begin()))
               : -1;
  };
  const int language_filter = language_index(request.language);
  const int visitor_language = language_index(request.visitor_language);
  const int same_script = query_script == HanScript::kNone ? -1 : static_cast<int>(query_script);
  auto offer = [&](const ScoredPage& scored) {
    if (ranked.size() < keep) {
      ranked.push_back(scored);
      std::push_heap(ranked.begin(), ranked.end(), better);
    } else if (better(scored, ranked.front())) {
      std::pop_heap(ranked.begin(), ranked.end(), better);
      ranked.back() = scored;
      std::push_heap(ranked.begin(), ranked.end(), better);
    }
  };
  // The page's score from its groups' shares, its holding every group as a word, the title
  // holding every group, its script and language; every road below works it out through this
  // one function.
  // A page is titled with the query when its title holds every group and is as long as the
  // query, or, of a question, holds every required group and is as long as they are ("Styles"
  // for "what is a style").
  const int64_t query_terms = TermLength(query);
  int64_t required_terms = 0;
  for (size_t g = 0; g < required; ++g) required_terms += TermLength(resolved[g].group.shown);
  const bool any_optional = required < resolved.size();
  auto titled_with_query = [&](const TitleHolds& title, const PageTraits& page) {
    auto as_long = [&](int64_t terms) {
      return terms < kTitleTermsCap && page.title_terms == terms;
    };
    return (title.every_group && as_long(query_terms)) ||
           (any_optional && title.required_groups && as_long(required_terms));
  };
  auto page_score = [&](double score, const TitleHolds& title, bool every_word,
                        const PageTraits& page) {
    if (every_word && required > 1) score *= weights_.every_word;
    if (title.required_groups) score *= weights_.title_holds_all;
    if (titled_with_query(title, page)) score *= weights_.exact_title;
    if (page.script == same_script) score *= weights_.same_script;
    if (visitor_language > 0 && page.language == visitor_language) {
      score *= weights_.visitor_language;
    }
    return score;
  };
  std::vector<int64_t> language_counts(statistics.languages.size() + 1, 0);
  int64_t matches = 0;

  // A long group asked alone, with no pinned page and nothing from the engine: its pages are
  // visited best share first, and the visit stops once the best a further page could reach
  // (its share times every multiplier that may apply; shares only fall from there) is below the
  // worst page kept. The matches are counted from the group's own counts by language. When the
  // group's best places run out first, every page is visited as below.
  bool ranked_early = false;
  GroupPostings& lone = *resolved.front().postings;
  if (resolved.size() == 1 && engine_pages.empty() && !statistics.any_pinned &&
      lone.pages.size() >= early_stop_pages.load() && keep <= best_places.load() &&
      weights_.title_holds_all >= 1 && weights_.exact_title >= 1 && weights_.same_script >= 1 &&
      weights_.visitor_language >= 1) {
    Summarise(lone);
    const GroupPostings& group = lone;
    auto highest_reach = [&](double share) {
      if (share < 0) return share;
      share *= weights_.title_holds_all * weights_.exact_title;
      if (same_script >= 0) share *= weights_.same_script;
      if (visitor_language > 0) share *= weights_.visitor_language;
      return share;
    };
    for (uint32_t place : lone.best_places) {
      const GroupShare& share = group.shares[place];
      if (ranked.size() == keep && highest_reach(share.score) < ranked.front().score) {
        ranked_early = true;
        break;
      }
      const PageTraits page = share.page;
      if (!page.indexed || (language_filter != 0 && page.language != language_filter)) continue;
      double score = 0;
      score += share.score;
      const TitleHolds title{share.in_title, share.in_title};
      offer({group.pages[place], page_score(score, title, !share.characters_only, page),
             page.pinned, static_cast<uint8_t>(share.characters_only ? 1 : 0), score});
    }
    ranked_early = ranked_early || lone.best_places.size() == group.pages.size();
    if (ranked_early) {
      language_counts = lone.language_counts;
      for (size_t i = 0; i < language_counts.size(); ++i) {
        if (language_filter == 0 || static_cast<int>(i) == language_filter) {
          matches += language_counts[i];
        }
      }
    } else {
      ranked.clear();
    }
  }

  for (size_t c = 0; !ranked_early && c < candidates->size(); ++c) {
    const int64_t page_id = (*candidates)[c];
    // A page holding every group has its traits beside its first group's share.
    const PageTraits page = places.empty() ? statistics.TraitsOf(page_id)
                                           : resolved[0].postings->shares[places[0][c]].page;
    if (!page.indexed) continue;
    int language = page.language;
    ++language_counts[static_cast<size_t>(language)];
    if (language_filter != 0 && language != language_filter) continue;
    double score = 0;
    TitleHolds title;
    uint8_t characters_only = 0;
    for (size_t g = 0; g < resolved.size(); ++g) {
      const bool is_required = g < required;
      size_t at = g < places.size() ? places[g][c] : cursors[g].Seek(page_id);
      if (at == PageCursor::kAbsent) {
        title.every_group = false;
        if (is_required) {
          title.required_groups = false;
          characters_only = kMissingGroup;
        }
        continue;
      }
      const GroupShare& share = resolved[g].postings->shares[at];
      score += share.score;
      title.every_group = title.every_group && share.in_title;
      if (!is_required) continue;
      title.required_groups = title.required_groups && share.in_title;
      if (share.characters_only && characters_only < kMissingGroup - 1) ++characters_only;
    }
    ++matches;
    offer({page_id, page_score(score, title, characters_only == 0, page), page.pinned,
           characters_only, score});
  }
  std::sort_heap(ranked.begin(), ranked.end(), better);
  for (size_t i = 1; i < language_counts.size(); ++i) {
    if (language_counts[i] > 0)
      answer.languages.push_back({statistics.languages[i - 1], language_counts[i]});
  }
  std::stable_sort(
      answer.languages.begin(), answer.languages.end(),
      [](const LanguageCount& a, const LanguageCount& b) { return a.pages > b.pages; });
  answer.total = matches;
  answer.pages = (answer.total + per_page - 1) / per_page;
  int64_t first = std::min<int64_t>((answer.page - 1) * per_page, answer.total);
  int64_t last = std::min(answer.total, first + per_page);
  if (last > first) {
    answer.first = first + 1;
    answer.last = last;
  }
  int64_t sorted = static_cast<int64_t>(ranked.size());
  std::unordered_map<int64_t, std::u16string> texts;  // stored texts read for this answer
  auto stored_text = [&](int64_t page_id) -> const std::u16string& {
    auto known = texts.find(page_id);
    if (known != texts.end()) return known->second;
    const PageStatistics* page = statistics.Find(page_id);
    std::u16string text = page_texts_->Read(static_cast<int32_t>(page_id),
                                            static_cast<int32_t>(page ? page->block : 0));
    return texts.emplace(page_id, std::move(text)).first->second;
  };
  // The same folded (HanLexicon::Folded), as the side-by-side credit, the phrase step and the
  // snippets compare it, once for all three.
  std::unordered_map<int64_t, std::u16string> folded_texts;
  auto folded_text = [&](int64_t page_id) -> const std::u16string& {
    auto known = folded_texts.find(page_id);
    if (known != folded_texts.end()) return known->second;
    return folded_texts.emplace(page_id, lexicon_.Folded(stored_text(page_id))).first->second;
  };
  if (any_han_word) {
    const int64_t reach = std::min<int64_t>(sorted, weights_.adjacent_depth);
    if (CreditAdjacentCharacters(
            weights_, lexicon_, resolved, statistics.figures.pages,
            [&](int64_t page_id) { return statistics.FactsOf(page_id).norms; }, folded_text,
            required, std::span<ScoredPage>(ranked.data(), static_cast<size_t>(reach)))) {
      std::stable_sort(ranked.begin(), ranked.begin() + sorted, better);
    }
  }
  if (!pairs.empty()) {
    // Only the best `phrase_depth` pages are read, however many a request keeps: their scores
    // only rise, so every page of results stays a slice of the one order.
    for (int64_t i = 0; i < std::min<int64_t>(sorted, weights_.phrase_depth); ++i) {
      const std::u16string& folded = folded_text(ranked[i].page_id);
      int held = 0;
      for (const WordPair& pair : pairs) held += HoldsPair(folded, pair) ? 1 : 0;
      ranked[i].score *= 1 + weights_.phrase * held / static_cast<double>(pairs.size());
    }
    std::stable_sort(ranked.begin(), ranked.begin() + sorted, better);
  }
  if (answer.total == 0) {
    answer.message = request.language.empty() || answer.languages.empty()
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

  // Snippets: the query's words as typed and as indexed, folded like the page text.
  std::vector<std::u16string> terms;
  auto fold = [&](std::u16string_view text) { return lexicon_.Folded(text); };
  for (const ResolvedGroup& r : resolved) {
    if (r.group.optional) continue;
    terms.push_back(fold(r.group.shown));
    if (r.word) terms.push_back(fold(U16(r.group.term)));
  }
  std::sort(terms.begin(), terms.end());
  terms.erase(std::unique(terms.begin(), terms.end()), terms.end());
  std::vector<int64_t> shown_ids;
  for (int64_t i = first; i < last; ++i) shown_ids.push_back(ranked[i].page_id);
  std::unordered_map<int64_t, ShownPage> rows;
  for (ShownPage& row : store_->pages().ShownPages(shown_ids)) {
    rows.emplace(row.page_id, std::move(row));
  }
  for (int64_t i = first; i < last; ++i) {
    auto row = rows.find(ranked[i].page_id);
    if (row == rows.end()) continue;
    SearchHit hit;
    hit.page_id = row->second.page_id;
    hit.url = row->second.url;
    hit.title = row->second.title.empty() ? row->second.url : row->second.title;
    hit.score = ranked[i].score;
    hit.pinned = row->second.pinned;
    if (const PageStatistics* page = statistics.Find(hit.page_id)) hit.language = page->language;
    std::u16string_view text = stored_text(hit.page_id);
    text = text.substr(0, kSnippetSearchCharacters);
    // A text that ranking already folded is not folded again; another only as far as searched.
    std::u16string folded_part;
    std::u16string_view folded;
    if (auto known = folded_texts.find(hit.page_id); known != folded_texts.end()) {
      folded = std::u16string_view(known->second).substr(0, text.size());
    } else {
      folded_part = fold(text);
      folded = folded_part;
    }
    hit.snippet = MakeSnippet(text, folded, terms, kSnippetCharacters);
    answer.hits.push_back(std::move(hit));
  }
  answer.seconds = SecondsSince(started);
  if (answer_cache_entries_ > 0) {
    if (answer_cache_.size() >= answer_cache_entries_) answer_cache_.clear();
    answer_cache_.emplace(cache_key, answer);
  }
  return answer;
}

}  // namespace trovano::host

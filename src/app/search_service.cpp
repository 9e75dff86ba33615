/*
 * Answers a query in stages: segment it, look up the words, let the engine find candidate pages,
 * score them from the stored word counts, then build snippets for the requested result page only.
 * Segmentation runs without the lock; from the word lookup on, queries take turns on the one
 * store, whose cached statistics the same mutex guards. The engine only decides which pages match,
 * and their final order is made here.
 */
#include "app/search_service.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <unordered_map>
#include <unordered_set>

#include "app/crawler.h"
#include "app/host_store.h"
#include "app/text_util.h"
#include "indexstore/index_web_manage.h"
#include "search/search_engine.h"
#include "segmentation/word_segmentation_web.h"
#include "shared/error.h"
#include "shared/text.h"

namespace trovano::host {
namespace fs = std::filesystem;
namespace {

constexpr size_t kQueryCharacters = 25;  // what the web segmenter keeps
constexpr size_t kMaxQueryBytes = 4096;

// Tests one UTF-16 unit at a time, so an ideograph stored as a surrogate pair ends a run instead
// of joining it.
bool IsWordCharacter(char16_t c) {
  return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') ||
         (c >= 0x3400 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF);
}

// The runs of letters, digits and ideographs of the query, as typed, for highlighting: a
// traditional query word is found in a traditional page even though the index holds its
// simplified form.
std::vector<std::u16string> RawTerms(std::u16string_view query) {
  std::vector<std::u16string> terms;
  std::u16string run;
  // Runs one step past the end so that a run reaching the last character is stored by the same
  // code as the others.
  for (size_t i = 0; i <= query.size(); ++i) {
    if (i < query.size() && IsWordCharacter(query[i])) {
      run.push_back(query[i]);
      continue;
    }
    // Single characters are dropped, as they would highlight far too much: "a tea" yields only
    // "tea".
    if (run.size() >= 2) terms.push_back(AsciiLower(run));
    run.clear();
  }
  return terms;
}

}  // namespace

// Both fields are added before saturation, so the score stays below idf * 2.2 however often the
// word occurs. With idf 1 and fields of average length, one title hit gives 3 * 2.2 / 4.2, about
// 1.57, and one text hit gives 1. A field twice the average length has its count divided by 1.75;
// an unknown average leaves it as it is.
double Bm25(double idf, int64_t title_tf, int64_t text_tf, double title_length, double text_length,
            double average_title, double average_text) {
  constexpr double k1 = 1.2, b = 0.75, title_weight = 3.0;
  auto norm = [&](double length, double average) {
    return average > 0 ? (1 - b + b * length / average) : 1.0;
  };
  double tf = title_weight * static_cast<double>(title_tf) / norm(title_length, average_title) +
              static_cast<double>(text_tf) / norm(text_length, average_text);
  return idf * tf * (k1 + 1) / (tf + k1);
}

std::vector<SnippetPart> MakeSnippet(std::u16string_view text,
                                     const std::vector<std::u16string>& terms, size_t width) {
  // Positions found in the lowered copy are used on the original text, which relies on AsciiLower
  // keeping the length.
  std::u16string lower = AsciiLower(text);
  size_t first = std::u16string::npos;
  for (const auto& term : terms) {
    if (term.empty()) continue;
    // npos is the largest value, so a term that is not found never displaces one that is.
    first = std::min(first, lower.find(term));
  }
  // Leaves up to 30 characters of context: a first match at 100 starts the window at 70, one at 12
  // starts it at 0.
  size_t start = first == std::u16string::npos ? 0 : (first > 30 ? first - 30 : 0);
  size_t end = std::min(text.size(), start + width);
  std::vector<SnippetPart> parts;
  std::u16string plain;
  if (start > 0) plain = u"…";
  size_t i = start;
  while (i < end) {
    size_t best = 0;
    for (const auto& term : terms) {
      // The longest term matching here wins, so "teapot" is marked whole even when "tea" is a term
      // too. Empty terms never exceed best, so each turn of the loop moves forward.
      if (term.size() > best && lower.compare(i, term.size(), term) == 0) best = term.size();
    }
    if (best == 0) {
      plain.push_back(text[i++]);
      continue;
    }
    // Pending plain text goes out before the match, which keeps the parts in reading order.
    if (!plain.empty()) parts.push_back({ToUtf8(plain), false});
    plain.clear();
    parts.push_back({ToUtf8(text.substr(i, best)), true});
    i += best;
  }
  if (end < text.size()) plain += u"…";
  if (!plain.empty()) parts.push_back({ToUtf8(plain), false});
  return parts;
}

SearchService::SearchService(const fs::path& data_dir, const fs::path& system_path)
    : data_dir_(data_dir),
      system_path_(system_path),
      application_(std::make_shared<ApplicationStore>()) {
  if (!fs::exists(DatabasePath(data_dir))) {
    throw Error(ErrorNumber::kFileNotFound,
                "no index in " + data_dir.string() + " yet: run `trovano index URL` first");
  }
  store_ = std::make_unique<HostStore>(DatabasePath(data_dir).string());
}

// Defined here, where HostStore is a complete type; the header only declares it, and unique_ptr
// needs the full type to delete it.
SearchService::~SearchService() = default;

// The caller must hold db_mutex_. The version is stored last, so if a read throws, the next call
// reads the figures again.
const SearchService::CorpusStatistics& SearchService::Statistics() {
  int64_t version = store_->DataVersion();
  if (version != statistics_.data_version) {
    store_->AverageLengths(&statistics_.average_title, &statistics_.average_text);
    statistics_.pages = static_cast<double>(store_->IndexedPageCount());
    statistics_.data_version = version;
  }
  return statistics_;
}

SearchAnswer SearchService::Search(const SearchRequest& request) {
  auto started = std::chrono::steady_clock::now();
  SearchAnswer answer;
  answer.page = std::max<int64_t>(1, request.page);
  // Bounds the decoding work; 4096 bytes hold at least 1024 UTF-8 characters, far more than the
  // segmenter keeps.
  std::string query_utf8 = request.query.substr(0, kMaxQueryBytes);
  std::u16string query(Trim(FromUtf8(query_utf8)));
  answer.query = ToUtf8(query);
  answer.query_cut = query.size() > kQueryCharacters;

  // The segmenter of the web variant, its dictionaries cached in the one application store.
  WordSegmentationWeb segmenter;
  ScriptingContext context(application_);
  segmenter.OnStartPage(context);
  segmenter.Config(U16(system_path_.string()));
  std::u16string words = query.empty() ? std::u16string() : segmenter.Segment(query);
  segmenter.OnEndPage();

  std::vector<std::pair<int64_t, int64_t>> known;  // word id, highest block
  std::u16string word_list;
  std::vector<std::u16string> terms = RawTerms(Left(query, kQueryCharacters));
  std::lock_guard<std::mutex> lock(db_mutex_);
  // Declared after the lock, so it is destroyed before the mutex is released.
  ReadSnapshot snapshot(store_->db());
  for (std::u16string_view word : SplitView(words, u' ')) {
    if (word.empty()) continue;
    int64_t highest = -1;
    std::optional<int64_t> id = store_->FindWord(ToUtf8(word), &highest);
    // A word that has an identifier but no block yet is treated as unknown too.
    if (!id || highest < 0) {
      answer.unknown_words.push_back(ToUtf8(word));
      continue;
    }
    answer.words.push_back(ToUtf8(word));
    // The indexed form joins the typed one, so a snippet highlights whichever the page contains.
    terms.push_back(AsciiLower(word));
    known.emplace_back(*id, highest);
  }
  if (known.empty()) {
    answer.message = words.empty() ? "The query holds no word to search for (only punctuation, "
                                     "single letters or very common words)."
                                   : "None of the query's words occurs in the indexed pages.";
    answer.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    answer.match_seconds = answer.seconds;
    return answer;
  }

  // Every word gets the highest block of any query word, so that each pass of the engine
  // reads the same block for all words and can combine them.
  int64_t top = 0;
  // For example, words 12 (highest block 3) and 40 (highest block 5) become "12,5 40,5".
  for (auto [id, highest] : known) top = std::max(top, highest);
  auto item = [&](int64_t id) { return IntegerText(id) + u"," + IntegerText(top); };
  for (auto [id, highest] : known) {
    if (!word_list.empty()) word_list += u' ';
    word_list += item(id);
  }
  SearchEngine engine;
  engine.Config(U16(IndexPath(data_dir_).string()));
  std::vector<int64_t> page_ids;
  std::unordered_set<int64_t> seen;
  auto collect = [&](std::u16string_view list, int mode) {
    std::u16string page_list = engine.Search(list, mode);
    for (std::u16string_view entry : SplitView(page_list, u',')) {
      if (entry.empty()) continue;
      int64_t id = ParseInteger(entry);
      // A page found by several searches is kept once, at its first position.
      if (seen.insert(id).second) page_ids.push_back(id);
    }
  };
  if (request.mode == 1 && known.size() > 1) {
    // Any word: the engine combines only the words found in front of the first word that a
    // block lacks, so a page holding just one of the words would be lost; one search per word,
    // merged, finds them all.
    for (auto [id, highest] : known) collect(item(id), 1);
  } else {
    collect(word_list, request.mode);
  }
  answer.match_seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  // The cut follows the engine's order and comes before scoring, so pages past the 500th are never
  // ranked or counted.
  if (page_ids.size() > 500) page_ids.resize(500);

  // Ranking: BM25 over the two fields, from the postings table.
  const CorpusStatistics& statistics = Statistics();
  double average_title = statistics.average_title, average_text = statistics.average_text;
  double n = statistics.pages;
  std::unordered_map<int64_t, double> scores;
  std::unordered_map<int64_t, PageRow> rows;
  for (PageRow& row : store_->PagesById(page_ids)) {
    // Pages with another status drop out here, so the total can be lower than the number of pages
    // the engine returned.
    if (row.status == "indexed") rows.emplace(row.page_id, std::move(row));
  }
  for (auto [word_id, highest] : known) {
    (void)highest;
    auto frequencies = store_->WordFrequencies(word_id);
    double df = static_cast<double>(frequencies.size());
    // A rare word weighs far more than a common one: of 1000 pages, a word on 10 gets about 4.56
    // and a word on all of them about 0.0005.
    double idf = std::log(1 + (n - df + 0.5) / (df + 0.5));
    for (auto& [id, row] : rows) {
      auto found = frequencies.find(id);
      // A page lacking this word gets zero counts and so adds nothing, as happens in any-word
      // searches.
      std::pair<int64_t, int64_t> tf =
          found == frequencies.end() ? std::pair<int64_t, int64_t>{} : found->second;
      scores[id] += Bm25(idf, tf.first, tf.second, static_cast<double>(row.title_length),
                         static_cast<double>(row.text_length), average_title, average_text);
    }
  }
  std::vector<int64_t> ranked;
  for (auto& [id, row] : rows) ranked.push_back(id);
  // The identifier settles equal scores, so the order does not depend on the hash map and result
  // pages stay consistent between requests.
  std::sort(ranked.begin(), ranked.end(), [&](int64_t a, int64_t b) {
    if (rows[a].pinned != rows[b].pinned) return rows[a].pinned;
    if (scores[a] != scores[b]) return scores[a] > scores[b];
    return a < b;
  });
  answer.total = static_cast<int64_t>(ranked.size());
  // The lower bound of 1 also protects the division below, which rounds up: 21 pages at 10 each
  // give 3.
  int64_t per_page = std::clamp<int64_t>(request.per_page, 1, kMaxPerPage);
  answer.pages = (answer.total + per_page - 1) / per_page;
  if (answer.total == 0) answer.message = "No page holds these words.";

  IndexWebManage cache;
  cache.Config(U16(IndexPath(data_dir_).string()));
  // Typed and indexed forms are often identical; sorting brings duplicates together for unique.
  std::sort(terms.begin(), terms.end());
  terms.erase(std::unique(terms.begin(), terms.end()), terms.end());
  int64_t first = (answer.page - 1) * per_page;
  // A result page past the end starts at or beyond the total, so it gets no hits while the total
  // is still reported.
  for (int64_t i = first; i < std::min(answer.total, first + per_page); ++i) {
    const PageRow& row = rows[ranked[i]];
    SearchHit hit;
    hit.page_id = row.page_id;
    hit.url = row.url;
    hit.title = row.title.empty() ? row.url : row.title;
    hit.score = scores[row.page_id];
    hit.pinned = row.pinned;
    std::u16string text = cache.DataCacheBlockRead(static_cast<int32_t>(row.page_id),
                                                   static_cast<int32_t>(row.block));
    hit.snippet = MakeSnippet(text, terms, 160);
    answer.hits.push_back(std::move(hit));
  }
  answer.seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  return answer;
}

}  // namespace trovano::host

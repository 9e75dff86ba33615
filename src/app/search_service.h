#pragma once
// The road of one query: WordSegmentationWeb cuts the query (first 25 characters), the words
// are mapped to word identifiers (words never indexed are reported and dropped), the word list
// "WordID,HighestBlock ..." goes to SearchEngine.Search, and the pages it returns are ranked
// here: pinned pages first, then by BM25 over title+description and the stored text, then by
// page identifier. Each shown page gets its title, address and a snippet of its stored text
// (DataCacheBlockRead) around the query words.
//
// Thread safety: Search may be called from several threads at once; the dictionary texts are
// loaded once into the shared application store.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/application_store.h"

namespace trovano::host {

class HostStore;

// Results per page at most (the engine returns at most 500 pages in all).
inline constexpr int64_t kMaxPerPage = 500;

struct SearchRequest {
  std::string query;
  int mode = 0;      // 0 all words, 1 any word, 2 neighbouring pairs
  int64_t page = 1;  // 1-based result page
  int64_t per_page = 10;
};

struct SnippetPart {
  std::string text;  // UTF-8, not escaped
  bool highlighted = false;
};

struct SearchHit {
  int64_t page_id = 0;
  std::string url;
  std::string title;
  std::vector<SnippetPart> snippet;
  double score = 0;
  bool pinned = false;
};

struct SearchAnswer {
  std::string query;
  std::vector<std::string> words;          // the query's words that the index knows
  std::vector<std::string> unknown_words;  // words never indexed, dropped
  bool query_cut = false;                  // the query was longer than the 25 characters used
  int64_t total = 0;                       // pages found (at most 500)
  int64_t page = 1;
  int64_t pages = 0;
  std::vector<SearchHit> hits;
  double seconds = 0;
  // Of `seconds`: segmenting the query, looking its words up and the engine's search, without
  // ranking and snippets.
  double match_seconds = 0;
  std::string message;  // why nothing was found, when nothing was
};

// The BM25 weight of one word in one page (title and text fields, title weighted 3x).
double Bm25(double idf, int64_t title_tf, int64_t text_tf, double title_length, double text_length,
            double average_title, double average_text);

// Splits `text` into snippet parts around the terms (ASCII letters compared without case):
// a window of about `width` characters that starts shortly before the first term found.
std::vector<SnippetPart> MakeSnippet(std::u16string_view text,
                                     const std::vector<std::u16string>& terms, size_t width);

class SearchService {
 public:
  // `system_path` holds dictionary/. Fails with a clear error when the data folder has no
  // index yet.
  SearchService(const std::filesystem::path& data_dir, const std::filesystem::path& system_path);
  ~SearchService();

  SearchAnswer Search(const SearchRequest& request);

 private:
  std::filesystem::path data_dir_;
  std::filesystem::path system_path_;
  std::shared_ptr<ApplicationStore> application_;
  std::mutex db_mutex_;
  std::unique_ptr<HostStore> store_;
  // Page count and average field lengths for ranking, read again only when another connection
  // (a crawl) has committed since (guarded by db_mutex_).
  struct CorpusStatistics {
    int64_t data_version = -1;
    double pages = 0, average_title = 0, average_text = 0;
  };
  const CorpusStatistics& Statistics();
  CorpusStatistics statistics_;
};

}  // namespace trovano::host

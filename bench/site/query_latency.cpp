// Query latency of the road of one query up to the page list, without ranking and snippets:
// WordSegmentationWeb cuts the query (dictionaries cached in one application store, as a server
// keeps them), each word is looked up in the host's word table (trovano.db: word identifier and
// highest index block), and SearchEngine.Search reads the word index. Every query is run once
// to warm up and once timed.
//
// Usage: bench_site_query DATA_DIR SYSTEM_PATH QUERIES_FILE [MODE]
// QUERIES_FILE holds one query a line (UTF-8). Prints JSON: {"latency_ms": [...], "pages": [...]}
// with the time and the number of pages found for each query, in order.
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/application_store.h"
#include "search/search_engine.h"
#include "segmentation/word_segmentation_web.h"
#include "shared/text.h"

namespace {

using trovano::FromUtf8;
using trovano::ToUtf8;

// The word table of a data folder, read through one prepared statement.
class WordTable {
 public:
  explicit WordTable(const std::string& database) {
    if (sqlite3_open_v2(database.c_str(), &db_, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK ||
        sqlite3_prepare_v2(db_, "SELECT word_id, highest_block FROM words WHERE word = ?", -1,
                           &find_, nullptr) != SQLITE_OK) {
      throw std::runtime_error("cannot read the word table of " + database);
    }
  }
  ~WordTable() {
    sqlite3_finalize(find_);
    sqlite3_close(db_);
  }
  WordTable(const WordTable&) = delete;
  WordTable& operator=(const WordTable&) = delete;

  // "WordID,HighestBlock" of an indexed word, or empty for a word never indexed.
  std::u16string WordListItem(std::u16string_view word) {
    std::string utf8 = ToUtf8(word);
    sqlite3_reset(find_);
    sqlite3_bind_text(find_, 1, utf8.data(), static_cast<int>(utf8.size()), SQLITE_STATIC);
    std::u16string item;
    if (sqlite3_step(find_) == SQLITE_ROW && sqlite3_column_int64(find_, 1) >= 0) {
      item = FromUtf8(std::to_string(sqlite3_column_int64(find_, 0)) + "," +
                      std::to_string(sqlite3_column_int64(find_, 1)));
    }
    return item;
  }

 private:
  sqlite3* db_ = nullptr;
  sqlite3_stmt* find_ = nullptr;
};

struct QueryRun {
  std::shared_ptr<trovano::ApplicationStore> application =
      std::make_shared<trovano::ApplicationStore>();
  std::u16string system_path, index_path;
  int32_t mode = 0;

  // The page list of one query, exactly as a search page computes it.
  std::u16string PageList(const std::string& query, WordTable& words) {
    trovano::WordSegmentationWeb segmenter;
    trovano::ScriptingContext context(application);
    segmenter.OnStartPage(context);
    segmenter.Config(system_path);
    std::u16string segmented = segmenter.Segment(FromUtf8(query));
    segmenter.OnEndPage();
    std::u16string word_list;
    for (std::u16string_view word : trovano::SplitView(segmented, u' ')) {
      if (word.empty()) continue;
      std::u16string item = words.WordListItem(word);
      if (item.empty()) continue;
      if (!word_list.empty()) word_list += u' ';
      word_list += item;
    }
    if (word_list.empty()) return {};
    trovano::SearchEngine engine;
    engine.Config(index_path);
    return engine.Search(word_list, mode);
  }
};

size_t CountPages(std::u16string_view page_list) {
  size_t count = 0;
  for (char16_t c : page_list) count += c == u',';
  return count;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: bench_site_query DATA_DIR SYSTEM_PATH QUERIES_FILE [MODE]\n");
    return 2;
  }
  try {
    const std::string data = argv[1];
    QueryRun run;
    run.system_path = FromUtf8(argv[2]);
    run.index_path = FromUtf8(data + "/index");
    run.mode = argc > 4 ? std::stoi(argv[4]) : 0;
    WordTable words(data + "/trovano.db");
    std::vector<std::string> queries;
    std::ifstream in(argv[3]);
    for (std::string line; std::getline(in, line);) {
      if (!line.empty()) queries.push_back(line);
    }
    for (const std::string& query : queries) run.PageList(query, words);
    std::string latency = "[", pages = "[";
    for (const std::string& query : queries) {
      auto start = std::chrono::steady_clock::now();
      std::u16string page_list = run.PageList(query, words);
      double ms =
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
              .count();
      if (latency.size() > 1) latency += ',';
      latency += std::to_string(ms);
      if (pages.size() > 1) pages += ',';
      pages += std::to_string(CountPages(page_list));
    }
    std::printf("{\"latency_ms\": %s], \"pages\": %s]}\n", latency.c_str(), pages.c_str());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_site_query: %s\n", e.what());
    return 1;
  }
  return 0;
}

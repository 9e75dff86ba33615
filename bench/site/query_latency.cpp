// Query latency of the road of one query up to the page list, without ranking and snippets:
// WordSegmentationWeb cuts the query (dictionaries cached in one application store, as a server
// keeps them), each word is looked up in the host's word table (TermTable::FindWord: word
// identifier and highest index block), and SearchEngine.Search reads the word index. Every
// query is run once to warm up and once timed.
//
// Usage: bench_site_query DATA_DIR SYSTEM_PATH QUERIES_FILE [MODE]
// QUERIES_FILE holds one query a line (UTF-8). Prints JSON: {"latency_ms": [...], "pages": [...]}
// with the time and the number of pages found for each query, in order.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/store/host_store.h"
#include "platform/application_store.h"
#include "search/search_engine.h"
#include "segmentation/word_segmentation_web.h"
#include "shared/text.h"

namespace {

namespace host = trovano::host;
using trovano::FromUtf8;
using trovano::ToUtf8;

struct QueryRun {
  std::shared_ptr<trovano::ApplicationStore> application =
      std::make_shared<trovano::ApplicationStore>();
  std::u16string system_path, index_path;
  int32_t mode = 0;

  // The page list of one query, exactly as a search page computes it: every known word of the
  // query with the highest block of any of them, so each pass reads the same block for all.
  std::u16string PageList(const std::string& query, host::TermTable& words) {
    trovano::WordSegmentationWeb segmenter;
    trovano::ScriptingContext context(application);
    segmenter.OnStartPage(context);
    segmenter.Config(system_path);
    std::u16string segmented = segmenter.Segment(FromUtf8(query));
    segmenter.OnEndPage();
    std::vector<int64_t> word_ids;
    int64_t top = 0;
    for (std::u16string_view word : trovano::SplitView(segmented, u' ')) {
      if (word.empty()) continue;
      int64_t highest = -1;
      std::optional<int64_t> id = words.FindWord(ToUtf8(word), &highest);
      if (!id || highest < 0) continue;
      word_ids.push_back(*id);
      top = std::max(top, highest);
    }
    if (word_ids.empty()) return {};
    std::u16string word_list;
    for (int64_t id : word_ids) {
      if (!word_list.empty()) word_list += u' ';
      word_list += trovano::IntegerText(id) + u"," + trovano::IntegerText(top);
    }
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
    host::HostStore store(data + "/trovano.db", /*read_only=*/true);
    host::TermTable& words = store.terms();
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

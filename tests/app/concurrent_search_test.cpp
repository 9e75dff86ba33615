// One searcher answering from several threads at once: readers share the corpus statistics and
// the caches, each with a connection and page-text reader of its own. Every answer must be the
// one a single thread gets, whatever the request, while the caches fill and after a crawl
// changes the tables under the readers.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/query/search_service.h"
#include "host_test_support.h"

namespace trovano::host {
namespace {

namespace fs = std::filesystem;
using testing::AnswerText;
using testing::TempDir;

constexpr int kThreads = 4;

SearchRequest Typing(std::string query) {
  SearchRequest request(std::move(query));
  request.typing = true;
  return request;
}

SearchRequest InLanguage(std::string query, std::string language, std::string visitor) {
  SearchRequest request(std::move(query));
  request.language = std::move(language);
  request.visitor_language = std::move(visitor);
  return request;
}

// Every road of a query: all words, any word, neighbouring pairs, later pages, Han words held
// as characters, optional words, a word being typed, a misspelt word, unknown words, nothing to
// search for, a query too long, a language filter and the visitor's language.
std::vector<SearchRequest> Requests() {
  std::vector<SearchRequest> requests = {
      {"the lighthouse keepers"},
      {"熊猫"},
      {"龙井 lighthouse 公园", 1},
      {"社区 新闻", 0, 2, 3},
      {"morning light", 2},
      {"晨光"},
      {"大熊猫 双胞胎"},
      {"how to bake bread"},
      {"the", 0, 3, 5},
      {"lighthuose"},
      {"qqqzzz 熊猫"},
      {"?!"},
      {std::string(300, 'a')},
      {"morning light bronze", 0, 1, 100},
      Typing("lighth"),
      Typing("morning lig"),
      InLanguage("the", "zh-CN", ""),
      InLanguage("新闻", "", "zh-TW"),
      InLanguage("light", "en", "en"),
  };
  return requests;
}

std::vector<std::string> AnswersOf(SearchService& service,
                                   const std::vector<SearchRequest>& requests) {
  std::vector<std::string> answers;
  for (const SearchRequest& request : requests)
    answers.push_back(AnswerText(service.Search(request)));
  return answers;
}

// Each thread answers the requests `rounds` times, starting at a place of its own so that the
// threads ask different requests at once; gives each thread's answers in request order.
std::vector<std::vector<std::string>> AnswersOfThreads(SearchService& service,
                                                       const std::vector<SearchRequest>& requests,
                                                       int rounds) {
  std::vector<std::vector<std::string>> got(kThreads, std::vector<std::string>(requests.size()));
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < rounds; ++round) {
        for (size_t k = 0; k < requests.size(); ++k) {
          const size_t i = (k + static_cast<size_t>(t) * 5) % requests.size();
          got[t][i] = AnswerText(service.Search(requests[i]));
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  return got;
}

void Rewrite(const fs::path& file, const std::string& from, const std::string& to) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  std::string content = text.str();
  const size_t at = content.find(from);
  ASSERT_NE(at, std::string::npos) << from;
  content.replace(at, from.size(), to);
  std::ofstream(file, std::ios::binary | std::ios::trunc) << content;
}

class ConcurrentSearchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::CopySampleSite(dir_.path() / "site");
    site_ = ServeStaticSite(dir_.path() / "site");
    RunCrawl(Options(), nullptr);
  }
  CrawlOptions Options() { return testing::TestOptions(site_->base_url() + "/index.html", data()); }
  fs::path data() { return dir_.path() / "data"; }

  TempDir dir_{"concurrent-search"};
  std::unique_ptr<BackgroundServer> site_;
};

// Threads start on a new searcher, so they fill the term, group and summary caches at once; a
// group ranked alone highest reach first (early_stop_pages 1) has its summary filled by whichever
// thread comes first.
TEST_F(ConcurrentSearchTest, ThreadsGetTheAnswersOfOneThread) {
  const std::vector<SearchRequest> requests = Requests();
  for (size_t early_stop_pages : {SearchRoads{}.early_stop_pages, size_t{1}}) {
    SearchRoads roads;
    roads.early_stop_pages = early_stop_pages;
    SetSearchRoadsForTesting(roads);
    std::vector<std::string> expected;
    {
      SearchService alone(data(), TROVANO_TEST_SYSTEM_PATH, /*answer_cache_entries=*/0);
      expected = AnswersOf(alone, requests);
    }
    SearchService shared(data(), TROVANO_TEST_SYSTEM_PATH, /*answer_cache_entries=*/0);
    for (const std::vector<std::string>& one : AnswersOfThreads(shared, requests, 3)) {
      for (size_t i = 0; i < requests.size(); ++i) {
        EXPECT_EQ(one[i], expected[i]) << requests[i].query;
      }
    }
  }
  SetSearchRoadsForTesting({});
}

// A crawl commits while threads search: afterwards every reader (each thread had one) answers
// from the new tables and the new page texts, as a searcher opened after the crawl does, and so
// does the answer cache.
TEST_F(ConcurrentSearchTest, ACrawlReachesEveryReader) {
  std::vector<SearchRequest> requests = Requests();
  requests.emplace_back("zeppelin");
  requests.emplace_back("sourdough starter");
  SearchService shared(data(), TROVANO_TEST_SYSTEM_PATH, /*answer_cache_entries=*/16);
  AnswersOfThreads(shared, requests, 1);  // every reader and the caches hold the old tables

  Rewrite(dir_.path() / "site/en/bakery.html", "original sourdough starter",
          "original zeppelin starter");
  std::atomic<bool> crawling{true};
  std::thread crawl([&] {
    RunCrawl(Options(), nullptr);
    crawling = false;
  });
  std::vector<std::thread> searching;
  for (int t = 0; t < kThreads; ++t) {
    searching.emplace_back([&] {
      while (crawling) shared.Search({"zeppelin"});
    });
  }
  crawl.join();
  for (std::thread& thread : searching) thread.join();

  SearchService fresh(data(), TROVANO_TEST_SYSTEM_PATH, /*answer_cache_entries=*/0);
  const std::vector<std::string> expected = AnswersOf(fresh, requests);
  EXPECT_NE(expected[requests.size() - 2].find("bakery.html"), std::string::npos);
  for (const std::vector<std::string>& one : AnswersOfThreads(shared, requests, 2)) {
    for (size_t i = 0; i < requests.size(); ++i) {
      EXPECT_EQ(one[i], expected[i]) << requests[i].query;
    }
  }
}

}  // namespace
}  // namespace trovano::host

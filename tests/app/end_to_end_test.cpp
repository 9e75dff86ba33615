// Crawls the bundled sample site from a local server through the real HTTP path and checks
// the tables, the index files and the answers to known queries.
#include <gtest/gtest.h>
#include <httplib.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>
#include <vector>

#include "app/query/search_service.h"
#include "app/serve/web_server.h"
#include "app/store/host_store.h"
#include "host_test_support.h"
#include "indexstore/index_web_manage.h"
#include "shared/error.h"
#include "shared/text.h"

namespace trovano::host {
namespace {

using testing::TempDir;

class SampleSiteTest : public ::testing::Test {
 protected:
  // Runs `trovano search ARGUMENTS` (shell words) over the crawled folder: its exit status and
  // what it printed, errors included.
  static std::pair<int, std::string> SearchCommand(const std::string& arguments) {
    const std::string command = std::string("'") + TROVANO_PROGRAM + "' search " + arguments +
                                " --data '" + data().string() + "' --system '" +
                                TROVANO_TEST_SYSTEM_PATH + "' 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return {-1, "popen failed"};
    std::string output;
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
    return {pclose(pipe), output};
  }
  static void SetUpTestSuite() {
    dir_ = new TempDir("e2e");
    site_ = ServeStaticSite(TROVANO_SAMPLE_SITE).release();
    base_ = site_->base_url();
    stats_ = RunCrawl(testing::TestOptions(base_ + "/", data()), nullptr);
  }
  static void TearDownTestSuite() {
    delete site_;
    delete dir_;
  }
  static std::filesystem::path data() { return dir_->path() / "data"; }
  static std::string Url(const std::string& path) { return base_ + path; }

  static TempDir* dir_;
  static BackgroundServer* site_;
  static std::string base_;
  static CrawlStats stats_;
};

TempDir* SampleSiteTest::dir_ = nullptr;
BackgroundServer* SampleSiteTest::site_ = nullptr;
std::string SampleSiteTest::base_;
CrawlStats SampleSiteTest::stats_;

TEST_F(SampleSiteTest, IndexesEveryHtmlPageAndDocumentAndSkipsTheRest) {
  HostStore store(DatabasePath(data()).string());
  EXPECT_EQ(testing::IndexedPageCount(store.path()), testing::kSampleSitePages);
  EXPECT_EQ(stats_.indexed, testing::kSampleSitePages);
  EXPECT_TRUE(store.pages().PageByUrl(Url("/local/park.html")));
  // Crawled from "/", the home page is one page: /index.html is another name of it.
  EXPECT_EQ(store.pages().PageByUrl(Url("/"))->status, PageStatus::kIndexed);
  EXPECT_NE(store.pages().PageByUrl(Url("/index.html"))->status, PageStatus::kIndexed);
  EXPECT_EQ(testing::SearchUrls(data(), "晨光社区网 首页")[0], Url("/"));
  EXPECT_TRUE(store.pages().PageByUrl(Url("/docs/manual.pdf")));
  // robots.txt, the 404, the redirect and images never become pages.
  for (const char* path : {"/private/notes.html", "/missing.html", "/old-news.html",
                           "/images/logo.png", "/style.css"}) {
    EXPECT_FALSE(store.pages().PageByUrl(Url(path))) << path;
  }
  Database outcome_tables(store.path());
  Statement outcome(outcome_tables, "SELECT outcome FROM frontier WHERE url = ?");
  outcome.Bind(1, Url("/private/notes.html"));
  ASSERT_TRUE(outcome.Step());
  EXPECT_EQ(outcome.Text(0),
            "skipped: robots.txt disallows /private/notes.html for TrovanoBot/0.1");
}

TEST_F(SampleSiteTest, DecodesGbkBig5AndUtf8Titles) {
  HostStore store(DatabasePath(data()).string());
  PageTable& pages = store.pages();
  EXPECT_EQ(pages.PageByUrl(Url("/local/park.html"))->title,
            "湿地公园完成改造重新开放 - 晨光社区网");
  EXPECT_EQ(pages.PageByUrl(Url("/tw/temple.html"))->title, "廟會活動展現傳統文化 - 晨光社區網");
  EXPECT_EQ(pages.PageByUrl(Url("/news/tea.html"))->description, "今年春茶品质好，龙井价格上涨");
}

TEST_F(SampleSiteTest, TablesAndFilesAgree) {
  EXPECT_EQ(testing::IndexMismatch(data()), "");
  HostStore store(DatabasePath(data()).string());
  // 63 pages in blocks of 16: blocks 1 to 4 in both families, hash records for every page.
  for (const char* name : {"1.cws", "1.cwd", "4.iws", "4.iwd"}) {
    EXPECT_TRUE(std::filesystem::exists(PublishedBlocksPath(data()) / name)) << name;
  }
  for (const char* name : {"cache_1.cps", "cache_4.cpd", "hash_0.hts", "hash_1.htd"}) {
    EXPECT_TRUE(std::filesystem::exists(IndexPath(data()) / name)) << name;
  }
  EXPECT_FALSE(std::filesystem::exists(PublishedBlocksPath(data()) / "5.iws"));
  IndexWebManage web;
  web.Config(U16(IndexPath(data()).string()));
  // Every page has its record, and so has /index.html, another name of the home page "/".
  EXPECT_EQ(web.HashRecordTotal(1), testing::kSampleSitePages + 1);
  int64_t highest = -1;
  ASSERT_TRUE(store.terms().FindWord("龙井", &highest));
  EXPECT_GE(highest, store.pages().PageByUrl(Url("/news/tea.html"))->block);
  // The stored text is what a reader sees of the page, snippets come from it: the article and
  // the footer, no markup.
  auto tea = store.pages().PageByUrl(Url("/news/tea.html"));
  std::u16string text =
      web.DataCacheBlockRead(static_cast<int32_t>(tea->page_id), static_cast<int32_t>(tea->block));
  EXPECT_NE(text.find(u"西湖龙井"), std::u16string::npos);
  EXPECT_NE(text.find(u"版权所有"), std::u16string::npos);
  EXPECT_EQ(text.find(u'<'), std::u16string::npos);
}

TEST_F(SampleSiteTest, KnownQueriesFindTheirPagesFirst) {
  struct Case {
    const char* query;
    const char* first;
  } cases[] = {
      {"龙井", "/news/tea.html"},             // simplified, UTF-8
      {"湿地公园", "/local/park.html"},       // GBK page
      {"臺灣高鐵", "/tw/hsr.html"},           // traditional query, traditional page
      {"台湾高铁", "/tw/hsr.html"},           // simplified query, traditional page
      {"廟會", "/tw/temple.html"},            // Big5 page
      {"lighthouse", "/en/lighthouse.html"},  // English
      {"Sourdough", "/en/bakery.html"},       // capitals
      {"大熊猫 双胞胎", "/news/panda.html"},  // all words
  };
  for (const Case& c : cases) {
    auto urls = testing::SearchUrls(data(), c.query);
    ASSERT_FALSE(urls.empty()) << c.query;
    EXPECT_EQ(urls[0], Url(c.first)) << c.query;
  }
  EXPECT_TRUE(testing::SearchUrls(data(), "紫罗兰").empty());  // only on the robots-forbidden page
}

// Each PDF document is found first by a word that only it holds, under its own title.
TEST_F(SampleSiteTest, PdfDocumentsAreFoundByTheirOwnWords) {
  struct Case {
    const char* query;
    const char* first;
    const char* title;
  } cases[] = {
      {"thermostat", "/docs/manual.pdf", "Service Centre Handbook"},
      {"endowment", "/docs/annual-report.pdf", "Annual Report 2024"},
      {"箭竹", "/docs/panda-report.pdf", "大熊猫野外生态调查报告"},
  };
  HostStore store(DatabasePath(data()).string());
  for (const Case& c : cases) {
    auto urls = testing::SearchUrls(data(), c.query);
    ASSERT_FALSE(urls.empty()) << c.query;
    EXPECT_EQ(urls[0], Url(c.first)) << c.query;
    std::optional<PageRow> row = store.pages().PageByUrl(Url(c.first));
    ASSERT_TRUE(row) << c.first;
    EXPECT_EQ(row->title, c.title);
  }
}

// Pages keep the language their <html> element declares, whatever their charset.
TEST_F(SampleSiteTest, PagesKeepTheirDeclaredLanguage) {
  HostStore store(DatabasePath(data()).string());
  for (auto [path, language] : {std::pair{"/news/tea.html", "zh-CN"},
                                {"/local/park.html", "zh-CN"},
                                {"/tw/temple.html", "zh-TW"},
                                {"/en/lighthouse.html", "en"},
                                {"/docs/manual.pdf", ""}}) {
    std::optional<PageRow> row = store.pages().PageByUrl(Url(path));
    ASSERT_TRUE(row) << path;
    EXPECT_EQ(row->language, language) << path;
  }
}

// A page's terms are counted per field: the title word, the words of the article (main text
// and whole visible text), and the footer's words in the visible text only.
TEST_F(SampleSiteTest, TermsAreCountedPerField) {
  HostStore store(DatabasePath(data()).string());
  int64_t tea = store.pages().PageByUrl(Url("/news/tea.html"))->page_id;
  auto counts = [&](const std::string& word) {
    int64_t highest = -1;
    std::optional<int64_t> id = store.terms().FindWord(word, &highest);
    if (!id) return FieldCounts();
    for (const TermEntry& entry : store.terms().TermPages(*id, highest)) {
      if (entry.key == tea) return entry.counts;
    }
    return FieldCounts();
  };
  FieldCounts longjing = counts("龙井");
  EXPECT_GT(longjing.Get(Field::kTitle), 0);
  EXPECT_GT(longjing.Get(Field::kMain), 0);
  EXPECT_GE(longjing.Get(Field::kBody), longjing.Get(Field::kMain));
  FieldCounts copyright = counts("版权");
  EXPECT_EQ(copyright.Get(Field::kMain), 0);
  EXPECT_GT(copyright.Get(Field::kBody), 0);
  EXPECT_GT(counts("井").Get(Field::kTitle), 0);  // single characters are terms too
}

TEST_F(SampleSiteTest, AllWordsAndAnyWordModes) {
  SearchService service(data(), TROVANO_TEST_SYSTEM_PATH);
  // No page holds both words: the all-words mode says so and gives the pages holding some.
  SearchAnswer all = service.Search({"龙井 lighthouse", 0, 1, 100});
  EXPECT_TRUE(all.some_words_only);
  EXPECT_FALSE(all.message.empty());
  EXPECT_FALSE(service.Search({"龙井 茶农", 0, 1, 100}).some_words_only);
  auto any = testing::SearchUrls(data(), "龙井 lighthouse", 1);
  EXPECT_NE(std::find(any.begin(), any.end(), Url("/news/tea.html")), any.end());
  EXPECT_NE(std::find(any.begin(), any.end(), Url("/en/lighthouse.html")), any.end());
}

TEST_F(SampleSiteTest, QueriesWithoutSearchableWordsAnswerWithAMessage) {
  SearchService service(data(), TROVANO_TEST_SYSTEM_PATH);
  for (const std::string& query : {std::string("，。！？"), std::string("a b c"), std::string(""),
                                   std::string(10000, 'x'), std::string("zzzzqqq")}) {
    SearchAnswer answer = service.Search({query, 0, 1, 10});
    EXPECT_EQ(answer.total, 0) << query.substr(0, 20);
    EXPECT_FALSE(answer.message.empty()) << query.substr(0, 20);
  }
  SearchAnswer unknown = service.Search({"龙井 zzzzqqq", 0, 1, 10});
  EXPECT_EQ(unknown.unknown_words, std::vector<std::string>{"zzzzqqq"});
  EXPECT_GE(unknown.total, 1);
  SearchAnswer long_query = service.Search({std::string(9000, 'a') + "龙井", 0, 1, 10});
  EXPECT_TRUE(long_query.query_cut);
}

TEST_F(SampleSiteTest, SnippetHighlightsTheQueryWords) {
  SearchService service(data(), TROVANO_TEST_SYSTEM_PATH);
  SearchAnswer answer = service.Search({"龙井", 0, 1, 10});
  ASSERT_FALSE(answer.hits.empty());
  bool highlighted = false;
  for (const SnippetPart& part : answer.hits[0].snippet) {
    if (part.highlighted) highlighted = part.text == "龙井";
  }
  EXPECT_TRUE(highlighted);
}

TEST_F(SampleSiteTest, ServesThePageAndTheJsonApi) {
  SearchService service(data(), TROVANO_TEST_SYSTEM_PATH);
  HttpServer running({}, SearchHandler(service));
  httplib::Client client("127.0.0.1", running.port());
  client.set_read_timeout(60, 0);  // the first query loads the dictionaries (slow under ASan)
  auto api = client.Get("/api/search?q=%E9%BE%99%E4%BA%95&mode=0&page=1");  // 龙井
  ASSERT_TRUE(api);
  EXPECT_EQ(api->status, 200);
  auto json = nlohmann::json::parse(api->body);
  ASSERT_GE(json["total"].get<int>(), 1);
  EXPECT_EQ(json["results"][0]["url"], Url("/news/tea.html"));
  EXPECT_NE(json["results"][0]["snippet_html"].get<std::string>().find("<mark>龙井</mark>"),
            std::string::npos);
  EXPECT_GE(json["match_seconds"].get<double>(), 0.0);
  EXPECT_LE(json["match_seconds"].get<double>(), json["seconds"].get<double>());
  // Up to 500 results on one page; a larger limit counts as 500.
  auto many = nlohmann::json::parse(
      client.Get("/api/search?q=%E7%A4%BE%E5%8C%BA%20news%20tea%20town&mode=1&limit=500")->body);
  EXPECT_GT(many["total"].get<int>(), 10);
  EXPECT_EQ(many["results"].size(), many["total"].get<size_t>());
  EXPECT_EQ(many["pages"], 1);
  auto over = nlohmann::json::parse(
      client.Get("/api/search?q=%E7%A4%BE%E5%8C%BA%20news%20tea%20town&mode=1&limit=501")->body);
  EXPECT_EQ(over["results"].size(), many["results"].size());
  auto page = client.Get("/?q=lighthouse&mode=1");
  ASSERT_TRUE(page);
  EXPECT_NE(page->body.find(Url("/en/lighthouse.html")), std::string::npos);
  auto bad = client.Get("/api/search?q=&mode=abc&page=-5");
  ASSERT_TRUE(bad);
  EXPECT_EQ(bad->status, 200);
  EXPECT_EQ(nlohmann::json::parse(bad->body)["total"], 0);
}

// Characters the page cache's code page lacks (©, an emoji, a Han character past the basic
// plane) and one it has (the em dash) reach the API, the search page and the command line as
// the page has them, in the title and the snippet.
TEST_F(SampleSiteTest, TitlesAndSnippetsShowEveryCharacterAsThePageHasIt) {
  const std::string title = "集邮展览开幕 — 𠮷祥生肖邮票 🐉 © 晨光社区网";
  const std::vector<std::string> in_text = {"—", "𠮷祥", "🐉", "©"};
  SearchService service(data(), TROVANO_TEST_SYSTEM_PATH);
  HttpServer running({}, SearchHandler(service));
  httplib::Client client("127.0.0.1", running.port());
  client.set_read_timeout(60, 0);
  auto api = client.Get("/api/search?q=%E9%82%AE%E7%A5%A8%E5%B1%95%E8%A7%88");  // 邮票展览
  ASSERT_TRUE(api);
  auto first = nlohmann::json::parse(api->body)["results"][0];
  EXPECT_EQ(first["url"], Url("/news/stamps.html"));
  EXPECT_EQ(first["title"], title);
  const std::string snippet = first["snippet"];
  for (const std::string& shown : in_text) {
    EXPECT_NE(snippet.find(shown), std::string::npos) << shown << " in " << snippet;
  }
  EXPECT_EQ(snippet.find('?'), std::string::npos) << snippet;

  auto page = client.Get("/?q=%E9%82%AE%E7%A5%A8%E5%B1%95%E8%A7%88");
  ASSERT_TRUE(page);
  EXPECT_NE(page->body.find(title), std::string::npos);
  for (const std::string& shown : in_text) EXPECT_NE(page->body.find(shown), std::string::npos);

  const auto [status, output] = SearchCommand("邮票展览");
  ASSERT_EQ(status, 0) << output;
  EXPECT_NE(output.find(title), std::string::npos) << output;
  for (const std::string& shown : in_text) EXPECT_NE(output.find(shown), std::string::npos);
}

// `trovano search --lang` keeps one language's pages and `--typing` finds the word a cut-off
// last word begins, as the API's lang and typing do; a --lang that is no language tag is an
// error. The empty search page offers example queries drawn from the titles.
TEST_F(SampleSiteTest, SearchCommandLanguageAndTypingAndTheEmptyPagesExamples) {
  struct Case {
    std::string arguments;
    std::string found;  // "" nothing
  } cases[] = {
      {"龙井 --lang zh-CN", "/news/tea.html"},    {"龙井 --lang en", ""},
      {"sourdou --typing", "/en/bakery.html"},    {"sourdou", ""},
      {"廟會 --lang zh-Hant", "/tw/temple.html"},
  };
  for (const Case& c : cases) {
    const auto [status, output] = SearchCommand(c.arguments + " --json");
    ASSERT_EQ(status, 0) << c.arguments << output;
    auto results = nlohmann::json::parse(output)["results"];
    if (c.found.empty()) {
      EXPECT_TRUE(results.empty()) << c.arguments;
    } else {
      ASSERT_FALSE(results.empty()) << c.arguments;
      EXPECT_EQ(results[0]["url"], Url(c.found)) << c.arguments;
    }
  }
  const auto [status, output] = SearchCommand("龙井 --lang 'not a tag'");
  EXPECT_NE(status, 0);
  EXPECT_NE(output.find("--lang not a tag is not a language tag"), std::string::npos) << output;

  SearchService service(data(), TROVANO_TEST_SYSTEM_PATH);
  HttpServer running({}, SearchHandler(service));
  httplib::Client client("127.0.0.1", running.port());
  client.set_read_timeout(60, 0);
  auto page = client.Get("/");
  ASSERT_TRUE(page);
  const size_t examples = page->body.find("id=\"examples\"");
  ASSERT_NE(examples, std::string::npos) << page->body;
  // Each example is a query that finds several pages.
  const size_t link = page->body.find("<a href=\"/?q=", examples);
  ASSERT_NE(link, std::string::npos);
  const size_t start = page->body.find('>', link) + 1;
  const std::string example = page->body.substr(start, page->body.find('<', start) - start);
  EXPECT_GE(service.Search({example}).total, 2) << example;
}

// `trovano search --limit N --page P` numbers its results from (P - 1) * N + 1.
TEST_F(SampleSiteTest, TheCommandLineNumbersResultsAcrossPages) {
  SearchService service(data(), TROVANO_TEST_SYSTEM_PATH);
  const size_t on_page_two = service.Search({"公园", 0, 2, 3}).hits.size();
  ASSERT_GE(on_page_two, 2u) << "the sample site needs at least five pages about 公园";
  const std::string command = std::string("'") + TROVANO_PROGRAM +
                              "' search 公园 --limit 3 --page 2" + " --data '" + data().string() +
                              "' --system '" + TROVANO_TEST_SYSTEM_PATH + "'";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char buffer[4096];
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
  ASSERT_EQ(pclose(pipe), 0) << output;
  std::vector<int> numbers;
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    size_t dot = line.find(". ");
    if (dot != std::string::npos && dot > 0 && line.find_first_not_of("0123456789") == dot) {
      numbers.push_back(std::stoi(line.substr(0, dot)));
    }
  }
  std::vector<int> expected;
  for (size_t i = 0; i < on_page_two; ++i) expected.push_back(4 + static_cast<int>(i));
  EXPECT_EQ(numbers, expected) << output;
}

// Fetching ahead (no delay between requests) must record exactly what fetching each page on
// demand records: the same frontier outcomes in the same order, the same page rows, and index
// files equal byte for byte.
TEST_F(SampleSiteTest, FetchingAheadRecordsWhatFetchingOnDemandRecords) {
  testing::TempDir on_demand("on-demand");
  CrawlOptions options = testing::TestOptions(base_ + "/", on_demand.path());
  options.delay_seconds = 0.0001;  // any pause between requests turns fetching ahead off
  RunCrawl(options, nullptr);

  auto rows = [](const std::filesystem::path& data_dir, const std::string& sql) {
    HostStore store(DatabasePath(data_dir).string());
    Database s_tables(store.path());
    Statement s(s_tables, sql.c_str());
    std::vector<std::string> out;
    while (s.Step()) {
      std::string row;
      for (int column = 0; column < s.ColumnCount(); ++column) row += s.Text(column) + "|";
      out.push_back(row);
    }
    return out;
  };
  for (const char* sql :
       {"SELECT url, depth, done, outcome FROM frontier ORDER BY seq",
        "SELECT page_id, url, title, description, block, fingerprint, status FROM pages "
        "ORDER BY page_id",
        "SELECT block, word_id, hex(pages) FROM term_pages ORDER BY 1, 2"}) {
    EXPECT_EQ(rows(data(), sql), rows(on_demand.path(), sql)) << sql;
  }
  auto bytes = [](const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  size_t compared = 0;
  for (auto folder : {&IndexPath, &PublishedBlocksPath}) {
    for (const auto& entry : std::filesystem::directory_iterator(folder(data()))) {
      if (!entry.is_regular_file()) continue;
      const auto twin = folder(on_demand.path()) / entry.path().filename();
      EXPECT_EQ(bytes(entry.path()), bytes(twin)) << entry.path().filename();
      ++compared;
    }
  }
  EXPECT_GT(compared, 10u);
}

// The typed words stand next to each other in a page's text when only blanks or symbols lie
// between them ("View - Data source", a menu path), not clause punctuation: of three pages with
// the same words, the one holding both typed pairs so comes first, and a full stop between two
// words joins them no more than a page holding them apart. Only the best pages are read for
// pairs, so a page below them that holds the pairs stays in its place on every page of results.
TEST(PhraseTest, WordsJoinedBySymbolsStandNextToEachOther) {
  TempDir dir("phrase");
  const std::filesystem::path root = dir.path() / "site";
  std::filesystem::create_directories(root);
  auto page = [&](const std::string& name, const std::string& text) {
    std::ofstream(root / name) << "<html><head><title>Data</title></head><body><p>" << text
                               << "</p></body></html>";
  };
  std::string links =
      "<a href=\"stop.html\">c</a> <a href=\"apart.html\">b</a> <a href=\"menu.html\">a</a>";
  page("stop.html", "Choose View. Data source to open the list.");
  page("apart.html", "Choose View to open the Data source list.");
  page("menu.html", "Choose View - Data source to open the list.");
  // Many more pages with the words apart, and a long one holding them next to each other, which
  // its length ranks below the pages whose texts the phrase step reads.
  for (int i = 0; i < 45; ++i) {
    const std::string name = "other" + std::to_string(i) + ".html";
    page(name, "Source " + std::to_string(i) + " gives data for this view of the list and more.");
    links += " <a href=\"" + name + "\">" + std::to_string(i) + "</a>";
  }
  std::string long_text = "See View - Data source.";
  for (int i = 0; i < 3; ++i) long_text += " Filler words make this page long.";
  page("long.html", long_text);
  page("index.html", links + " <a href=\"long.html\">long</a>");
  auto site = ServeStaticSite(root);
  RunCrawl(testing::TestOptions(site->base_url() + "/index.html", dir.path() / "data"), nullptr);
  SearchService service(dir.path() / "data", TROVANO_TEST_SYSTEM_PATH);
  SearchAnswer answer = service.Search({"View Data source"});
  ASSERT_EQ(answer.total, 49);
  EXPECT_EQ(answer.hits[0].url, site->base_url() + "/menu.html");
  EXPECT_GT(answer.hits[0].score, answer.hits[1].score);
  auto score_of = [&](const std::string& path) {
    for (const SearchHit& hit : service.Search({"View Data source", 0, 1, 500}).hits) {
      if (hit.url == site->base_url() + path) return hit.score;
    }
    return -1.0;
  };
  EXPECT_EQ(score_of("/stop.html"), score_of("/apart.html"));
  // Every page of results is a slice of the one order, however many pages are asked at once.
  std::vector<std::string> whole, sliced;
  for (const SearchHit& hit : service.Search({"View Data source", 0, 1, 500}).hits) {
    whole.push_back(hit.url);
  }
  for (int64_t page_number = 1; page_number <= 5; ++page_number) {
    for (const SearchHit& hit : service.Search({"View Data source", 0, page_number, 10}).hits) {
      sliced.push_back(hit.url);
    }
  }
  EXPECT_EQ(sliced, whole);
}

// A small UTF-8 site for ranking tests: pages of a title and one paragraph, and a list page
// (index.html, titled "Contents") that Crawl writes, linking every page in the order written,
// before it serves the site and crawls it into data().
class SmallSite {
 public:
  explicit SmallSite(const std::string& name) : dir_(name), root_(dir_.path() / "site") {
    std::filesystem::create_directories(root_);
  }
  // `menu`: the links a template shows above the page's own text.
  void Page(const std::string& name, const std::string& title, const std::string& text,
            const std::string& menu = "") {
    std::ofstream(root_ / name) << "<html><head><meta charset=\"utf-8\"><title>" << title
                                << "</title></head><body><div class=\"menu\">" << menu
                                << "</div><p>" << text << "</p></body></html>";
    names_.push_back(name);
  }
  void Crawl() {
    std::string links;
    for (size_t i = 0; i < names_.size(); ++i) {
      links += "<a href=\"" + names_[i] + "\">" + std::to_string(i) + "</a> ";
    }
    Page("index.html", "Contents", links);
    server_ = ServeStaticSite(root_);
    RunCrawl(testing::TestOptions(Url("/index.html"), data()), nullptr);
  }
  std::string Url(const std::string& path) const { return server_->base_url() + path; }
  std::filesystem::path data() const { return dir_.path() / "data"; }

 private:
  TempDir dir_;
  std::filesystem::path root_;
  std::vector<std::string> names_;
  std::unique_ptr<BackgroundServer> server_;
};

// A Han word that a page's segmenter cut apart (游标定位 is cut 游标 定位, so 标定 is not one of
// the page's words) still counts as the word where its characters stand side by side: that page
// ranks above a shorter one holding the characters apart, and below the page holding the word.
TEST(SideBySideCharactersTest, CountAsTheWordTheSegmenterCutApart) {
  SmallSite site("side-by-side");
  site.Page("word.html", "仪器",
            "仪器需要定期标定，标定之后再使用。这个页面说明了仪器的保养步骤，以及存放时需要注意的"
            "温度和湿度。");
  site.Page("side.html", "复制对象",
            "将绘图对象复制到其他文档，并将游标定位于插入绘图对象处。这个页面说明了复制的步骤，以"
            "及粘贴到其他文档时保留的属性和格式。");
  site.Page("apart.html", "标记", "标记确定。");
  site.Crawl();
  const std::vector<std::string> expected = {site.Url("/word.html"), site.Url("/side.html"),
                                             site.Url("/apart.html")};
  for (const char* query : {"标定", "標定"}) {
    EXPECT_EQ(testing::SearchUrls(site.data(), query), expected) << query;
  }
  EXPECT_EQ(testing::SearchUrls(site.data(), "标定 复制"),
            std::vector<std::string>{site.Url("/side.html")});
}

// A page whose title is the query (nothing more, in any case) comes first, above a page whose
// longer title holds the query too and whose text repeats its words.
TEST(ExactTitleTest, APageTitledWithTheQueryComesFirst) {
  SmallSite site("exact-title");
  site.Page("area.html", "Area window", "Sets the fill of the selected object.");
  site.Page("settings.html", "Window area settings",
            "The window area settings set the area of the window.");
  site.Page("count.html", "字数统计", "显示文档的字数。");
  site.Page("field.html", "字数统计状态栏字段",
            "状态栏的字数统计字段显示字数统计。双击字数统计字段，打开字数统计对话框。");
  site.Crawl();
  const struct {
    const char* query;
    const char* first;
    const char* second;
  } cases[] = {
      {"area window", "/area.html", "/settings.html"},
      {"AREA  Window", "/area.html", "/settings.html"},
      {"字数统计", "/count.html", "/field.html"},
      {"字數統計", "/count.html", "/field.html"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(testing::SearchUrls(site.data(), c.query),
              (std::vector<std::string>{site.Url(c.first), site.Url(c.second)}))
        << c.query;
  }
}

// Of pages holding every word of a query, those holding one only as characters apart rank
// below those holding it as the word, or its characters side by side where the segmenter cut
// them apart, however often they hold the other word.
TEST(EveryWordTest, APageHoldingAWordOnlyAsCharactersApartRanksBelow) {
  SmallSite site("every-word");
  // Many pages hold 标定, so it weighs little beside 对象, which apart.html repeats.
  for (int i = 0; i < 8; ++i) {
    site.Page("other" + std::to_string(i) + ".html", "仪器", "仪器需要定期标定。");
  }
  site.Page("word.html", "说明",
            "对象需要定期标定，这个页面说明了保养步骤，以及存放时需要注意的温度。");
  site.Page("side.html", "说明", "将绘图对象复制到其他文档，并将游标定位于插入对象处。");
  site.Page("apart.html", "对象", "对象的标记确定对象的位置：对象、对象、对象。");
  site.Crawl();
  std::vector<std::string> urls = testing::SearchUrls(site.data(), "对象 标定");
  ASSERT_EQ(urls.size(), 3u);
  EXPECT_EQ(urls[2], site.Url("/apart.html"));
}

// A word every page's menu shows weighs by the pages whose own text holds it: of two pages
// holding the query's other word, the one whose text speaks of the word ranks above a shorter
// one that holds it only in its menu.
TEST(OwnTextTest, AWordEveryMenuShowsWeighsByThePagesWhoseTextHoldsIt) {
  SmallSite site("own-text");
  const std::string menu =
      "<ul><li><a href=\"index.html\">Contents</a></li><li><a href=\"help.html\">Help</a></li>"
      "<li><a href=\"about.html\">About</a></li></ul>";
  for (int i = 0; i < 8; ++i) {
    site.Page("shape" + std::to_string(i) + ".html", "Shape " + std::to_string(i),
              "Sets the line colour and the fill of the selected shape. The colours are taken "
              "from the palette that the document uses.",
              menu);
  }
  site.Page("update.html", "Updating an Index",
            "Place the cursor in the table of contents, then choose Update Index to read the "
            "headings of the document again and list them with their page numbers.",
            menu);
  site.Page("cursor.html", "Position",
            "Shows where the cursor stands in the document, as a line and a column number.", menu);
  site.Crawl();
  EXPECT_EQ(testing::SearchUrls(site.data(), "contents cursor"),
            (std::vector<std::string>{site.Url("/update.html"), site.Url("/cursor.html")}));
}

// A visitor's question finds the page that answers it without saying "how" or 如何, first the
// page its other words name; a query of question words alone still asks for every one of them;
// optional words are not highlighted.
TEST(OptionalWordsTest, AQuestionFindsThePageThatDoesNotSayHow) {
  SmallSite site("optional-words");
  // As on a real site, many pages say "how to", which so weighs little.
  for (int i = 0; i < 8; ++i) {
    site.Page("other" + std::to_string(i) + ".html", "Guide",
              "How to print. How to save. 如何打印。");
  }
  site.Page("merge.html", "合并单元格 Merging Cells",
            "Select the cells, then choose Merge Cells. 选择单元格，然后选择合并单元格。");
  site.Page("borders.html", "Borders", "How to draw borders. Cells may also merge into one.");
  site.Page("cells.html", "Cells", "How to format cells.");
  site.Page("format.html", "Formatting Cells",
            "Format the cells: cells, rows of cells, more cells.");
  site.Page("what.html", "Selecting What to Print", "What is printed is what is selected.");
  site.Crawl();
  const std::string merge = site.Url("/merge.html");
  SearchService service(site.data(), TROVANO_TEST_SYSTEM_PATH);
  for (const char* query : {"How do I merge the cells?", "怎麼合併單元格", "如何合并单元格"}) {
    SearchAnswer answer = service.Search({query});
    EXPECT_FALSE(answer.some_words_only) << query;
    ASSERT_FALSE(answer.hits.empty()) << query;
    EXPECT_EQ(answer.hits.front().url, merge) << query;
  }
  EXPECT_EQ(testing::SearchUrls(site.data(), "what is"),
            std::vector<std::string>{site.Url("/what.html")});
  // A question's page is the one its words name.
  EXPECT_EQ(service.Search({"what are cells"}).hits.front().url, site.Url("/cells.html"));
  SearchAnswer answer = service.Search({"how to merge the cells"});
  ASSERT_FALSE(answer.hits.empty());
  EXPECT_EQ(answer.hits.front().url, merge);
  std::string marked;
  for (const SnippetPart& part : answer.hits.front().snippet) {
    if (part.highlighted) marked += "[" + part.text + "]";
  }
  EXPECT_EQ(marked, "[cells][Merge][Cells]");
}

// While a visitor types, the last word also finds the word it begins that the most pages hold
// in their own text; the pages of the word as typed come first. A word ended by a blank, or a
// request not typing, is taken as it stands.
TEST(TypingTest, TheWordBeingTypedFindsTheWordItBegins) {
  SmallSite site("typing");
  site.Page("tabs.html", "Tabs", "Sets the tab stops of the paragraph.");
  for (int i = 0; i < 4; ++i) {
    site.Page("table" + std::to_string(i) + ".html", "Table " + std::to_string(i),
              "Inserts a table whose cells hold paragraphs.");
  }
  site.Page("paragraph.html", "Paragraph", "Sets the paragraph format of the paragraphs.");
  site.Page("operators.html", "Operators", "Operators combine the operands of a formula.");
  site.Crawl();
  SearchService service(site.data(), TROVANO_TEST_SYSTEM_PATH);
  auto typing = [](const char* query) {
    SearchRequest request(query);
    request.typing = true;
    return request;
  };
  SearchAnswer paragraph = service.Search(typing("Paragr"));
  EXPECT_EQ(paragraph.total, 6);
  ASSERT_FALSE(paragraph.hits.empty());
  EXPECT_EQ(paragraph.hits[0].url, site.Url("/paragraph.html"));
  EXPECT_TRUE(paragraph.unknown_words.empty());
  EXPECT_EQ(service.Search({"Paragr"}).total, 0);

  SearchAnswer tab = service.Search(typing("insert tab"));
  EXPECT_EQ(tab.total, 4);  // "insert" is on the table pages only
  SearchAnswer tab_alone = service.Search(typing("tab"));
  EXPECT_EQ(tab_alone.total, 5);
  ASSERT_FALSE(tab_alone.hits.empty());
  EXPECT_EQ(tab_alone.hits[0].url, site.Url("/tabs.html"));
  for (const SearchRequest& request : {typing("tab "), SearchRequest("tab")}) {
    SearchAnswer answer = service.Search(request);
    ASSERT_EQ(answer.hits.size(), 1u) << request.query;
    EXPECT_EQ(answer.hits[0].url, site.Url("/tabs.html")) << request.query;
  }
  // A word typed past its stem (the index holds "format" and "oper" for "formatting" and
  // "operators") finds the pages of the stem.
  for (const auto& [query, first] :
       {std::pair{"Formatt", "/paragraph.html"}, std::pair{"operato", "/operators.html"}}) {
    SearchAnswer answer = service.Search(typing(query));
    ASSERT_FALSE(answer.hits.empty()) << query;
    EXPECT_EQ(answer.hits[0].url, site.Url(first)) << query;
  }
}

// A word being typed becomes the few words it begins that the pages holding the query's other
// words hold, not the one word most pages hold: "export fil" finds the page exporting a file
// although more pages hold "filter", "set opera" the stem "oper" although "operand" begins
// with what was typed; typed alone, "gro" finds both "group" and "grow". The
// answer names the words searched, and the snippet marks the completion.
TEST(TypingTest, TheWordBeingTypedBecomesTheWordsAmongTheOtherWords) {
  SmallSite site("completions");
  site.Page("export.html", "Export", "Export the file as a document of another format.");
  for (int i = 0; i < 4; ++i) {
    site.Page("filter" + std::to_string(i) + ".html", "Filter " + std::to_string(i),
              "The filter hides rows; a group of rows stays.");
  }
  site.Page("grow.html", "Plants", "How plants grow in spring.");
  site.Page("operations.html", "Set Operations", "Union and intersection are set operations.");
  site.Page("operands.html", "Operands", "An operand of a formula.");
  site.Page("size.html", "Page Size", "Set the size of the page.");
  site.Crawl();
  SearchService service(site.data(), TROVANO_TEST_SYSTEM_PATH);
  SearchRequest export_file("export fil");
  export_file.typing = true;
  const SearchAnswer exported = service.Search(export_file);
  ASSERT_EQ(exported.hits.size(), 1u);
  EXPECT_FALSE(exported.some_words_only);
  EXPECT_EQ(exported.hits[0].url, site.Url("/export.html"));
  EXPECT_EQ(exported.searched, (std::vector<std::string>{"export", "file"}));
  bool marked_file = false;
  for (const SnippetPart& part : exported.hits[0].snippet) {
    marked_file = marked_file || (part.highlighted && part.text == "file");
  }
  EXPECT_TRUE(marked_file);

  // Typed past the stem ("oper" of "operations") while other words begin with it ("operand").
  SearchRequest set_opera("set opera");
  set_opera.typing = true;
  const SearchAnswer operations = service.Search(set_opera);
  ASSERT_EQ(operations.hits.size(), 1u);
  EXPECT_EQ(operations.hits[0].url, site.Url("/operations.html"));

  SearchRequest gro("gro");
  gro.typing = true;
  std::vector<std::string> urls;
  for (const SearchHit& hit : service.Search(gro).hits) urls.push_back(hit.url);
  EXPECT_EQ(urls.size(), 5u);
  EXPECT_NE(std::find(urls.begin(), urls.end(), site.Url("/grow.html")), urls.end());
}

// An English word that no page holds gets the word one edit away that the most pages hold.
TEST(SpellingSuggestionTest, AMisspeltWordGetsTheSitesWordOneEditAway) {
  SmallSite site("spelling");
  site.Page("pivot.html", "Pivot Table", "A pivot table sums the data of a table.");
  site.Page("label.html", "Label", "Each label names a field.");
  site.Crawl();
  SearchService service(site.data(), TROVANO_TEST_SYSTEM_PATH);
  const struct {
    const char* query;
    const char* suggestion;
  } cases[] = {
      {"pivot tabel", "pivot table"},  // "table" is on more pages than "label"
      {"Tabel", "Table"},              // the typed word's capital kept
      {"pviot tabel", "pivot table"},  // every misspelt word
      {"pivot table", ""},             // nothing misspelt
      {"xyzzyq", ""},                  // nothing near
      {"tbl", ""},                     // too short to guess
      {"数据透视表", ""},              // Chinese words are not guessed
      {"pviot tabel lable dtaa", ""},  // too many unknown words for slips
  };
  for (const auto& c : cases) {
    EXPECT_EQ(service.Search({c.query}).suggestion, c.suggestion) << c.query;
  }
  // The suggestion goes with the pages the other words found.
  EXPECT_EQ(service.Search({"pivot tabel"}).total, 1);
}

// A single digit is a word ("第 2 頁" finds page 2 first). A data folder of the version before
// digits were words is refused by a searcher and analysed again, page by page, by the next
// crawl, however unchanged its pages are.
TEST(DigitWordsTest, AnOlderFolderIsAnalysedAgainAndFindsPagesByTheirNumbers) {
  TempDir dir("digits");
  const std::filesystem::path root = dir.path() / "site";
  std::filesystem::create_directories(root);
  std::string links;
  for (int n = 1; n <= 3; ++n) {
    const std::string name = "page" + std::to_string(n) + ".html";
    std::ofstream(root / name) << "<html><head><meta charset=\"utf-8\"><title>匯出 - 第 " << n
                               << " 頁</title></head><body><p>匯出精靈的第 " << n
                               << " 頁說明選項。</p></body></html>";
    links += "<a href=\"" + name + "\">" + std::to_string(n) + "</a> ";
  }
  std::ofstream(root / "index.html") << "<html><body>" << links << "</body></html>";
  auto site = ServeStaticSite(root);
  const std::filesystem::path data = dir.path() / "data";
  const CrawlOptions options = testing::TestOptions(site->base_url() + "/index.html", data);
  RunCrawl(options, nullptr);
  const std::string second = site->base_url() + "/page2.html";
  ASSERT_EQ(testing::SearchUrls(data, "匯出 第 2 頁"), std::vector<std::string>{second});

  Database(DatabasePath(data).string()).Exec("PRAGMA user_version = 3");
  EXPECT_THROW(SearchService(data, TROVANO_TEST_SYSTEM_PATH), Error);
  CrawlStats again = RunCrawl(options, nullptr);
  EXPECT_EQ(again.indexed, 4);
  EXPECT_EQ(testing::SearchUrls(data, "匯出 第 2 頁"), std::vector<std::string>{second});
}

}  // namespace
}  // namespace trovano::host

namespace trovano::host {
namespace {

TEST(CrawlFiltersTest, LinkAndPageKeywordsDecideWhatIsFollowedAndIndexed) {
  testing::TempDir dir("filters");
  auto site = ServeStaticSite(TROVANO_SAMPLE_SITE);
  CrawlOptions options = testing::TestOptions(site->base_url() + "/index.html", dir.path());
  options.exclude_link = "/EN/|/tw/";  // keywords ignore case
  options.exclude_page = "西湖龙井";
  CrawlStats stats = RunCrawl(options, nullptr);
  HostStore store(DatabasePath(dir.path()).string());
  PageTable& pages = store.pages();
  EXPECT_FALSE(pages.PageByUrl(site->base_url() + "/en/lighthouse.html"));
  EXPECT_FALSE(pages.PageByUrl(site->base_url() + "/tw/hsr.html"));
  EXPECT_TRUE(pages.PageByUrl(site->base_url() + "/local/park.html"));
  EXPECT_FALSE(pages.PageByUrl(site->base_url() + "/news/tea.html"));  // fetched, not indexed
  // Neither the English and Taiwan sections, nor the tea page, nor the annual report (linked from
  // the English section only).
  EXPECT_EQ(stats.indexed, testing::kSampleSitePages - 15 - 12 - 1 - 1);
  EXPECT_EQ(testing::IndexMismatch(dir.path()), "");

  testing::TempDir only("include");
  options = testing::TestOptions(site->base_url() + "/index.html", only.path());
  options.include_link = "/local/";
  options.include_page = "晨光社区";
  RunCrawl(options, nullptr);
  HostStore included(DatabasePath(only.path()).string());
  EXPECT_TRUE(included.pages().PageByUrl(site->base_url() + "/local/park.html"));
  EXPECT_FALSE(included.pages().PageByUrl(site->base_url() + "/news/tea.html"));
}

// Only the best pages of an answer are kept while ranking; every page of results must still be
// the slice of the one full order (pinned first, then score, then page identifier), with and
// without the phrase step of English word pairs.
TEST_F(SampleSiteTest, PagesOfResultsAreSlicesOfOneOrder) {
  SearchService service(data(), TROVANO_TEST_SYSTEM_PATH);
  for (const char* query : {"the", "the lighthouse keepers", "龙井 lighthouse 公园"}) {
    SearchAnswer full = service.Search({query, 1, 1, 500});
    ASSERT_GE(full.total, 8) << query;
    ASSERT_EQ(static_cast<int64_t>(full.hits.size()), full.total) << query;
    for (size_t i = 1; i < full.hits.size(); ++i) {
      const SearchHit& a = full.hits[i - 1];
      const SearchHit& b = full.hits[i];
      bool ordered = a.pinned != b.pinned
                         ? a.pinned
                         : (a.score != b.score ? a.score > b.score : a.page_id < b.page_id);
      EXPECT_TRUE(ordered) << query << " at " << i;
    }
    std::vector<int64_t> sliced;
    for (int64_t page = 1; page <= (full.total + 2) / 3; ++page) {
      for (const SearchHit& hit : service.Search({query, 1, page, 3}).hits) {
        sliced.push_back(hit.page_id);
      }
    }
    std::vector<int64_t> whole;
    for (const SearchHit& hit : full.hits) whole.push_back(hit.page_id);
    EXPECT_EQ(sliced, whole) << query;
  }
}

// A searcher answers from several threads at once (a server's workers share it, and lend each
// other the query segmenters): every thread gets the answers one thread alone gets.
TEST_F(SampleSiteTest, ThreadsSearchingAtOnceGetTheAnswersOfOneThread) {
  SearchService service(data(), TROVANO_TEST_SYSTEM_PATH, /*answer_cache_entries=*/0);
  const std::vector<std::string> queries = {"the lighthouse keepers", "熊猫",
                                            "龙井 lighthouse 公园",   "社区 新闻",
                                            "morning light",          "晨光"};
  auto answers = [&] {
    std::vector<std::string> out;
    for (const std::string& query : queries) {
      SearchAnswer a = service.Search({query, 0, 1, 10});
      std::ostringstream line;
      line << query << ": " << a.total;
      for (const SearchHit& hit : a.hits) {
        line << ' ' << hit.page_id << '=' << hit.score << ' ';
        for (const SnippetPart& part : hit.snippet)
          line << (part.highlighted ? "*" : "") << part.text;
      }
      out.push_back(line.str());
    }
    return out;
  };
  const std::vector<std::string> expected = answers();
  std::vector<std::vector<std::string>> got(4);
  std::vector<std::thread> threads;
  for (auto& one : got) {
    threads.emplace_back([&] {
      for (int round = 0; round < 5; ++round) one = answers();
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (const auto& one : got) EXPECT_EQ(one, expected);
}

// The shortcuts of ranking (a group asked alone ranked highest reach first, stopping once no
// further page can reach the worst kept; the pages holding every group found through the
// bitmaps of common groups) must give the answer of visiting every match in every request form:
// later pages, a language filter, the visitor's language.
TEST_F(SampleSiteTest, ShortcutsGiveTheAnswersOfVisitingEveryMatch) {
  auto answers = [&](const SearchRoads& roads) {
    SetSearchRoadsForTesting(roads);
    SearchService service(data(), TROVANO_TEST_SYSTEM_PATH, /*answer_cache_entries=*/0);
    std::vector<std::string> out;
    for (const char* query : {"the", "morning", "light", "社区", "晨光", "新闻", "morning light",
                              "社区 新闻", "the lighthouse keepers", "龙井 lighthouse 公园"}) {
      for (auto [page, per_page] : std::vector<std::pair<int64_t, int64_t>>{
               {1, 1}, {2, 1}, {1, 3}, {4, 3}, {1, 10}, {3, 10}}) {
        for (auto [language, visitor] : std::vector<std::pair<std::string, std::string>>{
                 {"", ""}, {"", "zh-TW"}, {"", "en"}, {"zh-CN", ""}, {"en", "en"}}) {
          SearchRequest request(query, 0, page, per_page);
          request.language = language;
          request.visitor_language = visitor;
          SearchAnswer a = service.Search(request);
          std::ostringstream line;
          line << query << ' ' << page << 'x' << per_page << ' ' << language << '/' << visitor
               << ": " << a.total << ' ' << a.message;
          for (const LanguageCount& count : a.languages)
            line << ' ' << count.language << count.pages;
          for (const SearchHit& hit : a.hits) line << ' ' << hit.page_id << '=' << hit.score;
          out.push_back(line.str());
        }
      }
    }
    SetSearchRoadsForTesting({});
    return out;
  };
  SearchRoads every_match;
  every_match.early_stop_pages = SIZE_MAX;
  every_match.page_bits = false;
  SearchRoads shortcuts;
  shortcuts.early_stop_pages = 1;
  const std::vector<std::string> expected = answers(every_match);
  ASSERT_EQ(expected.size(), 300u);
  EXPECT_EQ(answers(shortcuts), expected);
}

// In the all-words mode a query of three or more words asks the word index engine only when a
// block of its reach holds the first two words and lacks a later one (the engine then adds pages
// holding only those). The searcher reads that from the term tables; over a site spread across
// many blocks, every answer must be the one that asking the engine every time gives. (Under 500
// pages the engine's answer is the same set whatever its shuffles.)
TEST(EngineRoadTest, AnswersAreTheSameWhetherOrNotTheEngineIsAlwaysAsked) {
  TempDir dir("engine-road");
  auto site = ServeStaticSite(TROVANO_SAMPLE_SITE);
  CrawlOptions options = testing::TestOptions(site->base_url() + "/index.html", dir.path());
  options.block_size = 4;
  RunCrawl(options, nullptr);
  ASSERT_GT(testing::HighestBlock(DatabasePath(dir.path()).string()), 10);
  SearchService service(dir.path(), TROVANO_TEST_SYSTEM_PATH, /*answer_cache_entries=*/0);
  auto answer = [&](const std::string& query, bool predicted) {
    SearchRoads roads;
    roads.engine_prediction = predicted;
    SetSearchRoadsForTesting(roads);
    SearchAnswer a = service.Search({query, 0, 1, 100});
    SetSearchRoadsForTesting({});
    std::ostringstream out;
    out << a.total << ' ' << a.some_words_only << ' ' << a.message << ':';
    for (const SearchHit& hit : a.hits) out << ' ' << hit.page_id << '=' << hit.score;
    return std::make_pair(a.total, out.str());
  };
  const char* queries[] = {
      "morning light news",    "morning light bronze",    "bronze morning light",
      "light morning park",    "the lighthouse visitors", "community garden harvest festival",
      "晨光 社区 新闻",        "社区 晨光 大熊猫",        "大熊猫 晨光 社区",
      "city marathon morning", "morning light 晨光",      "新闻 频道 晨光 社区网",
  };
  for (const char* query : queries) {
    auto [total, asked] = answer(query, false);
    EXPECT_EQ(answer(query, true).second, asked) << query;
    EXPECT_GT(total, 0) << query;
  }
  // The engine's partial combinations are in the answer: "bronze" is on a page or two, but in the
  // blocks whose titles lack it the engine gives every page titled "Morning Light".
  EXPECT_GT(answer("morning light bronze", true).first, 10);
}

}  // namespace
}  // namespace trovano::host

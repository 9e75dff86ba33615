// One result per page: a page under two addresses ("/" and "/index.html"), a page naming
// another address as its canonical one, and exact copies of a page's text are one page, shown
// under the canonical or the shortest address whatever the crawl met first; a copy whose text
// changes, or whose page changes, is a page of its own again. Pages that differ only in their
// language stay two, and a tie between them goes to the visitor's language, else the one the
// query's script tells.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/query/search_service.h"
#include "host_test_support.h"

namespace trovano::host {
namespace {

namespace fs = std::filesystem;

std::string Html(const std::string& title, const std::string& text, const std::string& head = "",
                 const std::string& lang = "en") {
  return "<html lang=\"" + lang + "\"><head><meta charset=\"utf-8\"><title>" + title + "</title>" +
         head + "</head><body><p>" + text + "</p></body></html>";
}

class OnePageTest : public ::testing::Test {
 protected:
  OnePageTest() : dir_("one-page"), root_(dir_.path() / "site") {
    // The crawl meets the longer copy and the page naming its canonical address first.
    Write("index.html", Html("Harbour Home", "The harbour welcomes ferries.") +
                            "<a href=\"/index.html\">home</a> <a href=\"/copy/quay.html\">1</a> "
                            "<a href=\"/quay.html\">2</a> <a href=\"/print.html\">3</a> "
                            "<a href=\"/t.html\">4</a> <a href=\"/tides.html\">5</a> "
                            "<a href=\"/amp.html\">6</a> "
                            "<a href=\"/zh/guide.html\">7</a> <a href=\"/en/guide.html\">8</a>");
    Write("quay.html", Html("Quay", "The quay holds bollards for mooring."));
    Write("copy/quay.html", Html("Quay", "The quay holds bollards for mooring."));
    Write("print.html", Html("Tides (print)", "Tide tables, printable.",
                             "<link rel=\"canonical\" href=\"/tides.html\">"));
    Write("tides.html", Html("Tides", "Tide tables for the estuary."));
    // A copy under a shorter address that names the page's own as canonical.
    Write("t.html", Html("Tides", "Tide tables for the estuary.",
                         "<link rel=\"canonical\" href=\"/tides.html\">"));
    Write("amp.html", Html("Tides (light)", "Tide tables, light.",
                           "<link rel=\"Canonical\" href=\"tides.html\">"));
    // Untranslated: the same text in two sections, one declared Chinese.
    Write("zh/guide.html", Html("Pilot guide", "Pilotage rules for the estuary.", "", "zh-CN"));
    Write("en/guide.html", Html("Pilot guide", "Pilotage rules for the estuary."));
    server_ = ServeStaticSite(root_);
  }

  void Write(const std::string& name, const std::string& html) {
    fs::create_directories((root_ / name).parent_path());
    std::ofstream(root_ / name) << html;
  }
  void Crawl() { RunCrawl(testing::TestOptions(Url("/"), data()), nullptr); }
  std::string Url(const std::string& path) const { return server_->base_url() + path; }
  fs::path data() const { return dir_.path() / "data"; }
  std::vector<std::string> Found(const std::string& query, const std::string& visitor = "") {
    SearchService service(data(), TROVANO_TEST_SYSTEM_PATH, /*answer_cache_entries=*/0);
    SearchRequest request(query);
    request.visitor_language = visitor;
    std::vector<std::string> urls;
    for (const SearchHit& hit : service.Search(request).hits) urls.push_back(hit.url);
    return urls;
  }

  testing::TempDir dir_;
  fs::path root_;
  std::unique_ptr<BackgroundServer> server_;
};

TEST_F(OnePageTest, EveryNameOfAPageGivesOneResult) {
  Crawl();
  EXPECT_EQ(Found("harbour"), std::vector<std::string>{Url("/")});
  EXPECT_EQ(Found("bollards"), std::vector<std::string>{Url("/quay.html")});
  EXPECT_EQ(Found("tide tables"), std::vector<std::string>{Url("/tides.html")});
  // A second run keeps it so.
  Crawl();
  EXPECT_EQ(Found("harbour"), std::vector<std::string>{Url("/")});
  EXPECT_EQ(Found("bollards"), std::vector<std::string>{Url("/quay.html")});
  EXPECT_EQ(Found("tide tables"), std::vector<std::string>{Url("/tides.html")});
}

TEST_F(OnePageTest, ACopyThatStopsBeingOneComesBack) {
  Crawl();
  // The page changes: the copy, met first by the next run, keeps the old text.
  Write("quay.html", Html("Quay", "The quay holds bollards and cleats."));
  Crawl();
  EXPECT_EQ(Found("mooring"), std::vector<std::string>{Url("/copy/quay.html")});
  EXPECT_EQ(Found("cleats"), std::vector<std::string>{Url("/quay.html")});
  // The copy changes too, to the page's text: one page again.
  Write("copy/quay.html", Html("Quay", "The quay holds bollards and cleats."));
  Crawl();
  EXPECT_EQ(Found("bollards"), std::vector<std::string>{Url("/quay.html")});
}

TEST_F(OnePageTest, PagesDifferingInLanguageTieToTheVisitorsLanguage) {
  Crawl();
  const std::string zh = Url("/zh/guide.html"), en = Url("/en/guide.html");
  struct Case {
    std::string query, visitor;
    std::vector<std::string> expected;
  } cases[] = {
      {"pilotage", "zh-CN", {zh, en}},
      {"pilotage", "en", {en, zh}},
      {"pilotage", "", {en, zh}},  // English words: the page declared English
  };
  for (const Case& c : cases) EXPECT_EQ(Found(c.query, c.visitor), c.expected) << c.visitor;
}

}  // namespace
}  // namespace trovano::host

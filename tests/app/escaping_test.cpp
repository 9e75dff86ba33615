// Text from crawled pages and from queries reaches the search page only escaped.
#include <gtest/gtest.h>
#include <httplib.h>

#include <nlohmann/json.hpp>

#include "app/query/answer_json.h"
#include "app/query/search_service.h"
#include "app/serve/web_server.h"
#include "host_test_support.h"

namespace trovano::host {
namespace {

using testing::TempDir;

// Each test serves one page from a local server, crawls it into a temporary folder, searches that
// folder and checks the HTML or JSON built from the answer. Titles are kept unescaped in the
// answer, so escaping is the job of the output step, and the checks look at both sides of it.
constexpr const char* kEvilPage =
    "<html><head><title>xsstoken 1 < 2 & \"quoted\" <img src=x onerror=alert(1) </title>"
    "<meta name=\"description\" content=\"xsstoken<svg/onload=alert(2)\"></head><body>"
    "<p>The xsstoken article says 'single' \"double\" & more text here, long enough to be "
    "the main content of the page, and then a < b.</p></body></html>";

TEST(EscapingTest, PageTextAndQueryAreEscapedEverywhere) {
  TempDir dir("escaping");
  auto server = std::make_unique<httplib::Server>();
  server->Get("/evil.html", [](const httplib::Request&, httplib::Response& r) {
    r.set_content(kEvilPage, "text/html");
  });
  // The routes are set before this line because the move leaves the pointer empty. Port 0 lets the
  // system pick a free port, so the address has to come from base_url().
  BackgroundServer site(std::move(server), "127.0.0.1", 0);
  RunCrawl(testing::TestOptions(site.base_url() + "/evil.html", dir.path()), nullptr);

  SearchService service(dir.path(), TROVANO_TEST_SYSTEM_PATH);
  SearchAnswer answer = service.Search({"xsstoken", 0, 1, 10});
  ASSERT_EQ(answer.total, 1);
  // If the title had lost its markup on the way in, the "no <img" check below would pass without
  // testing any escaping.
  ASSERT_NE(answer.hits[0].title.find("<img src=x"), std::string::npos)
      << "the fixture no longer carries markup into the title: " << answer.hits[0].title;

  // The page's own script element aside, no markup of the page or the query gets through.
  auto without_own_script = [](std::string page) {
    // Only the first exact copy is cut, so a second or altered script element stays in and fails
    // the "<script" checks.
    size_t at = page.find(kSearchPageScript);
    if (at != std::string::npos) page.erase(at, kSearchPageScript.size());
    return page;
  };
  std::string html = without_own_script(SearchPageHtml(&answer, 0));
  EXPECT_EQ(html.find("<img"), std::string::npos);
  EXPECT_EQ(html.find("<svg"), std::string::npos);
  EXPECT_EQ(html.find("<script"), std::string::npos);
  // Shows that the markup was escaped and not merely dropped.
  EXPECT_NE(html.find("&lt;img src=x onerror=alert(1)"), std::string::npos);

  // The quote and bracket after the script would end a quoted attribute and its tag if echoed raw.
  SearchAnswer query_answer = service.Search({"<script>alert(1)</script>\"><b>", 0, 1, 10});
  std::string echoed = without_own_script(SearchPageHtml(&query_answer, 0));
  EXPECT_EQ(echoed.find("<script"), std::string::npos);
  EXPECT_EQ(echoed.find("\"><b>"), std::string::npos);
  EXPECT_NE(echoed.find("&lt;script&gt;alert(1)&lt;/script&gt;&quot;&gt;&lt;b&gt;"),
            std::string::npos);

  nlohmann::json json = AnswerJson(answer);
  std::string snippet_html = json["results"][0]["snippet_html"];
  // The first '<' must open a <mark>; with no '<' at all, both finds return npos and also compare
  // equal.
  EXPECT_EQ(snippet_html.find('<', 0) == snippet_html.find("<mark>"), true);
  EXPECT_NE(snippet_html.find("&#39;single&#39; &quot;double&quot;"), std::string::npos)
      << snippet_html;
}

// A title written with character references shows as the text they stand for, escaped once.
TEST(EscapingTest, TitleReferencesAreDecodedOnceAndEscapedOnOutput) {
  TempDir dir("title-references");
  auto server = std::make_unique<httplib::Server>();
  server->Get("/page.html", [](const httplib::Request&, httplib::Response& r) {
    r.set_content(
        "<html><head><title>entitytoken &lt;script&gt;alert(1)&lt;/script&gt; &amp; more"
        "</title></head><body><p>entitytoken body text</p></body></html>",
        "text/html");
  });
  BackgroundServer site(std::move(server), "127.0.0.1", 0);
  RunCrawl(testing::TestOptions(site.base_url() + "/page.html", dir.path()), nullptr);
  SearchService service(dir.path(), TROVANO_TEST_SYSTEM_PATH);
  SearchAnswer answer = service.Search({"entitytoken", 0, 1, 10});
  ASSERT_EQ(answer.total, 1);
  EXPECT_EQ(answer.hits[0].title, "entitytoken <script>alert(1)</script> & more");
  std::string html = SearchPageHtml(&answer, 0);
  // Searching for "<script>alert" rather than "<script" avoids having to cut out the page's own
  // script first.
  EXPECT_EQ(html.find("<script>alert"), std::string::npos);
  // Escaping twice would give "&amp;lt;script", which this text does not match.
  EXPECT_NE(html.find("&lt;script&gt;alert(1)&lt;/script&gt; &amp; more"), std::string::npos);
}

}  // namespace
}  // namespace trovano::host

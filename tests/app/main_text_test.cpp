// Snippets from the main text first: where the main text stands in the visible text is found
// line by line and kept beside the page; a snippet's window comes from the main text when it
// holds a query word, from the whole text when only the rest does, and from the lead of the
// main text when neither does; a data folder without the spans shows the snippets it always
// showed.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/convert/main_text_spans.h"
#include "app/query/search_service.h"
#include "app/query/snippet.h"
#include "app/store/host_store.h"
#include "host_test_support.h"
#include "shared/text.h"

namespace trovano::host {
namespace {

namespace fs = std::filesystem;

std::u16string Lines(std::u16string_view text, const std::vector<TextSpan>& spans) {
  std::u16string out;
  for (const TextSpan& span : spans) {
    out += std::u16string(text.substr(span.start, span.end - span.start)) + u"|";
  }
  return out;
}

TEST(MainTextSpansTest, TheLinesOfTheMainTextInTheirOrder) {
  struct Case {
    const char16_t* visible;
    const char16_t* main;
    const char16_t* expected;  // the spans' text, each followed by "|"
  } cases[] = {
      // Menus before and after the article; the article's lines make one span.
      {u"Home\nCalc\nWriter\nThe lighthouse keeper climbs\nninety-nine steps each night.\nCalc\n"
       u"Contact us",
       u"The lighthouse keeper climbs ninety-nine steps each night.",
       u"The lighthouse keeper climbs\nninety-nine steps each night.|"},
      // A menu entry that the article names too is not taken for the article: a short line
      // counts only between the long lines found around it.
      {u"Calc\nUsing Calc for the first time today\nCalc\nsheets and cells, rows and columns",
       u"Using Calc for the first time today Calc sheets and cells, rows and columns",
       u"Using Calc for the first time today\nCalc\nsheets and cells, rows and columns|"},
      // A line the main text renders otherwise splits the spans.
      {u"Menu\nThe first paragraph of the page\nR&amp;D\nThe second paragraph of the page",
       u"The first paragraph of the page R&D The second paragraph of the page",
       u"The first paragraph of the page|The second paragraph of the page|"},
      // Han text, all of its lines short.
      {u"首页\n新闻\n大熊猫双胞胎在成都基地出生了\n母子平安。\n关于我们",
       u"大熊猫双胞胎在成都基地出生了 母子平安。", u"大熊猫双胞胎在成都基地出生了\n母子平安。|"},
      {u"Home\nAbout", u"", u""},
      {u"Home\nAbout", u"Something else entirely, not on the page", u""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ToUtf8(Lines(c.visible, MainTextSpans(c.visible, c.main))), ToUtf8(c.expected))
        << ToUtf8(c.visible);
  }
}

std::string Plain(const std::vector<SnippetPart>& parts) {
  std::string out;
  for (const SnippetPart& part : parts) out += part.highlighted ? "[" + part.text + "]" : part.text;
  return out;
}

TEST(MainTextSnippetTest, TheWindowComesFromTheMainTextFirst) {
  const std::u16string text =
      u"Lighthouse tours\nRead all the news of the week here!\nHarbour\nFerries\n"
      u"The keeper lived alone on the rock for thirty years.\n"
      u"Each night he lit the lighthouse lamp before the ferries came.\n"
      u"Print this page";
  const size_t article = text.find(u"The keeper");
  const std::vector<TextSpan> main = {{article, text.find(u"\nPrint")}};
  struct Case {
    std::vector<std::u16string> terms;
    std::vector<TextSpan> spans;
    std::string starts_with;
  } cases[] = {
      {{u"lighthouse"}, {}, "[Lighthouse] tours"},  // without spans: the first occurrence
      {{u"lighthouse"}, main, "…Each night he lit the [lighthouse] lamp"},
      {{u"harbour"}, main, "…[Harbour] Ferries"},  // the main text holds no term
      {{u"print"}, main, "…[Print] this page"},
      {{u"zephyr"}, main, "…The keeper lived alone"},  // no term anywhere: the main text's lead
      {{u"zephyr"}, {}, "…Read all the news"},         // without spans: the page's lead
  };
  for (const Case& c : cases) {
    const std::string snippet = Plain(MakeSnippet(text, AsciiLower(text), c.terms, 60, c.spans));
    EXPECT_EQ(snippet.substr(0, c.starts_with.size()), c.starts_with)
        << snippet << " for " << ToUtf8(c.terms.front());
  }
}

TEST(MainTextsTest, SpansAreKeptForOneTextLengthAndGoWithThePage) {
  testing::TempDir dir("main-texts");
  const std::string path = (dir.path() / "trovano.db").string();
  {
    HostStore store(path);
    MainTexts& texts = store.main_texts();
    Transaction t = store.Begin();
    const std::vector<TextSpan> spans = {{3, 10}, {12, 300}, {300, 301}};
    texts.Keep(1, 400, spans);
    EXPECT_EQ(texts.Spans(1, 400), spans);
    EXPECT_EQ(texts.Spans(1, 401), std::nullopt);  // another text of the page
    EXPECT_EQ(texts.Spans(1, 300), std::nullopt);
    texts.Keep(1, 400, {});
    EXPECT_EQ(texts.Spans(1, 400), std::nullopt);
    const int64_t page =
        store.pages().InsertPage(store.pages().SiteFor("h", "http://h/"), "http://h/a");
    texts.Keep(page, 20, {{0, 5}});
    store.pages().RemovePage(page);
    EXPECT_EQ(texts.Spans(page, 20), std::nullopt);
    texts.Keep(2, 20, {{0, 5}});
    t.Commit();
  }
  {
    Database tables(path);
    tables.Exec("DROP TABLE page_main_texts");
  }
  HostStore reader(path, /*read_only=*/true);
  EXPECT_EQ(reader.main_texts().Spans(2, 20), std::nullopt);
}

// A page whose menu names the query word before its article does.
class MainTextSiteTest : public ::testing::Test {
 protected:
  MainTextSiteTest() : dir_("main-text-site"), root_(dir_.path() / "site") {
    std::string menu;
    for (const char* entry : {"Lighthouse tours", "Harbour", "Ferries", "Tides", "Moorings",
                              "Pilotage", "Contact", "Opening hours"}) {
      menu += std::string("<li><a href=\"/x.html\">") + entry + "</a></li>";
    }
    std::string article;
    for (int i = 0; i < 6; ++i) {
      article +=
          "<p>The keeper lived alone in the lighthouse on the rock for thirty years, and every "
          "evening he climbed the ninety-nine steps of the tower to trim the wick.</p>";
    }
    fs::create_directories(root_);
    std::ofstream(root_ / "index.html")
        << "<html lang=\"en\"><head><meta charset=\"utf-8\"><title>The keeper</title></head>"
           "<body><div id=\"menu\"><ul>"
        << menu << "</ul></div><div id=\"content\"><h1>The keeper</h1>" << article
        << "</div><div id=\"footer\">Harbour office, quay 3</div></body></html>";
    server_ = ServeStaticSite(root_);
  }

  std::string Snippet(const std::string& query) {
    SearchService service(data(), TROVANO_TEST_SYSTEM_PATH, /*answer_cache_entries=*/0);
    SearchAnswer answer = service.Search(SearchRequest(query));
    return answer.hits.empty() ? "" : Plain(answer.hits.front().snippet);
  }
  fs::path data() const { return dir_.path() / "data"; }

  testing::TempDir dir_;
  fs::path root_;
  std::unique_ptr<BackgroundServer> server_;
};

TEST_F(MainTextSiteTest, TheSnippetStartsInTheArticleUnlessTheFolderKeepsNoSpans) {
  RunCrawl(testing::TestOptions(server_->base_url() + "/", data()), nullptr);
  EXPECT_NE(Snippet("lighthouse").find("alone in the [lighthouse] on"), std::string::npos)
      << Snippet("lighthouse");
  EXPECT_NE(Snippet("harbour").find("[Harbour]"), std::string::npos) << Snippet("harbour");
  {
    Database tables((data() / "trovano.db").string());
    tables.Exec("DROP TABLE page_main_texts");
  }
  EXPECT_EQ(Snippet("lighthouse").rfind("[Lighthouse] tours", 0), 0u) << Snippet("lighthouse");
}

}  // namespace
}  // namespace trovano::host

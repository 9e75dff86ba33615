// The marks people type in a search box (quotes, a minus, OR): how a query's text is read,
// how a phrase is matched in a page's text, and the answers to a table of such queries on the
// sample site.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "app/query/answer_json.h"
#include "app/query/phrase_match.h"
#include "app/query/query_syntax.h"
#include "app/query/search_service.h"
#include "app/serve/web_server.h"
#include "app/store/sqlite.h"
#include "app/store/word_pairs.h"
#include "app/text/han_lexicon.h"
#include "host_test_support.h"
#include "shared/text.h"

namespace trovano::host {
namespace {

using testing::TempDir;
using Words = std::vector<std::u16string>;

TEST(QuerySyntaxTest, ReadsQuotesMinusAndOrAndTakesEverythingElseLiterally) {
  struct Case {
    const char16_t* query;
    const char16_t* words;
    Words phrases;
    Words excluded;
    std::vector<Words> alternatives;
  } cases[] = {
      {u"lighthouse keeper", u"lighthouse keeper", {}, {}, {}},
      {u"\"lighthouse keeper\" old", u"lighthouse keeper old", {u"lighthouse keeper"}, {}, {}},
      {u"“西湖 龙井”茶", u"西湖 龙井 茶", {u"西湖 龙井"}, {}, {}},
      {u"lighthouse -keeper", u"lighthouse", {}, {u"keeper"}, {}},
      {u"a OR b OR c d", u"d", {}, {}, {{u"a", u"b", u"c"}}},
      // Marks that mark nothing are plain characters.
      {u"\"lighthouse keeper", u"\"lighthouse keeper", {}, {}, {}},
      {u"lighthouse \"\" keeper", u"lighthouse \"\" keeper", {}, {}, {}},
      {u"lighthouse - keeper", u"lighthouse - keeper", {}, {}, {}},
      {u"e-mail", u"e-mail", {}, {}, {}},
      {u"OR lighthouse or keeper OR", u"OR lighthouse or keeper OR", {}, {}, {}},
      {u"a OR -b", u"a OR", {}, {u"b"}, {}},
      {u"\"x\" OR y", u"x OR y", {u"x"}, {}, {}},
      {u"--- -", u"--- -", {}, {}, {}},
  };
  for (const Case& c : cases) {
    const QuerySyntax read = ReadQuerySyntax(c.query);
    const std::string query = ToUtf8(c.query);
    EXPECT_EQ(read.words, c.words) << query;
    EXPECT_EQ(read.phrases, c.phrases) << query;
    EXPECT_EQ(read.excluded, c.excluded) << query;
    EXPECT_EQ(read.alternatives, c.alternatives) << query;
    EXPECT_EQ(read.Plain(), c.phrases.empty() && c.excluded.empty() && c.alternatives.empty());
  }
}

TEST(PhraseMatchTest, WordsAndHanCharactersStandTogetherInOrder) {
  struct Case {
    const char16_t* phrase;
    const char16_t* text;
    bool held;
  } cases[] = {
      {u"lighthouse keeper", u"the lighthouse keeper's cottage", true},
      {u"lighthouse keeper", u"the lighthouse\n keeper", true},
      {u"view data source", u"choose view - data source", true},
      {u"lighthouse keeper", u"the keeper of the lighthouse", false},
      {u"lighthouse keeper", u"a lighthouse. keeper", false},  // clause punctuation
      {u"lighthouse keeper", u"the lighthousekeeper", false},  // one word, not two
      {u"lighthouse keeper", u"lighthouse keepers", false},    // whole words at the ends
      {u"lighthouse keeper", u"old-lighthouse keeper", true},
      {u"e-mail", u"send an e-mail", true},
      {u"e-mail", u"send an email", false},
      {u"file.txt", u"open file.txt now", true},
      {u"西湖龙井", u"杭州西湖龙井开始采摘", true},  // however it was cut
      {u"湖龙", u"杭州西湖龙井开始采摘", true},
      {u"龙井西湖", u"杭州西湖龙井开始采摘", false},
      {u"西湖龙井", u"西湖的龙井", false},
      {u"西湖 龙井", u"西湖 龙井", true},  // blank typed
      {u"第1页", u"第1页", true},
      {u"!!", u"!!", false},  // nothing to match
  };
  for (const Case& c : cases) {
    const PhraseMatcher phrase(AsciiLower(c.phrase));
    EXPECT_EQ(phrase.HeldBy(AsciiLower(c.text)), c.held)
        << ToUtf8(c.phrase) << " in " << ToUtf8(c.text);
    // A text holding the phrase is never passed over by its filter of word pairs.
    if (!c.held) continue;
    const std::string filter = WordPairFilter(c.text);
    for (uint64_t key : phrase.word_pair_keys()) {
      EXPECT_TRUE(MayHoldWordPair(filter, key)) << ToUtf8(c.phrase) << " in " << ToUtf8(c.text);
    }
  }
}

// The filters are made from the unfolded text: folding must make no ASCII letter or digit of
// another character, nor another character of one.
TEST(PhraseMatchTest, FoldingKeepsTheWordsOfAsciiLettersAndDigits) {
  const HanLexicon lexicon(TROVANO_TEST_SYSTEM_PATH, /*with_words=*/false);
  ASSERT_NE(lexicon.Simplified(u'臺'), u'臺');  // the character tables are there
  for (char32_t c = 0; c <= 0xFFFF; ++c) {
    const std::u16string unit(1, static_cast<char16_t>(c));
    EXPECT_EQ(IsAsciiAlnum(lexicon.Folded(unit)[0]), IsAsciiAlnum(unit[0])) << int(c);
  }
}

TEST(PhraseMatchTest, TheFilterOfWordPairsPassesOverMostPairsATextLacks) {
  std::u16string text;
  for (int i = 0; i < 500; ++i) text += u"w" + FromUtf8(std::to_string(i)) + u" ";
  const std::string filter = WordPairFilter(text);
  EXPECT_EQ(filter.size(), 499u);  // a byte a pair
  int passed = 0;
  for (int i = 0; i < 1000; ++i) {
    const std::u16string first = u"w" + FromUtf8(std::to_string(i));
    EXPECT_TRUE(
        i >= 499 ||
        MayHoldWordPair(filter, WordPairKey(first, u"w" + FromUtf8(std::to_string(i + 1)))));
    passed += MayHoldWordPair(filter, WordPairKey(first, u"w" + FromUtf8(std::to_string(i + 2))));
  }
  EXPECT_LT(passed, 50);
  // Words further apart than a phrase's gap, and a text of no pair.
  EXPECT_FALSE(
      MayHoldWordPair(WordPairFilter(u"open           file"), WordPairKey(u"open", u"file")));
  EXPECT_FALSE(MayHoldWordPair(WordPairFilter(u"龙井"), WordPairKey(u"open", u"file")));
}

class QuerySyntaxSiteTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir("query-syntax");
    site_ = ServeStaticSite(TROVANO_SAMPLE_SITE).release();
    RunCrawl(testing::TestOptions(site_->base_url() + "/index.html", data()), nullptr);
    service_ = new SearchService(data(), TROVANO_TEST_SYSTEM_PATH, 0);
  }
  static void TearDownTestSuite() {
    delete service_;
    delete site_;
    delete dir_;
  }
  static std::filesystem::path data() { return dir_->path() / "data"; }
  // The paths of every result.
  static std::vector<std::string> Paths(const SearchAnswer& answer) {
    std::vector<std::string> paths;
    for (const SearchHit& hit : answer.hits)
      paths.push_back(hit.url.substr(site_->base_url().size()));
    return paths;
  }
  static SearchAnswer Search(const std::string& query) {
    return service_->Search({query, 0, 1, 100});
  }

  static TempDir* dir_;
  static BackgroundServer* site_;
  static SearchService* service_;
};

TempDir* QuerySyntaxSiteTest::dir_ = nullptr;
BackgroundServer* QuerySyntaxSiteTest::site_ = nullptr;
SearchService* QuerySyntaxSiteTest::service_ = nullptr;

bool Holds(const std::vector<std::string>& paths, const std::string& path) {
  return std::find(paths.begin(), paths.end(), path) != paths.end();
}

// Each query's results: exactly `only` when given, else holding every page of `with` and none
// of `without`; or exactly those of `same_as`.
TEST_F(QuerySyntaxSiteTest, TableOfMarkedQueries) {
  struct Case {
    const char* query;
    std::vector<std::string> only;
    std::vector<std::string> with;
    std::vector<std::string> without;
    const char* same_as = nullptr;
  } cases[] = {
      // A phrase: its words side by side in this order; the loose words are on more pages.
      {"\"years old\"", {"/en/chess.html", "/en/museum.html"}, {}, {}},
      {"\"old years\"", {}, {}, {"/en/chess.html"}},
      {"\"CAREFUL restoration\" lighthouse", {"/en/lighthouse.html"}, {}, {}},
      // Chinese: the characters side by side, whatever the segmenter cut, in either script.
      {"\"西湖龙井\"", {"/news/tea.html"}, {}, {}},
      {"“湖龙”", {"/news/tea.html"}, {}, {}},
      {"\"龙井西湖\"", {}, {}, {"/news/tea.html"}},
      {"\"台湾高铁\"", {}, {"/tw/hsr.html"}, {}},
      // Exclusion, also of a phrase's page.
      {"lighthouse -keeper", {}, {"/en/index.html"}, {"/en/lighthouse.html"}},
      {"\"years old\" -bronze", {"/en/chess.html"}, {}, {}},
      {"西湖 -龙井", {}, {}, {"/news/tea.html"}},
      // OR widens: either word's page, where the two words together find only the list.
      {"marathon OR volcano", {}, {"/en/marathon.html", "/en/volcano.html"}, {}},
      {"marathon volcano", {"/en/index.html"}, {}, {}},
      // Marks that mark nothing are read as the text they are.
      {"\"lighthouse", {}, {}, {}, "lighthouse"},
      {"lighthouse -", {}, {}, {}, "lighthouse"},
      {"OR lighthouse", {}, {}, {}, "or lighthouse"},
      {"under-twelve", {}, {"/en/chess.html"}, {}},
  };
  for (const Case& c : cases) {
    const std::vector<std::string> paths = Paths(Search(c.query));
    if (c.same_as) {
      EXPECT_EQ(paths, Paths(Search(c.same_as))) << c.query;
      EXPECT_FALSE(paths.empty()) << c.query;
      continue;
    }
    if (!c.only.empty() || (c.with.empty() && c.without.empty())) {
      std::vector<std::string> sorted = paths;
      std::sort(sorted.begin(), sorted.end());
      EXPECT_EQ(sorted, c.only) << c.query;
    }
    for (const std::string& path : c.with)
      EXPECT_TRUE(Holds(paths, path)) << c.query << " " << path;
    for (const std::string& path : c.without) {
      EXPECT_FALSE(Holds(paths, path)) << c.query << " " << path;
    }
  }
}

// A data folder without the filters of word pairs (made before them) reads every page's text and
// gives the same answers.
TEST_F(QuerySyntaxSiteTest, PhrasesAnswerAlikeWithoutTheFiltersOfWordPairs) {
  TempDir old("query-syntax-old");
  std::filesystem::copy(data(), old.path() / "data", std::filesystem::copy_options::recursive);
  {
    Database tables((old.path() / "data" / "trovano.db").string());
    tables.Exec("DROP TABLE page_word_pairs");
  }
  SearchService without(old.path() / "data", TROVANO_TEST_SYSTEM_PATH, 0);
  for (const char* query : {"\"years old\"", "\"old years\"", "\"CAREFUL restoration\" lighthouse",
                            "\"years old\" -bronze", "\"the lighthouse\"", "\"西湖龙井\""}) {
    SearchAnswer with_filters = Search(query);
    EXPECT_EQ(testing::AnswerText(with_filters),
              testing::AnswerText(without.Search({query, 0, 1, 100})))
        << query;
  }
}

// The answer says how it read the query and which words of the index it searched.
TEST_F(QuerySyntaxSiteTest, TheAnswerSaysHowItReadTheQuery) {
  const nlohmann::json read =
      AnswerJson(Search("\"Old lighthouse\" -keeper marathon OR volcano e-mail"));
  EXPECT_EQ(read["read"]["phrases"], nlohmann::json::array({"Old lighthouse"}));
  EXPECT_EQ(read["read"]["excluded"], nlohmann::json::array({"keeper"}));
  EXPECT_EQ(read["read"]["alternatives"], nlohmann::json::parse(R"([["marathon", "volcano"]])"));
  const nlohmann::json plain = AnswerJson(Search("restorations"));
  EXPECT_EQ(plain["words"], nlohmann::json::array({"restorations"}));
  EXPECT_EQ(plain["searched"], nlohmann::json::array({"restor"}));
  EXPECT_EQ(plain["read"]["phrases"], nlohmann::json::array());

  const SearchAnswer excluded_only = Search("-lighthouse");
  EXPECT_EQ(excluded_only.total, 0);
  EXPECT_EQ(excluded_only.message, "The query only leaves words out; add a word to search for.");
}

}  // namespace
}  // namespace trovano::host

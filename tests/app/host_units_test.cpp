// Units of the host: robots.txt rules, canonical addresses, decoding, snippets, languages,
// CORS origins, ranking.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <set>
#include <utility>

#include "app/base/text_util.h"
#include "app/base/web_address.h"
#include "app/convert/decode.h"
#include "app/convert/html_markup.h"
#include "app/crawl/robots.h"
#include "app/query/group_postings.h"
#include "app/query/page_sets.h"
#include "app/query/scorer.h"
#include "app/query/search_service.h"
#include "app/serve/cors.h"
#include "app/store/host_store.h"
#include "app/text/language.h"
#include "app/text/spelling.h"
#include "app/text/stemmer.h"
#include "host_test_support.h"
#include "shared/error.h"
#include "shared/text.h"

namespace trovano::host {
namespace {

TEST(RobotsTest, LongestRuleWinsAndAgentGroupBeatsStar) {
  const char* text =
      "User-agent: *\nDisallow: /private/\nAllow: /private/open.html\n\n"
      "User-agent: OtherBot\nDisallow: /\n";
  RobotsRules rules(text, "TrovanoBot");
  EXPECT_TRUE(rules.Allowed("/index.html"));
  EXPECT_FALSE(rules.Allowed("/private/notes.html"));
  EXPECT_TRUE(rules.Allowed("/private/open.html"));
  RobotsRules other(text, "OtherBot");
  EXPECT_FALSE(other.Allowed("/index.html"));
  EXPECT_TRUE(RobotsRules("User-agent: *\nDisallow:\n", "x").Allowed("/a"));
  EXPECT_TRUE(RobotsRules().Allowed("/anything"));
  EXPECT_EQ(PathOf("http://x.y:8080/a/b?c=1"), "/a/b?c=1");
  EXPECT_EQ(PathOf("http://x.y"), "/");
  EXPECT_EQ(OriginOf("http://x.y:8080/a/b"), "http://x.y:8080");
}

TEST(CanonicalUrlTest, Table) {
  struct {
    const char* in;
    const char* out;
  } rows[] = {
      {"http://x.y/a.html#top", "http://x.y/a.html"},
      {"HTTP://x.y//news//1.html", "http://x.y/news/1.html"},
      {"http://x.y/list.asp?path=a//b", "http://x.y/list.asp?path=a//b"},
      {"https://x.y/", "https://x.y/"},
      {"ftp://x.y/", ""},
      {"mailto:a@b.c", ""},
  };
  for (const auto& row : rows) EXPECT_EQ(CanonicalUrl(row.in), row.out) << row.in;
}

TEST(DecodeTest, CharsetsAndInvalidBytes) {
  EXPECT_EQ(DecodeCharset("\xD6\xD0\xCE\xC4", "GB2312"), u"中文");
  EXPECT_EQ(DecodeCharset("\xA4\xA4\xA4\xE5", "big5"), u"中文");
  EXPECT_EQ(DecodeCharset("\xEF\xBB\xBF\xE4\xB8\xAD", "UTF-8"), u"中");
  EXPECT_EQ(DecodeCharset("a\xFF"
                          "b",
                          "gbk"),
            u"a\uFFFDb");
  EXPECT_EQ(DecodeCharset("\xD6\xD0", "no-such-charset"), u"中");
  EXPECT_EQ(CharsetOfContentType("text/html; Charset=\"Big5\""), "big5");
  EXPECT_TRUE(LooksBinary(std::string("GIF89a\0\0", 8)));
  EXPECT_FALSE(LooksBinary("<html>"));
}

TEST(TextUtilTest, EscapeCollapseBody) {
  EXPECT_EQ(HtmlEscape("<a href=\"x\">'&'</a>"),
            "&lt;a href=&quot;x&quot;&gt;&#39;&amp;&#39;&lt;/a&gt;");
  EXPECT_EQ(Collapse(u"  a \t\n b\u3000c  "), u"a b c");
  EXPECT_EQ(BodyOf(u"<html><BODY class=x>in</Body></html>"), u"in");
  EXPECT_EQ(BodyOf(u"no body"), u"no body");
  EXPECT_EQ(CountOccurrences(u"aaaa", u"aa"), 2);
}

TEST(HrefValuesTest, ValueOfHrefWhateverComesBeforeIt) {
  std::u16string html =
      u"<a target=\"_top\" href=\"x.html\">1</a>"
      u"<A class='c' HREF='y.html'>2</A>"
      u"<a title=t href=z.html?a=1&amp;b=2>3</a>"
      u"<a data-href=\"no.html\" href = \"w.html\">4</a>"
      u"<a\nname=\"href=n\"\thref=\"v.html\">5</a>"
      u"<a name=\"anchor\">no href</a><abbr href=\"not-a-link\">6</abbr>"
      u"<a href=\"\">empty</a>";
  std::vector<std::u16string> expected = {u"x.html", u"y.html", u"z.html?a=1&amp;b=2",
                                          u"w.html", u"v.html", u""};
  EXPECT_EQ(HrefValues(html, u"a"), expected);
  EXPECT_EQ(HrefValues(u"<head><BASE target=_self Href=\"http://h/d/\"></head>", u"base"),
            std::vector<std::u16string>{u"http://h/d/"});
}

// The frontier's kept sequence number and queued count agree with the table, also for a store
// opened on a run left open by another one.
TEST(HostStoreTest, FrontierCountersFollowTheTable) {
  testing::TempDir dir("frontier");
  std::string path = (dir.path() / "trovano.db").string();
  auto table_count = [](HostStore& store) {
    Database s_tables(store.path());
    Statement s(s_tables, "SELECT count(*) FROM frontier WHERE web_id = 1 AND done = 0");
    s.Step();
    return s.Int(0);
  };
  {
    HostStore store(path);
    Frontier& frontier = store.frontier();
    frontier.StartRun(1, "http://h/");
    EXPECT_TRUE(frontier.Enqueue(1, "http://h/a", 0));
    EXPECT_TRUE(frontier.Enqueue(1, "http://h/b", 1));
    EXPECT_FALSE(frontier.Enqueue(1, "http://h/a", 2));
    frontier.MarkDone(1, "http://h/a", "indexed");
    frontier.MarkDone(1, "http://h/a", "unchanged");  // already done: the count stays
    EXPECT_EQ(frontier.QueuedCount(1), 1);
    EXPECT_EQ(table_count(store), 1);
  }
  HostStore reopened(path);
  Frontier& frontier = reopened.frontier();
  EXPECT_EQ(frontier.QueuedCount(1), 1);
  EXPECT_TRUE(frontier.Enqueue(1, "http://h/c", 1));
  EXPECT_EQ(frontier.QueuedCount(1), table_count(reopened));
  std::vector<std::string> order;
  while (auto next = frontier.NextQueued(1)) {
    order.push_back(next->url);
    frontier.MarkDone(1, next->url, "indexed");
  }
  EXPECT_EQ(order, (std::vector<std::string>{"http://h/b", "http://h/c"}));
  EXPECT_EQ(frontier.QueuedCount(1), 0);
  Database s_tables(reopened.path());
  Statement s(s_tables, "SELECT outcome FROM frontier WHERE url = 'http://h/a'");
  ASSERT_TRUE(s.Step());
  EXPECT_EQ(s.Text(0), "unchanged");
  // The addresses a store remembers as queued belong to one site and one run: another site
  // queues the same address, and a new run of the site queues its addresses again.
  EXPECT_TRUE(frontier.Enqueue(2, "http://h/b", 0));
  EXPECT_FALSE(frontier.Enqueue(1, "http://h/b", 0));
  frontier.StartRun(1, "http://h/");
  EXPECT_TRUE(frontier.Enqueue(1, "http://h/b", 0));
  EXPECT_EQ(frontier.QueuedCount(1), 1);
  EXPECT_EQ(table_count(reopened), 1);
}

// Rows deleted in bulk (a site's terms once written to the index files, here a frontier
// cleared by a new run) leave free pages; the store gives them back to the file system once
// they are more than a quarter of the file, also while a searcher is reading.
TEST(HostStoreTest, ReclaimsFreePagesOnlyWhenTheyAreManyAndKeepsEveryRow) {
  testing::TempDir dir("reclaim");
  std::string path = (dir.path() / "trovano.db").string();
  HostStore store(path);
  Frontier& frontier = store.frontier();
  auto pragma = [&](const char* name) {
    Database db(path);
    Statement s(db, (std::string("PRAGMA ") + name).c_str());
    s.Step();
    return s.Int(0);
  };
  // A frontier of many addresses, cleared by a new run that queues one.
  auto queue_many_then_one = [&] {
    frontier.StartRun(1, "http://h/");
    Transaction t = store.Begin();
    for (int i = 0; i < 5000; ++i) frontier.Enqueue(1, "http://h/page-" + std::to_string(i), 1);
    t.Commit();
    EXPECT_FALSE(store.ReclaimFreePages());  // nothing free yet
    frontier.StartRun(1, "http://h/");
    frontier.Enqueue(1, "http://h/kept", 0);
    ASSERT_GT(pragma("freelist_count") * 4, pragma("page_count"));
  };
  queue_many_then_one();
  int64_t pages_before = pragma("page_count");
  EXPECT_TRUE(store.ReclaimFreePages());
  EXPECT_EQ(pragma("freelist_count"), 0);
  EXPECT_LT(pragma("page_count"), pages_before);
  EXPECT_EQ(std::filesystem::file_size(path),
            static_cast<uintmax_t>(pragma("page_count") * pragma("page_size")));
  EXPECT_FALSE(store.ReclaimFreePages());  // nothing left to give back
  EXPECT_EQ(frontier.NextQueued(1)->url, "http://h/kept");

  queue_many_then_one();
  HostStore searcher(path, /*read_only=*/true);
  ReadSnapshot reading = searcher.Snapshot();
  EXPECT_EQ(searcher.frontier().QueuedCount(1), 1);
  EXPECT_NO_THROW(store.ReclaimFreePages());  // done or left as it is, never an error
  EXPECT_EQ(searcher.frontier().QueuedCount(1), 1);
  EXPECT_EQ(frontier.QueuedCount(1), 1);
}

// The stems a word being typed may have run past: those after which the rest begins an ending.
TEST(StemsTypedPastTest, PrefixesFollowedByTheStartOfAnEnding) {
  using Stems = std::vector<std::string_view>;
  const struct {
    std::string_view typed;
    Stems stems;
  } cases[] = {
      {"formatti", {"formatt", "format"}},      // formatting, the t doubled
      {"formatt", {"format"}},                  // the doubled t alone
      {"dimensioni", {"dimension", "dimens"}},  // dimensioning
      {"opera", {"oper"}},                      // operation, operator
      {"tables", {"table", "tabl", "tab"}},     // the longest the index holds is taken
      {"cart", {}},                             // no ending starts with t
      {"ab", {}},                               // shorter than the shortest stem
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(StemsTypedPast(c.typed, 3), c.stems) << c.typed;
  // Plain evidence of a common ending, for a stem to stand beside words that begin as typed.
  EXPECT_TRUE(ShowsCommonEnding("conditio", "condit"));
  EXPECT_TRUE(ShowsCommonEnding("formattin", "format"));  // past the doubled t
  EXPECT_TRUE(ShowsCommonEnding("operat", "oper"));
  EXPECT_FALSE(ShowsCommonEnding("formatti", "format"));  // one letter of it only
  EXPECT_FALSE(ShowsCommonEnding("dimen", "dim"));        // another ending's start
  EXPECT_FALSE(ShowsCommonEnding("table", "chair"));
}

TEST(SnippetTest, WindowStartsNearTheFirstTermAndMarksEveryTerm) {
  std::u16string text = std::u16string(100, u'x') + u" Lighthouse open; the lighthouse keeper";
  auto parts = MakeSnippet(text, {u"lighthouse"}, 60);
  std::string joined;
  int marked = 0;
  for (const auto& part : parts) {
    joined += part.highlighted ? "[" + part.text + "]" : part.text;
    marked += part.highlighted;
  }
  EXPECT_EQ(marked, 2);
  EXPECT_EQ(joined.rfind("…", 0), 0u);
  EXPECT_NE(joined.find("[Lighthouse]"), std::string::npos);
  EXPECT_TRUE(MakeSnippet(u"", {u"a"}, 10).empty());
  // A digit is marked as a word of its own only, not inside a number.
  std::string digits;
  for (const auto& part : MakeSnippet(u"第 1 頁 (2021), 1: Page 1", {u"1"}, 60)) {
    digits += part.highlighted ? "[" + part.text + "]" : part.text;
  }
  EXPECT_EQ(digits, "第 [1] 頁 (2021), [1]: Page [1]");
  // The window is placed by what is marked: not at the 1 of 2021 far before the page number.
  std::u16string numbers = u"In 2021 and 2019" + std::u16string(100, u' ') + u"see page 1.";
  std::string placed;
  for (const auto& part : MakeSnippet(numbers, {u"1"}, 40)) {
    placed += part.highlighted ? "[" + part.text + "]" : part.text;
  }
  EXPECT_NE(placed.find("page [1]"), std::string::npos) << placed;
  // An English term is marked where a word starts, never inside another word.
  std::string words;
  for (const auto& part : MakeSnippet(u"Merge and Unmerge: merged, re-merge", {u"merge"}, 60)) {
    words += part.highlighted ? "[" + part.text + "]" : part.text;
  }
  EXPECT_EQ(words, "[Merge] and Unmerge: [merged], re-[merge]");
}

// The one-pass term search finds what a search of each term on its own finds, on the sample
// site's pages: common, overlapping, repeated (past the 256 kept), Chinese and absent terms.
TEST(SnippetTest, OnePassTermSearchEqualsATermByTermSearch) {
  auto term_by_term = [](std::u16string_view text, const std::vector<std::u16string>& terms) {
    std::vector<std::pair<size_t, size_t>> hits;
    for (size_t t = 0; t < terms.size(); ++t) {
      if (terms[t].empty()) continue;
      size_t at = text.find(terms[t]);
      for (size_t n = 0; at != std::u16string_view::npos && n < 256; ++n) {
        hits.emplace_back(at, t);
        at = text.find(terms[t], at + terms[t].size());
      }
    }
    std::sort(hits.begin(), hits.end());
    return hits;
  };
  const std::vector<std::vector<std::u16string>> term_lists = {
      {u"the", u"a", u"e"},
      {u"aa", u"aaa", u"", u"ab"},
      {u"<", u"</p>", u"p>", u"\n"},
      {u"大熊猫", u"熊猫", u"熊", u"的"},
      {u"lighthouse", u"zephyr", u"light", u"house"},
      {u"@", u"\u4000", u"\u0040"},  // the filter's buckets: '@' and U+4000 share one
  };
  int pages = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(TROVANO_SAMPLE_SITE)) {
    if (entry.path().extension() != ".html") continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::u16string text = AsciiLower(FromUtf8(std::string(std::istreambuf_iterator<char>(in), {})));
    text += u"aaaaaaa";  // overlapping occurrences at the very end
    for (const auto& terms : term_lists) {
      EXPECT_EQ(TermOccurrences(text, terms), term_by_term(text, terms)) << entry.path();
    }
    ++pages;
  }
  EXPECT_GT(pages, 20);
  const std::u16string many(3000, u'x');  // more occurrences than are kept
  EXPECT_EQ(TermOccurrences(many, {u"x", u"xx"}), term_by_term(many, {u"x", u"xx"}));
}

// A page found by its title alone shows its lead sentence, not its navigation.
TEST(SnippetTest, TextWithoutTheTermsShowsTheLeadSentence) {
  struct Case {
    std::u16string text;
    std::string starts;  // the snippet's beginning
  };
  const Case cases[] = {
      {u"Home | News | About\nShort heading\nThe harbour opened a new pier for the ferries "
       u"this spring.\nFooter",
       "…The harbour opened"},
      {u"首页 | "
       u"新闻\n标题\n清明节前，杭州西湖开始采摘上市，茶农说今年雨水充足，新茶更好。\n版权所有",
       "…清明节前"},
      // No line ends a sentence: the longest line.
      {u"Home | News\na list of twenty words without any stop at its end\nFooter",
       "…a list of twenty"},
      {u"One whole sentence that is long enough to lead the page.", "One whole"},
  };
  for (const Case& c : cases) {
    auto parts = MakeSnippet(c.text, {u"zephyr"}, 40);
    ASSERT_FALSE(parts.empty());
    EXPECT_EQ(parts.front().text.rfind(c.starts, 0), 0u) << parts.front().text;
    EXPECT_FALSE(parts.front().highlighted);
  }
}

// Page and visitor languages: declared tags, the script fallback, Accept-Language preferences.
TEST(LanguageTest, CanonicalTagsAndPreferences) {
  const std::pair<std::pair<std::string, int>, std::string> pages[] = {
      {{"zh-Hant-TW", 1}, "zh-TW"},
      {{"zh-hk", 0}, "zh-TW"},
      {{"zh_CN", 2}, "zh-CN"},
      {{"zh", 2}, "zh-TW"},
      {{"zh", 0}, "zh-CN"},
      {{"en-GB", 1}, "en"},
      {{"FR", 3}, "fr"},
      {{"", 1}, "zh-CN"},
      {{"", 2}, "zh-TW"},
      {{"", 3}, "en"},
      {{"", 0}, ""},
      {{"<x>", 3}, "en"},
      {{"e", 0}, ""},
      {{"en--us", 0}, ""},
  };
  for (const auto& [page, language] : pages) {
    EXPECT_EQ(PageLanguage(page.first, page.second), language) << page.first << page.second;
  }
  const std::pair<std::string, std::string> visitors[] = {
      {"zh-TW,zh;q=0.9,en;q=0.8", "zh-TW"},
      {"en;q=0.5, zh-CN;q=0.9", "zh-CN"},
      {"*, de;q=0.7", "de"},
      {"fr;q=0, en-US;q=0.3", "en"},
      {"en;q=0.8, fr;q=0.8", "en"},
      {"zh;q=x, en;q=1.5", ""},
      {"", ""},
  };
  for (const auto& [header, language] : visitors) {
    EXPECT_EQ(PreferredLanguage(header), language) << header;
  }
}

TEST(CorsTest, OriginsAreCanonicalOrRefused) {
  const std::pair<std::string, std::string> origins[] = {
      {"https://Example.ORG", "https://example.org"},
      {"http://example.org:80", "http://example.org"},
      {"https://example.org:8443", "https://example.org:8443"},
      {"http://127.0.0.1:8000", "http://127.0.0.1:8000"},
      {"http://[::1]:8000", "http://[::1]:8000"},
      {"https://example.org/", ""},
      {"https://example.org/path", ""},
      {"example.org", ""},
      {"ftp://example.org", ""},
      {"https://user@example.org", ""},
      {"https://example.org:0", ""},
      {"https://example.org:99999", ""},
      {"https://example.org:", ""},
      {"https://", ""},
      {"null", ""},
  };
  for (const auto& [given, canonical] : origins) {
    EXPECT_EQ(CanonicalOrigin(given).value_or(""), canonical) << given;
  }
  try {
    CorsPolicy policy({"https://example.org", "https://example.org/"});
    ADD_FAILURE() << "an origin with a path was taken";
  } catch (const Error& e) {
    EXPECT_EQ(e.number(), 5);
  }
}

TEST(RankingTest, FieldScorePrefersTitleHitsAndShortTexts) {
  RankingWeights weights;
  CorpusFigures corpus{100, {10, 20, 100, 400}};
  std::array<float, kFieldCount> lengths = {10, 20, 100, 400};
  std::array<float, kFieldCount> long_page = {10, 20, 1000, 4000};
  auto counts = [](std::initializer_list<std::pair<Field, int>> fields) {
    FieldCounts c;
    for (auto [field, n] : fields) c.Add(field, n);
    return c;
  };
  double title_hit = FieldScore(weights, corpus, 1.0, counts({{Field::kTitle, 1}}), lengths);
  double main_hit = FieldScore(weights, corpus, 1.0, counts({{Field::kMain, 1}}), lengths);
  double body_hit = FieldScore(weights, corpus, 1.0, counts({{Field::kBody, 1}}), lengths);
  double long_main = FieldScore(weights, corpus, 1.0, counts({{Field::kMain, 1}}), long_page);
  EXPECT_GT(title_hit, main_hit);
  EXPECT_GT(main_hit, body_hit);
  EXPECT_GT(main_hit, long_main);
  EXPECT_EQ(FieldScore(weights, corpus, 1.0, FieldCounts(), lengths), 0.0);
  // A word on every page weighs almost nothing.
  EXPECT_LT(InverseDocumentFrequency(100, 100), 0.01);
}

// The set operations (and the places of the common pages) give what the standard algorithms give,
// on every road (a branch-free merge for lists of like sizes, galloping for a far shorter list,
// the bitmaps of one list or of both) and at the edges.
TEST(PageSetsTest, SameAsTheStandardAlgorithms) {
  std::mt19937_64 random(7);
  auto list = [&](size_t size, int64_t range) {
    std::set<int64_t> ids;
    std::uniform_int_distribution<int64_t> id(0, range);
    while (ids.size() < size) ids.insert(id(random));
    return PageList(ids.begin(), ids.end());
  };
  std::vector<std::pair<PageList, PageList>> cases = {
      {{}, {}},
      {{}, {1, 2}},
      {{5}, {5}},
      {{1, 3, 5}, {2, 4, 6}},
      {{9}, {1, 2, 3, 9}},
      {{0, 1000}, list(500, 1000)},  // the far ends of the longer list
  };
  for (auto [small, large] : std::vector<std::pair<size_t, size_t>>{
           {10, 10}, {300, 5000}, {3000, 5000}, {1, 40000}, {40, 40000}, {2000, 40000}}) {
    cases.emplace_back(list(small, 50000), list(large, 50000));
  }
  for (const auto& [a, b] : cases) {
    PageList both, either;
    std::set_intersection(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(both));
    std::set_union(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(either));
    EXPECT_EQ(Intersect(a, b), both) << a.size() << " and " << b.size();
    EXPECT_EQ(Intersect(b, a), both) << b.size() << " and " << a.size();
    EXPECT_EQ(Unite(a, b), either) << a.size() << " and " << b.size();
    EXPECT_EQ(Unite(b, a), either) << b.size() << " and " << a.size();
    for (auto [x, y] : {std::pair{&a, &b}, std::pair{&b, &a}}) {
      CommonPlaces common = IntersectPlaces(*x, *y);
      PageList in_x, in_y;
      for (uint32_t at : common.in_a) in_x.push_back((*x)[at]);
      for (uint32_t at : common.in_b) in_y.push_back((*y)[at]);
      EXPECT_EQ(in_x, both) << x->size() << " and " << y->size();
      EXPECT_EQ(in_y, both) << x->size() << " and " << y->size();
      const PageBits x_bits(*x), y_bits(*y);
      for (const CommonPlaces& by_bits :
           {IntersectPlaces(*x, y_bits), IntersectPlaces(x_bits, y_bits)}) {
        EXPECT_EQ(by_bits.in_a, common.in_a) << x->size() << " and " << y->size();
        EXPECT_EQ(by_bits.in_b, common.in_b) << x->size() << " and " << y->size();
      }
    }
    for (const PageList* x : {&a, &b}) {
      const PageBits bits(*x);
      for (size_t at = 0; at < x->size(); ++at) EXPECT_EQ(bits.PlaceOf((*x)[at]), at);
      EXPECT_EQ(bits.PlaceOf(-1), UINT32_MAX);
      EXPECT_EQ(bits.PlaceOf(50001), UINT32_MAX);
    }
  }
  // A bitmap is made only where it takes no more memory than the list.
  EXPECT_FALSE(PageBits::WorthIt({}));
  EXPECT_FALSE(PageBits::WorthIt({5, 100000}));
  EXPECT_TRUE(PageBits::WorthIt(list(2000, 50000)));
}

// A group asked alone is visited highest reach first and stops once the reach falls below the
// worst page kept: the reach must bound the score of every page for every query and visitor, to
// the last bit, and the visit order must meet the reaches falling.
TEST(ScoreBoundTest, TheReachOfAShareBoundsItsScoreForEveryQuery) {
  const RankingWeights weights;
  std::mt19937_64 random(11);
  std::uniform_real_distribution<double> share_of(0.0, 30.0);
  GroupPostings group;
  for (int64_t page = 1; page <= 400; ++page) {
    GroupShare share;
    share.score = page % 50 == 0 ? share.score : share_of(random);  // some equal, at 0
    share.in_title = page % 3 == 0;
    share.page.script = static_cast<uint8_t>(page % 4);
    share.page.language = static_cast<uint16_t>(page % 5);
    share.page.title_terms = static_cast<uint8_t>(page % 7 == 0 ? kTitleTermsCap : page % 4);
    group.pages.push_back(page);
    group.shares.push_back(share);
  }
  for (int script = -1; script < 4; ++script) {
    for (int visitor = 0; visitor < 5; ++visitor) {
      for (int64_t terms = 1; terms < 4; ++terms) {
        const Scorer scorer(weights, {terms, terms, false, false, script, visitor});
        ASSERT_TRUE(scorer.CanBoundScores());
        for (const GroupShare& share : group.shares) {
          for (bool every_word : {false, true}) {
            const TitleHolds title{share.in_title, share.in_title};
            EXPECT_GE(scorer.HighestReach(share),
                      scorer.Score(share.score, title, every_word, share.page));
          }
        }
      }
    }
  }
  const std::vector<uint32_t> order =
      PlacesByReach(group, [&](const GroupShare& share) { return TitleReach(weights, share); });
  ASSERT_EQ(order.size(), group.pages.size());
  EXPECT_EQ(std::set<uint32_t>(order.begin(), order.end()).size(), order.size());
  for (size_t i = 1; i < order.size(); ++i) {
    const double before = TitleReach(weights, group.shares[order[i - 1]]);
    const double after = TitleReach(weights, group.shares[order[i]]);
    EXPECT_TRUE(before > after || (before == after && order[i - 1] < order[i])) << i;
  }
}

// A group's postings hold, for each page, the word's score where the page holds the word and
// otherwise the characters' share, bit for bit what scoring each term at query time gives; a page
// holding only some characters is not in the group.
TEST(GroupPostingsTest, SharesAreThoseOfScoringEachTerm) {
  RankingWeights weights;
  CorpusFigures corpus{50, {8, 20, 100, 300}};
  std::map<int64_t, LengthNorms> norms;
  for (int64_t page : {1, 2, 3, 4, 6, 9}) {
    float grow = static_cast<float>(page);
    norms[page] = PageLengthNorms(weights, corpus, {8 * grow, 20, 100 / grow, 300 + grow});
  }
  auto counts = [](int title, int body) {
    FieldCounts c;
    if (title > 0) c.Add(Field::kTitle, title);
    c.Add(Field::kBody, body);
    return c;
  };
  TermPageList word{{2, 6, 7}, {counts(1, 2), counts(0, 1), counts(0, 3)}, 1.7};
  TermPageList first{
      {1, 3, 4, 6, 9}, {counts(1, 1), counts(0, 2), counts(2, 2), counts(0, 1), counts(1, 4)}, 2.1};
  TermPageList second{{1, 2, 4, 9}, {counts(1, 3), counts(0, 1), counts(0, 5), counts(1, 1)}, 0.9};
  GroupPostings group =
      BuildGroupPostings(weights, &word, {&first, &second}, [&](int64_t page) -> PageFacts {
        auto found = norms.find(page);
        if (found == norms.end()) return {};  // page 7: no page has it
        PageTraits traits;
        traits.language = static_cast<uint16_t>(page);
        traits.indexed = true;
        return {&found->second, traits};
      });
  ASSERT_EQ(group.pages, (PageList{1, 2, 4, 6, 7, 9}));
  auto characters = [&](size_t a, size_t b, int64_t page) {
    double sum = FieldScore(weights, first.idf, first.counts[a], norms[page]);
    sum += FieldScore(weights, second.idf, second.counts[b], norms[page]);
    return weights.characters_only * sum / 2.0;
  };
  std::vector<double> expected = {characters(0, 0, 1),
                                  FieldScore(weights, word.idf, word.counts[0], norms[2]),
                                  characters(2, 2, 4),
                                  FieldScore(weights, word.idf, word.counts[1], norms[6]),
                                  0.0,
                                  characters(4, 3, 9)};
  std::vector<double> scores;
  std::vector<int> in_title, languages;
  for (const GroupShare& share : group.shares) {
    scores.push_back(share.score);
    in_title.push_back(share.in_title);
    languages.push_back(share.page.indexed ? share.page.language : -1);
  }
  EXPECT_EQ(scores, expected);
  EXPECT_EQ(in_title, (std::vector<int>{1, 1, 0, 0, 0, 1}));
  EXPECT_EQ(languages, (std::vector<int>{1, 2, 4, 6, -1, 9}));

  GroupPostings characters_only =
      BuildGroupPostings(weights, nullptr, {&first, &second}, [&](int64_t page) {
        return PageFacts{&norms[page], {}};
      });
  EXPECT_EQ(characters_only.pages, (PageList{1, 4, 9}));
  EXPECT_EQ(characters_only.shares[1].score, characters(2, 2, 4));
}

// A cursor finds every page of its list asked in ascending order, by steps or by long jumps.
TEST(GroupPostingsTest, CursorSeeksAlongAscendingPages) {
  PageList pages;
  for (int64_t id = 3; id < 3000; id += 7) pages.push_back(id);
  for (int64_t stride : {1, 5, 700}) {
    PageCursor cursor(&pages);
    for (int64_t id = 0; id < 3010; id += stride) {
      auto at = std::lower_bound(pages.begin(), pages.end(), id);
      size_t expected = at != pages.end() && *at == id ? static_cast<size_t>(at - pages.begin())
                                                       : PageCursor::kAbsent;
      ASSERT_EQ(cursor.Seek(id), expected) << id << " by " << stride;
    }
  }
}

// The pages of either group, each with the higher share; the second group's shares weighted.
TEST(GroupPostingsTest, EitherGroupKeepsEachPagesHigherShare) {
  auto group = [](std::vector<std::pair<int64_t, double>> shares) {
    GroupPostings postings;
    for (auto [page, score] : shares) {
      postings.pages.push_back(page);
      GroupShare share;
      share.score = score;
      share.in_title = score > 5;
      postings.shares.push_back(share);
    }
    return postings;
  };
  GroupPostings typed = group({{1, 2.0}, {4, 3.0}, {6, 1.0}});
  GroupPostings longer = group({{2, 10.0}, {4, 3.0}, {6, 4.0}});
  GroupPostings either = EitherGroupPostings(typed, longer, 0.5);
  EXPECT_EQ(either.pages, (PageList{1, 2, 4, 6}));
  std::vector<double> scores;
  for (const GroupShare& share : either.shares) scores.push_back(share.score);
  EXPECT_EQ(scores, (std::vector<double>{2.0, 5.0, 3.0, 2.0}));
  EXPECT_TRUE(either.shares[1].in_title);  // page 2's share is the longer word's, title and all
  EXPECT_EQ(either.shares.size(), either.pages.size());
}

TEST(SpellingTest, VariantsOneEditAwayMostLikelySlipsFirst) {
  std::vector<std::string> variants = OneEditVariants("tabel");
  // Swaps first, then deletions, changes and additions; each once, never the word itself.
  EXPECT_EQ(std::vector<std::string>(variants.begin(), variants.begin() + 4),
            (std::vector<std::string>{"atbel", "tbael", "taebl", "table"}));
  std::set<std::string> distinct(variants.begin(), variants.end());
  EXPECT_EQ(distinct.size(), variants.size());
  EXPECT_EQ(distinct.count("tabel"), 0u);
  for (const char* expected : {"tabl", "label", "tabels", "stabel"}) {
    EXPECT_EQ(distinct.count(expected), 1u) << expected;
  }
  // Too short, or not lower-case letters: nothing to guess from.
  for (const char* word : {"", "teh", "Tabel", "tab3l", "表格表格", "abcdefghijklmnopqrstu"}) {
    EXPECT_TRUE(OneEditVariants(word).empty()) << word;
  }
}

TEST(SpellingTest, ReplaceWordKeepsTheQueryAroundIt) {
  const struct {
    const char* query;
    const char* word;
    const char* replacement;
    const char* expected;
  } cases[] = {
      {"pivot tabel", "tabel", "table", "pivot table"},
      {"Tabel of contents", "tabel", "table", "Table of contents"},
      {"TABEL", "tabel", "table", "Table"},
      {"tabels tabel", "tabel", "table", "tabels table"},  // a word of its own only
      {"数据透视tabel", "tabel", "table", "数据透视table"},
      {"pivot", "tabel", "table", "pivot"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ReplaceWord(c.query, c.word, c.replacement), c.expected) << c.query;
  }
}

}  // namespace
}  // namespace trovano::host

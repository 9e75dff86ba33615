// What the host makes of a text before it reaches the index: the visible text of a page, the
// terms of pages and queries (segmenter words per sentence, words inside words, single Han
// characters, English stems), the stored byte form of term counts, and opening a data folder
// made by the previous version.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "app/convert/page_text.h"
#include "app/query/search_service.h"
#include "app/store/host_store.h"
#include "app/store/term_postings.h"
#include "app/text/han_lexicon.h"
#include "app/text/term_analyzer.h"
#include "host_test_support.h"
#include "segmentation/word_segmentation.h"
#include "shared/error.h"
#include "shared/text.h"

namespace trovano::host {
namespace {

TEST(VisibleTextTest, KeepsWhatAReaderSees) {
  struct Case {
    std::u16string html, text;
  } cases[] = {
      {u"<p>Hello <b>Wor</b>ld</p><p>Next</p>", u"Hello World\nNext"},
      {u"<ul><li><a href=a>Home</a></li><li>News</li></ul>", u"Home\nNews"},
      {u"<a href=x>visitors</a><a href=y>New</a>", u"visitors New"},
      {u"<script>var a = '<p>x</p>';</script>Text<SCRIPT>b()</script >", u"Text"},
      {u"<!-- <p>hidden</p> -->A&amp;B &lt;script&gt;", u"A&B <script>"},
      {u"<style>p{}</style>x<br>y", u"x\ny"},
      {u"a < b and c>d", u"a < b and c>d"},
      {u"&#x4E2D;&#25991;&nbsp;&bogus;", u"中文 &bogus;"},
      {u"&copy; 2024 &mdash; A&hellip;", u"© 2024 — A…"},
      {u"  <div>\n  spaced \t out  </div>  ", u"spaced out"},
      {u"<p>unclosed <script>never ends", u"unclosed"},
  };
  for (const Case& c : cases) EXPECT_EQ(VisibleText(c.html), c.text) << ToUtf8(c.html);
  EXPECT_EQ(DecodeCharacterReferences(u"&lt;script&gt;alert(1)&#0;"), u"<script>alert(1)&#0;");
  EXPECT_EQ(TitleElement(u"<head><TITLE lang=en>a &lt;b&gt;</Title><titles>"), u"a &lt;b&gt;");
  EXPECT_EQ(TitleElement(u"<titles>x</titles>"), u"");
  EXPECT_EQ(TitleElement(u"<title>never closed"), u"");
}

TEST(TermPostingsTest, EntriesRoundTripAndDamagedBytesFail) {
  std::vector<TermEntry> entries;
  FieldCounts counts;
  counts.Add(Field::kTitle, 300);  // capped at 255
  counts.Add(Field::kBody, 2);
  EXPECT_EQ(counts.Get(Field::kTitle), 255);
  EXPECT_TRUE(counts.InTitleFamily());
  for (int64_t key : {1, 2, 130, 16777215}) entries.push_back({key, counts});
  std::string bytes = EncodeTermEntries(entries);
  std::vector<TermEntry> back = DecodeTermEntries(bytes);
  ASSERT_EQ(back.size(), entries.size());
  for (size_t i = 0; i < back.size(); ++i) {
    EXPECT_EQ(back[i].key, entries[i].key);
    EXPECT_EQ(back[i].counts.packed(), counts.packed());
  }
  EXPECT_TRUE(DecodeTermEntries("").empty());
  try {
    DecodeTermEntries(bytes.substr(0, bytes.size() - 1));
    FAIL() << "a truncated list decoded";
  } catch (const Error& e) {
    EXPECT_EQ(e.number(), static_cast<int32_t>(ErrorNumber::kTypeMismatch));
  }
  EXPECT_THROW(DecodeTermEntries(std::string(11, '\xFF')), Error);
}

// The counts of a term only in the whole text, or in the main text too, take one or two bytes;
// a list written before the compact form (no leading zero byte, the packed value as it is)
// still reads as it was written.
TEST(TermPostingsTest, CountsOfTheWholeTextAreCompactAndOlderListsStillRead) {
  FieldCounts body_only, main_and_body, title;
  body_only.Add(Field::kBody, 3);
  main_and_body.Add(Field::kMain, 2);
  main_and_body.Add(Field::kBody, 5);
  title.Add(Field::kTitle, 1);
  EXPECT_EQ(EncodeTermEntries({{7, body_only}}), std::string("\x00\x07\x03", 3));
  EXPECT_EQ(EncodeTermEntries({{7, body_only}, {9, main_and_body}}),
            std::string("\x00\x07\x03\x02\x85\x04", 6));
  EXPECT_TRUE(EncodeTermEntries({}).empty());

  // Key 1 with the title once; key 3 with the whole text 3 times (1 << 24 | ... as varints).
  const std::string older("\x01\x01\x02\x80\x80\x80\x18", 7);
  std::vector<TermEntry> back = DecodeTermEntries(older);
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back[0].key, 1);
  EXPECT_EQ(back[0].counts.packed(), title.packed());
  EXPECT_EQ(back[1].key, 3);
  EXPECT_EQ(back[1].counts.packed(), body_only.packed());
  EXPECT_THROW(DecodeTermEntries(std::string("\x00\x01", 2)), Error);  // counts missing
}

// Saving a block writes the rows of the words whose pages changed and no other, and leaves the
// block's terms as a whole rewrite would.
TEST(TermTableTest, SavingABlockWritesOnlyTheWordsWhosePagesChanged) {
  testing::TempDir dir("changed-words");
  HostStore store((dir.path() / "trovano.db").string());
  PageTable& pages = store.pages();
  TermTable& terms = store.terms();
  const int64_t site = pages.SiteFor("h", "http://h/");
  FieldCounts once;
  once.Add(Field::kBody);
  auto store_page = [&](const std::string& url, const std::vector<std::string>& words) {
    std::optional<PageRow> known = pages.PageByUrl(url);
    PageRow page = known ? *known : *pages.PageById(pages.InsertPage(site, url));
    page.block = 1;
    std::vector<TermEntry> entries;
    for (const std::string& word : words) entries.push_back({terms.WordId(word), once});
    std::sort(entries.begin(), entries.end(),
              [](const TermEntry& a, const TermEntry& b) { return a.key < b.key; });
    pages.StorePage(page, entries);
  };
  store_page("http://h/1", {"shared", "kept", "gone"});
  store_page("http://h/2", {"shared", "other"});
  terms.SaveBlockTerms(terms.LoadBlockTerms(1));

  Database(store.path())
      .Exec(
          "CREATE TABLE written(word_id INTEGER); CREATE TABLE dropped(word_id INTEGER);"
          "CREATE TRIGGER w AFTER INSERT ON term_pages BEGIN "
          "INSERT INTO written VALUES(new.word_id); END;"
          "CREATE TRIGGER d AFTER DELETE ON term_pages BEGIN "
          "INSERT INTO dropped VALUES(old.word_id); END;");
  store_page("http://h/1", {"shared", "kept", "new"});  // "gone" goes, "new" comes
  BlockTerms block = terms.LoadBlockTerms(1);
  terms.SaveBlockTerms(block);

  auto ids = [&](const char* table) {
    Database db(store.path());
    Statement s(db, (std::string("SELECT word_id FROM ") + table + " ORDER BY 1").c_str());
    std::vector<int64_t> out;
    while (s.Step()) out.push_back(s.Int(0));
    return out;
  };
  EXPECT_EQ(ids("written"), std::vector<int64_t>{terms.WordId("new")});
  EXPECT_EQ(ids("dropped"), std::vector<int64_t>{terms.WordId("gone")});
  BlockTerms again = terms.LoadBlockTerms(1);
  ASSERT_EQ(again.words.size(), block.words.size());
  for (size_t i = 0; i < block.words.size(); ++i) {
    EXPECT_EQ(again.words[i].first, block.words[i].first);
    EXPECT_EQ(EncodeTermEntries(again.words[i].second), EncodeTermEntries(block.words[i].second));
  }
  EXPECT_EQ(block.words.size(), 4u);  // shared, kept, other, new
}

class TermAnalyzerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    lexicon_ = new HanLexicon(TROVANO_TEST_SYSTEM_PATH);
    segmenter_ = new WordSegmentation();
    segmenter_->Config(U16(TROVANO_TEST_SYSTEM_PATH));
  }
  static void TearDownTestSuite() {
    delete segmenter_;
    delete lexicon_;
  }
  static TermAnalyzer Analyzer(size_t limit = 0) {
    return TermAnalyzer(
        *lexicon_, [](std::u16string_view text) { return segmenter_->Segment(text); }, limit);
  }
  static std::vector<std::string> Terms(std::u16string_view text) {
    PageTerms terms;
    Analyzer().AddField(text, Field::kMain, &terms);
    std::vector<std::string> out;
    for (const auto& [term, counts] : terms.counts) out.push_back(term);
    std::sort(out.begin(), out.end());
    return out;
  }
  static bool Has(const std::vector<std::string>& terms, const std::string& term) {
    return std::find(terms.begin(), terms.end(), term) != terms.end();
  }
  static std::vector<std::string> Groups(std::u16string_view query, size_t limit = 25) {
    std::vector<std::string> out;
    for (const QueryGroup& g : Analyzer(limit).QueryGroups(query)) out.push_back(g.term);
    return out;
  }
  static HanLexicon* lexicon_;
  static WordSegmentation* segmenter_;
};
HanLexicon* TermAnalyzerTest::lexicon_ = nullptr;
WordSegmentation* TermAnalyzerTest::segmenter_ = nullptr;

TEST_F(TermAnalyzerTest, PagesKeepWordsInsideWordsCharactersAndStems) {
  ASSERT_GT(lexicon_->word_count(), 100000u);
  auto panda = Terms(u"大熊猫在成都。熊猫馆");
  for (const char* t : {"大熊猫", "熊猫", "大", "熊", "猫", "馆"}) EXPECT_TRUE(Has(panda, t)) << t;
  // English after the last Chinese word of a sentence, stems, common words kept.
  auto mixed = Terms(u"上海 Functions and the function keys");
  for (const char* t : {"上海", "function", "key", "the"}) EXPECT_TRUE(Has(mixed, t)) << t;
  EXPECT_FALSE(Has(mixed, "functions"));
  // Traditional characters are folded to their simplified forms.
  auto taiwan = Terms(u"臺灣高鐵");
  for (const char* t : {"台湾", "高铁", "台", "湾", "铁"}) EXPECT_TRUE(Has(taiwan, t)) << t;
  PageTerms counted;
  Analyzer().AddField(u"function functions. Function", Field::kTitle, &counted);
  EXPECT_EQ(counted.counts["function"].Get(Field::kTitle), 3);
  // A single digit is a word of the page; a single letter is not.
  auto numbered = Terms(u"HTML 匯出 - 第 1 頁 a 20");
  for (const char* t : {"html", "汇出", "1", "20"}) EXPECT_TRUE(Has(numbered, t)) << t;
  EXPECT_FALSE(Has(numbered, "a"));
  EXPECT_EQ(counted.lengths[static_cast<int>(Field::kTitle)], 3);
}

// A text's script is judged by the characters one script alone writes. 台, 同, 表, 致 are
// simplified forms (of 臺, 衕, 錶, 緻) that traditional text writes too: they judge nothing, so
// a traditional query of common characters is not taken for simplified.
TEST_F(TermAnalyzerTest, ScriptIsJudgedByCharactersOfOneScriptAlone) {
  const std::pair<const char16_t*, HanScript> cases[] = {
      {u"臺灣高鐵", HanScript::kTraditional},
      {u"台湾高铁", HanScript::kSimplified},
      {u"合併版本", HanScript::kTraditional},
      {u"合并单元格", HanScript::kSimplified},
      {u"打印机", HanScript::kSimplified},
      {u"发送", HanScript::kSimplified},
      {u"使用表格", HanScript::kNone},
      {u"合并", HanScript::kNone},
      {u"獲取 一致", HanScript::kTraditional},
      {u"搜尋表格文件", HanScript::kTraditional},
      {u"Lighthouse keepers", HanScript::kLatin},
      {u"2026", HanScript::kNone},
  };
  for (const auto& [text, script] : cases) {
    EXPECT_EQ(lexicon_->ScriptOf(text), script) << ToUtf8(text);
  }
}

TEST_F(TermAnalyzerTest, QueriesKeepEveryPartInTheOrderTyped) {
  EXPECT_EQ(Groups(u"轴"), std::vector<std::string>{"轴"});
  EXPECT_EQ(Groups(u"公式栏"), (std::vector<std::string>{"公式", "栏"}));
  auto groups = Analyzer(25).QueryGroups(u"公式栏");
  EXPECT_EQ(groups.front().characters, (std::vector<std::string>{"公", "式"}));
  // Characters side by side that the segmenter keeps no word of are one group, as typed.
  auto unsegmented = Analyzer(25).QueryGroups(u"一般來說 是");
  ASSERT_EQ(unsegmented.size(), 2u);
  EXPECT_EQ(unsegmented[0].term, "一般来说");
  EXPECT_EQ(unsegmented[0].characters, (std::vector<std::string>{"一", "般", "来", "说"}));
  EXPECT_EQ(unsegmented[0].shown, u"一般來說");
  EXPECT_EQ(unsegmented[1].term, "是");
  EXPECT_EQ(Groups(u"Page 1 of a"), (std::vector<std::string>{"page", "1", "of"}));
  EXPECT_EQ(Groups(u"臺灣 Lighthouse keepers"),
            (std::vector<std::string>{"台湾", "lighthous", "keeper"}));
  // The whole query counts, however long: the web segmenter sees pieces of 25 characters.
  std::u16string long_query =
      u"中华人民共和国国务院关于进一步加强城市规划建设管理工作的若干意见 sourdough";
  auto long_groups = Groups(long_query);
  EXPECT_TRUE(Has(long_groups, "若干意见")) << long_groups.size();
  EXPECT_TRUE(Has(long_groups, "sourdough"));
}

// Question and function words are optional groups, whatever the script they are typed in; the
// words that name what is sought are not.
TEST_F(TermAnalyzerTest, QuestionAndFunctionWordsAreOptional) {
  auto optional_terms = [](std::u16string_view query) {
    std::vector<std::string> out;
    for (const QueryGroup& g : Analyzer(25).QueryGroups(query)) {
      if (g.optional) out.push_back(g.term);
    }
    return out;
  };
  EXPECT_EQ(optional_terms(u"How do I merge the cells"),
            (std::vector<std::string>{"how", "do", "the"}));
  EXPECT_EQ(optional_terms(u"怎麼合併儲存格"), std::vector<std::string>{"怎么"});
  EXPECT_EQ(optional_terms(u"什么是样式"), (std::vector<std::string>{"什么", "是"}));
  // Words that also name spreadsheet functions stay required.
  EXPECT_EQ(optional_terms(u"IF and OR not"), std::vector<std::string>{});
  EXPECT_EQ(optional_terms(u"Lighthouse 是否"), std::vector<std::string>{"是否"});
}

TEST(SchemaTest, AnOlderDataFolderIsMigratedKeepingItsPages) {
  testing::TempDir dir("schema");
  std::string path = (dir.path() / "trovano.db").string();
  {
    Database db(path);
    db.Exec(
        "CREATE TABLE pages(page_id INTEGER PRIMARY KEY, web_id INTEGER NOT NULL, url TEXT "
        "UNIQUE NOT NULL, title TEXT NOT NULL DEFAULT '', description TEXT NOT NULL DEFAULT '', "
        "block INTEGER NOT NULL DEFAULT 0, fingerprint TEXT NOT NULL DEFAULT '', title_length "
        "INTEGER NOT NULL DEFAULT 0, text_length INTEGER NOT NULL DEFAULT 0, pinned INTEGER NOT "
        "NULL DEFAULT 0, hash_recorded INTEGER NOT NULL DEFAULT 0, status TEXT NOT NULL DEFAULT "
        "'new', indexed_at INTEGER NOT NULL DEFAULT 0);"
        "CREATE TABLE words(word_id INTEGER PRIMARY KEY, word TEXT UNIQUE NOT NULL, "
        "highest_block INTEGER NOT NULL DEFAULT -1);"
        "CREATE TABLE postings(word_id INTEGER, family INTEGER, page_id INTEGER, block INTEGER, "
        "tf INTEGER, PRIMARY KEY(word_id, family, page_id)) WITHOUT ROWID;"
        "CREATE TABLE dirty_blocks(family INTEGER NOT NULL, block INTEGER NOT NULL);"
        "CREATE TABLE runs(web_id INTEGER PRIMARY KEY, start_url TEXT, started_at INTEGER);"
        "CREATE TABLE frontier(web_id INTEGER, url TEXT, depth INTEGER, seq INTEGER, done "
        "INTEGER, outcome TEXT);"
        "INSERT INTO pages(page_id, web_id, url, block, status, fingerprint, hash_recorded) "
        "VALUES(7, 1, 'http://h/a', 1, 'indexed', 'f', 1);");
  }
  EXPECT_THROW(SearchService(dir.path(), TROVANO_TEST_SYSTEM_PATH), Error);
  HostStore store(path);
  ASSERT_TRUE(store.outdated());
  EXPECT_TRUE(store.migration_drops_terms());
  store.Migrate();
  EXPECT_FALSE(store.outdated());
  std::optional<PageRow> page = store.pages().PageById(7);
  ASSERT_TRUE(page);
  EXPECT_EQ(page->url, "http://h/a");
  EXPECT_EQ(page->status, PageStatus::kNew);  // indexed again by the next crawl
  EXPECT_EQ(store.terms().FindWord("x", nullptr), std::nullopt);
  EXPECT_FALSE(HostStore(path).outdated());
}

// Folders of the second and third versions keep their terms and word index files; their pages
// are analysed again by the next crawl (version 2: which fills in their language and
// validators; version 3: which adds the single digits as terms).
TEST(SchemaTest, SecondAndThirdVersionFoldersKeepTheirTermsWhenMigrated) {
  const std::pair<int, const char*> versions[] = {
      {2,
       "ALTER TABLE pages DROP COLUMN language; ALTER TABLE pages DROP COLUMN etag; "
       "ALTER TABLE pages DROP COLUMN last_modified; PRAGMA user_version = 2;"},
      {3, "UPDATE pages SET etag = 'e'; PRAGMA user_version = 3;"},
  };
  for (const auto& [version, downgrade] : versions) {
    SCOPED_TRACE(version);
    testing::TempDir dir("schema" + std::to_string(version));
    std::string path = (dir.path() / "trovano.db").string();
    {
      HostStore store(path);
      PageTable& pages = store.pages();
      TermTable& terms = store.terms();
      int64_t page_id = pages.InsertPage(pages.SiteFor("h", "http://h/"), "http://h/a");
      PageRow page = *pages.PageById(page_id);
      page.block = 1;
      page.fingerprint = "f";
      pages.StorePage(page, {{terms.WordId("panda"), {}}});
      terms.SaveBlockTerms(terms.LoadBlockTerms(1));
      Database(store.path()).Exec(downgrade);
    }
    EXPECT_THROW(SearchService(dir.path(), TROVANO_TEST_SYSTEM_PATH), Error);
    HostStore store(path);
    ASSERT_TRUE(store.outdated());
    EXPECT_FALSE(store.migration_drops_terms());
    store.Migrate();
    std::optional<PageRow> page = store.pages().PageByUrl("http://h/a");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, PageStatus::kIndexed);
    EXPECT_EQ(page->fingerprint, "");  // analysed again, with no conditional request
    EXPECT_TRUE(store.terms().FindWord("panda", nullptr));
    EXPECT_FALSE(HostStore(path).outdated());
  }
}

// A migration that fails part-way (here the new schema's index cannot be made) leaves the file
// as it was, so the next one, once the cause is gone, runs from the start instead of failing
// on the columns the first one had added.
TEST(SchemaTest, AMigrationStoppedPartWayLeavesTheFileAsItWas) {
  testing::TempDir dir("schema-stopped");
  std::string path = (dir.path() / "trovano.db").string();
  {
    HostStore store(path);
    store.pages().InsertPage(store.pages().SiteFor("h", "http://h/"), "http://h/a");
  }
  Database(path).Exec(
      "ALTER TABLE pages DROP COLUMN language; ALTER TABLE pages DROP COLUMN etag; "
      "ALTER TABLE pages DROP COLUMN last_modified; DROP TABLE frontier; "
      "CREATE VIEW frontier AS SELECT 1 AS web_id, 1 AS done, 1 AS seq; PRAGMA user_version = 2;");
  {
    HostStore store(path);
    ASSERT_TRUE(store.outdated());
    EXPECT_THROW(store.Migrate(), Error);
  }
  Database(path).Exec(
      "DROP VIEW frontier; CREATE TABLE frontier(web_id INTEGER NOT NULL, url TEXT NOT NULL, "
      "depth INTEGER NOT NULL, seq INTEGER NOT NULL, done INTEGER NOT NULL DEFAULT 0, "
      "outcome TEXT NOT NULL DEFAULT '', PRIMARY KEY(web_id, url));");
  HostStore store(path);
  ASSERT_TRUE(store.outdated());
  EXPECT_NO_THROW(store.Migrate());
  EXPECT_TRUE(store.pages().PageByUrl("http://h/a"));
  EXPECT_FALSE(HostStore(path).outdated());
}

// Removing a page is one step: stopped part-way (here deleting its links fails), nothing of it
// stays done, alone or inside a batch's transaction, which goes on.
TEST(SchemaTest, APageRemovalStoppedPartWayChangesNothing) {
  testing::TempDir dir("removal-stopped");
  std::string path = (dir.path() / "trovano.db").string();
  HostStore store(path);
  PageTable& pages = store.pages();
  const int64_t page_id = pages.InsertPage(pages.SiteFor("h", "http://h/"), "http://h/a");
  PageRow page = *pages.PageById(page_id);
  page.block = 1;
  page.fingerprint = "f";
  page.status = PageStatus::kIndexed;
  pages.StorePage(page, {{store.terms().WordId("panda"), {}}});
  store.terms().SaveBlockTerms(store.terms().LoadBlockTerms(1));
  Transaction clear = store.Begin();
  for (auto [family, block] : store.terms().DirtyBlocks()) store.terms().ClearDirty(family, block);
  clear.Commit();
  Database(path).Exec(
      "CREATE TRIGGER stop BEFORE DELETE ON page_links BEGIN SELECT RAISE(ABORT, 'stop'); END;"
      "INSERT INTO page_links(page_id, links) VALUES(1, x'00');");
  auto unchanged = [&] {
    std::optional<PageRow> row = pages.PageById(page_id);
    EXPECT_EQ(row->status, PageStatus::kIndexed);
    EXPECT_EQ(row->fingerprint, "f");
    EXPECT_TRUE(store.terms().DirtyBlocks().empty());
  };
  EXPECT_THROW(pages.RemovePage(page_id), Error);
  unchanged();
  {
    Transaction batch = store.Begin();
    const int64_t other = pages.InsertPage(1, "http://h/b");
    EXPECT_THROW(pages.RemovePage(page_id), Error);
    batch.Commit();
    EXPECT_TRUE(pages.PageById(other));
  }
  unchanged();
  Database(path).Exec("DROP TRIGGER stop");
  pages.RemovePage(page_id);
  EXPECT_EQ(pages.PageById(page_id)->status, PageStatus::kGone);
  EXPECT_FALSE(store.terms().DirtyBlocks().empty());
}

}  // namespace
}  // namespace trovano::host

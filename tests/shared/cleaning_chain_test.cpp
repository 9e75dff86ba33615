/*
 * Holds the HTML cleaner to fixed expected strings and to a slower reference built on regular
 * expressions. The text form strips all markup, while the block form keeps tags such as paragraphs
 * and collapses white space. Fixed tables pin the odd cases first; then random markup and stored
 * pages go through both implementations, which must agree exactly. The last tests feed very large
 * or never-closed input, where only the scanners are run.
 */
#include "shared/cleaning_chain.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "shared/text.h"
#include "support/gzip_file.h"

namespace trovano {
namespace {

std::u16string Text(std::u16string_view html) {
  return CleanHtml(html, CleaningForm::kText);
}
std::u16string Block(std::u16string_view html) {
  return CleanHtml(html, CleaningForm::kBlock);
}

TEST(CleaningChain, TextFormTable) {
  // Rows worth tracing: in "A&nbsp;B &amp; C" both entities vanish, which leaves two spaces before
  // C. In the "seasons" row the piece on="a b" is cut out of the middle of a word, leaving "seas".
  // With two closing script tags, the second is removed as an ordinary tag, so "b" stays.
  struct {
    const char16_t* html;
    const char16_t* expected;
  } cases[] = {
      {u"<p>a</p><!-- <script>x</script> --><p>b</p>", u"ab"},
      {u"A&nbsp;B &amp; C", u"AB  C"},
      {u"&#169; 2024", u"&#169; 2024"},  // numeric references stay
      {u"<td season=\"x\">y</td>", u"y"},
      {u"seasons season=\"a b\" end", u"seasons seas end"},  // "on" not bound to a word start
      {u"<a onclick='x()'>t</a>", u"t"},
      {u"a < b", u"a < b"},  // no ">" anywhere after the "<"
      {u"<SCRIPT type=x>alert(1)</Script >after", u"after"},
      {u"< style >p{}</ STYLE>x", u"x"},
      {u"<select><option>one</option></select>z", u"z"},
      {u"<script>a</script>b</script>c", u"bc"},  // ends at the first closing tag
      {u"<script>if(a<b)x</script>ok", u"ok"},
      {u"abc\r\ndef", u"abcdef"},
      {u"x/* css */y", u"xy"},
      {u"<div onmouseover=\"a>b\">text</div>", u"text"},
      {u"", u""},
      {u"\u4E2D<b>\u6587</b>", u"\u4E2D\u6587"},
      {u"<!-- unclosed <b>bold</b>", u"bold"},  // the open comment goes as one tag
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Text(c.html), c.expected) << ToUtf8(c.html);
    // The same expectation is put to the reference, so a wrong row cannot pass just because the
    // scanner shares the mistake.
    EXPECT_EQ(CleanHtmlWithRegExp(c.html, CleaningForm::kText), c.expected) << ToUtf8(c.html);
  }
}

TEST(CleaningChain, BlockFormCollapsesRunsOf2To128) {
  // A run is replaced in bites of at most 128: 300 is 128 + 128 + 44, so three spaces remain. With
  // 129 the single leftover is too short to match and stays as it is, giving two.
  EXPECT_EQ(Block(std::u16string(300, u' ')), u"   ");
  EXPECT_EQ(Block(std::u16string(129, u' ')), u"  ");
  EXPECT_EQ(Block(std::u16string(128, u' ')), u" ");
  EXPECT_EQ(Block(u"a\t\tb\tc"), u"a b\tc");
  // The line break between the paragraphs is deleted, not collapsed: had it counted as a run of
  // two, a space would be left there.
  EXPECT_EQ(Block(u"<p>a  b</p>\r\n<p>c</p>"), u"<p>a b</p><p>c</p>");
  EXPECT_EQ(Block(u""), u"");
}

TEST(CleaningChain, ControlCharacterStepAndWrappers) {
  // The literal is split after \x1C because a following "c" would be read as another hexadecimal
  // digit.
  EXPECT_EQ(ReplaceControlCharacters(u"a\tb\x1C"
                                     u"c\x0B",
                                     u" "),
            u"a b c ");
  EXPECT_EQ(ReplaceControlCharacters(u"a\tb\x1C"
                                     u"c\x0B",
                                     u""),
            u"abc");
  // Control characters are deleted in plain text but turned into spaces in blocks, so the same tab
  // gives "ab" here and "a b" below.
  EXPECT_EQ(HtmlToPlainText(u"  <b> a\tb </b>  "), u"ab");
  EXPECT_EQ(HtmlToBlocks(u"<p>a\tb</p>"), u"<p>a b</p>");
}

// Every scanner must give exactly what the literal pattern gives.
void ExpectSameAsRegExp(std::u16string_view html, const std::string& label) {
  // A failed ASSERT leaves only this helper; the caller's loop goes on with its next input, which
  // is why each message carries a label.
  ASSERT_EQ(Text(html), CleanHtmlWithRegExp(html, CleaningForm::kText)) << label;
  ASSERT_EQ(Block(html), CleanHtmlWithRegExp(html, CleaningForm::kBlock)) << label;
  ASSERT_EQ(HtmlToBlocks(html),
            ReplaceControlCharacters(CleanHtmlWithRegExp(html, CleaningForm::kBlock), u" "))
      << label;
}

TEST(CleaningChain, ScannersAgreeWithPatternsOnRandomMarkup) {
  // The pieces are fragments of the constructs the cleaner looks for, so that random joins produce
  // broken and nested ones. U+017F and U+212A are the long s and the Kelvin sign, which Unicode
  // case folding ties to "s" and "k"; they expose any difference in how the two sides ignore case.
  const std::vector<std::u16string> pieces = {
      u"<",
      u">",
      u"<!--",
      u"-->",
      u"-",
      u"/*",
      u"*/",
      u"/",
      u"*",
      u"script",
      u"SCRIPT",
      u"style",
      u"Select",
      u"on",
      u"ON",
      u"onx",
      u"=",
      u"\"",
      u" ",
      u"\t",
      u"\r\n",
      u"\x0B",
      u"&",
      u"&amp",
      u";",
      u"a",
      u"\u4E2D",
      u"_",
      u"\u017F",
      u"\u212A",
      u"<\t/ ",
      u"season",
      u"</script >",
      u"<script",
      u"< select",
      u"\x1C",
      u"\f",
      u"k",
      u"1",
      u"\u00A0",
      // Units whose bytes look like "<", "&" or a line break to a byte search.
      u"\u3C3C",
      u"\u263C",
      u"\u0A0D",
  };
  // A fixed seed and plain remainders give the same inputs on every run, so a failing round can be
  // repeated.
  std::mt19937 random(2024);
  for (int round = 0; round < 20000; ++round) {
    std::u16string html;
    int count = static_cast<int>(random() % 40);
    for (int k = 0; k < count; ++k) html += pieces[random() % pieces.size()];
    // Joined pieces rarely make long runs of blanks, so every hundredth round adds up to 399
    // spaces to get past the 128 limit.
    if (round % 100 == 0) html += std::u16string(random() % 400, u' ');
    ExpectSameAsRegExp(html, ToUtf8(html));
  }
}

std::string Gunzip(const std::filesystem::path& path) {
  return test_support::ReadGzipFile(path);
}

TEST(CleaningChain, ScannersAgreeWithPatternsOnRealPages) {
  std::filesystem::path dir = TROVANO_ARTICLE_PAGES;
  ASSERT_TRUE(std::filesystem::is_directory(dir)) << "the real pages are missing: " << dir;
  int pages = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    std::u16string html = FromUtf8(Gunzip(entry.path()));
    ExpectSameAsRegExp(html, entry.path().filename().string());
    ++pages;
  }
  // Without a minimum, a nearly empty directory would let the test pass having compared almost
  // nothing.
  EXPECT_GT(pages, 100);
}

TEST(CleaningChain, HostileInputsFinishLinearly) {
  // The units open constructs that are never completed. A scanner that searched to the end afresh
  // from each opener would need about 500 billion steps for a million "<".
  struct {
    std::u16string unit;
    size_t repeat;
  } cases[] = {
      {u"<", 1'000'000},       {u"<table", 10'000}, {u"<!--x>", 200'000},
      {u"<script>x", 200'000}, {u"on=\"", 200'000}, {u"on", 1'000'000},
      {u"/*", 500'000},        {u"&", 1'000'000},   {u"<\t", 500'000},
  };
  for (const auto& c : cases) {
    std::u16string html;
    html.reserve(c.unit.size() * c.repeat);
    for (size_t i = 0; i < c.repeat; ++i) html += c.unit;
    std::u16string text = Text(html);
    std::u16string block = Block(html);
    EXPECT_LE(text.size(), html.size());
    EXPECT_LE(block.size(), html.size());
  }
  // A long run of "on" inside one word followed by spaces and no "=".
  std::u16string html;
  // Each of the 500,000 "on" could begin an attribute. Rescanning the 100,000 spaces from each one
  // would cost 50 billion steps, and since no "=" follows, the text must come back unchanged.
  for (int i = 0; i < 500'000; ++i) html += u"on";
  html += std::u16string(100'000, u' ');
  html += u"x\"";
  EXPECT_EQ(Text(html), html);
}

TEST(CleaningChain, TwentyMegabytePage) {
  std::u16string html;
  const std::u16string chunk =
      u"<div class=\"a\" onclick=\"go()\"><p>\u4E2D\u6587 text &nbsp; more</p><!-- c -->"
      u"<script>var x = 1;</script><style>p{}</style></div>\r\n";
  while (html.size() < 20'000'000) html += chunk;
  std::u16string text = Text(html);
  EXPECT_EQ(text.find(u'<'), std::u16string::npos);
  // The two spaces are those on either side of the removed &nbsp; entity.
  EXPECT_NE(text.find(u"\u4E2D\u6587 text  more"), std::u16string::npos);
}

}  // namespace
}  // namespace trovano

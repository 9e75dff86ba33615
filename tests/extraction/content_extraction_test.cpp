#include "extraction/content_extraction.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/message_box.h"
#include "shared/error.h"

namespace trovano {
namespace {

std::u16string Repeat(std::u16string_view piece, size_t times) {
  std::u16string out;
  out.reserve(piece.size() * times);
  for (size_t k = 0; k < times; ++k) out += piece;
  return out;
}

std::u16string Paragraph(std::u16string_view text) {
  return u"<p>" + std::u16string(text) + u"</p>";
}

// ---- The block extractors -------------------------------------------------------------------

struct ExtractorCase {
  // One row of the table below: the extractor to call, its input, the blocks expected in
  // collection order and what has to remain of the page.
  const char* name;
  void (ContentExtraction::*extractor)(std::u16string&);
  std::u16string html;
  std::vector<std::u16string> blocks;
  std::u16string html_after;
};

// Test listings name a case by its name rather than by its bytes.
void PrintTo(const ExtractorCase& c, std::ostream* os) {
  *os << c.name;
}

class ExtractorTest : public ::testing::TestWithParam<ExtractorCase> {};

TEST_P(ExtractorTest, RecordsBlocksAndRemovesWhatItConsumed) {
  const ExtractorCase& c = GetParam();
  ContentExtraction ce;
  // The extractor edits its argument in place, and the parameter is const, so it works on a copy.
  std::u16string html = c.html;
  (ce.*c.extractor)(html);
  EXPECT_EQ(ce.BlockText(), c.blocks);
  EXPECT_EQ(ce.BlockCount(), static_cast<int32_t>(c.blocks.size()));
  EXPECT_EQ(html, c.html_after);
  int32_t total = 0;
  for (size_t k = 0; k < c.blocks.size(); ++k) {
    // Without ranking, serial k still stands at index k. Lengths count UTF-16 units, as size()
    // does.
    EXPECT_EQ(ce.BlockSN()[k], static_cast<int32_t>(k));
    EXPECT_EQ(ce.BlockLength()[k], static_cast<int32_t>(c.blocks[k].size()));
    total += ce.BlockLength()[k];
  }
  EXPECT_EQ(ce.TotalLength(), total);
}

// Matching goes by text, not by a parsed tree. In ParagraphByPrefix "<pre>" starts with "<p" and
// opens the match, "</pre>" does not close it, and "x</pre>y" without tags is "xy". In
// NestedDivisions the outer start tag pairs with the first end tag, which gives "x" and leaves
// "y</div>" behind. In TagRunsToTheNearestGreaterThan the unclosed "<b c" swallows the text after
// "a".
const ExtractorCase kExtractorCases[] = {
    {"TwoCells",
     &ContentExtraction::TableExtraction,
     u"<table><tr><td>a</td><td>b</td></tr></table>",
     {u"a", u"b"},
     u""},
    {"TableWithoutAttributesIsOuter",
     &ContentExtraction::TableExtraction,
     u"x<TABLE ><tr><td>a</td></tr></table>y",
     {u"a"},
     u"xy"},
    // The attributed table inside a cell is an innermost table: it leaves first, and its cells
    // come after those of the outer table.
    {"NestedAttributedTableComesLast",
     &ContentExtraction::TableExtraction,
     u"<table><tr><td>x<table border=1><tr><td>in</td></tr></table></td><td>y</td></tr></table>",
     {u"x", u"y", u"in"},
     u""},
    // An inner table without attributes ends the outer match at its end tag.
    {"NestedPlainTableCutsTheOuter",
     &ContentExtraction::TableExtraction,
     u"<table><tr><td>a<table><tr><td>b</td></tr></table>c</td></tr></table>",
     {u"ab"},
     u"c</td></tr></table>"},
    {"HeaderCellsLeaveWithTheTable",
     &ContentExtraction::TableExtraction,
     u"<table><tr><th>h</th><td>d</td></tr></table>",
     {u"d"},
     u""},
    {"CellOfTagsOnly",
     &ContentExtraction::TableExtraction,
     u"<table><tr><td><b></b></td><td>x</td></tr></table>",
     {u"", u"x"},
     u""},
    {"UnclosedTableIsLeft",
     &ContentExtraction::TableExtraction,
     u"<table a=1><td>x</td>",
     {},
     u"<table a=1><td>x</td>"},
    {"BlankAfterLessThanInContents",
     &ContentExtraction::TableExtraction,
     u"<table a=1><td>x< table</td></table>y",
     {u"x"},
     u"y"},
    {"ParagraphByPrefix", &ContentExtraction::PExtraction, u"<pre>x</pre>y</p>z", {u"xy"}, u"z"},
    {"ParagraphCapitalsAndBlanks",
     &ContentExtraction::PExtraction,
     u"< P class=a>t< / p >",
     {u"t"},
     u""},
    {"NestedDivisions",
     &ContentExtraction::DivExtraction,
     u"<div><div>x</div>y</div>",
     {u"x"},
     u"y</div>"},
    {"NoMatchLeavesPage",
     &ContentExtraction::DivExtraction,
     u"<span>a</span><div>b",
     {},
     u"<span>a</span><div>b"},
    {"TagRunsToTheNearestGreaterThan",
     &ContentExtraction::PExtraction,
     u"<p>a<b c</p>d",
     {u"a"},
     u"d"},
};

// The case name becomes part of the test name, so it has to be unique and made of letters and
// digits only.
INSTANTIATE_TEST_SUITE_P(Cases, ExtractorTest, ::testing::ValuesIn(kExtractorCases),
                         [](const auto& test_info) { return std::string(test_info.param.name); });

TEST(LinkRate, CountsLowerCaseHrefInMarkupAndText) {
  ContentExtraction ce;
  // Block 0 reads "go see href", 11 characters. The capital HREF does not count but the word in
  // the text does, so the rate is 1/11. Block 1 reads "abcd" with one lower-case href, 1/4. The
  // third block is empty and must not lead to a division by zero.
  std::u16string html = u"<p><a HREF=\"u\">go</a> see href</p><p><a href=x>ab</a>cd</p><p></p>";
  ce.PExtraction(html);
  ASSERT_EQ(ce.BlockCount(), 3);
  EXPECT_DOUBLE_EQ(ce.BlockLinkRate()[0], 1.0 / 11);
  EXPECT_DOUBLE_EQ(ce.BlockLinkRate()[1], 1.0 / 4);
  EXPECT_EQ(ce.BlockLinkRate()[2], 0.0);  // links without text: rate 0
}

TEST(Extractors, SerialNumbersRunAcrossExtractorsInCollectionOrder) {
  ContentExtraction ce;
  // The page order is d, p, t, but the serials follow the calls: table, paragraph, division.
  std::u16string html = u"<div>d</div><p>p</p><table><td>t</td></table>";
  ce.TableExtraction(html);
  ce.PExtraction(html);
  ce.DivExtraction(html);
  EXPECT_EQ(ce.BlockText(), (std::vector<std::u16string>{u"t", u"p", u"d"}));
  EXPECT_EQ(html, u"");
}

// ---- The ranking ----------------------------------------------------------------------------

TEST(Extract, EmptyAndBlocklessPagesGiveNothing) {
  ContentExtraction ce;
  EXPECT_EQ(ce.Extract(u""), u"");
  EXPECT_EQ(ce.Extract(u"<html><body>just text</body></html>"), u"");
  EXPECT_EQ(ce.Extract(u"<p><img src=a></p><div><br></div>"), u"");  // all blocks empty
  EXPECT_EQ(ce.Extract(Repeat(u"<b><i>", 1000)), u"");
}

TEST(Extract, SingleBlockIsReturned) {
  ContentExtraction ce;
  EXPECT_EQ(ce.Extract(u"<p>only text</p>"), u"only text");
  EXPECT_EQ(ce.BlockCount(), 1);
  // Even a late-position test cannot apply: the one block holds a copyright word.
  EXPECT_EQ(ce.Extract(u"<p>Copyright text</p>"), u"Copyright text");
  // One href in 4 characters is a rate of 0.25. Being the only block does not save it.
  EXPECT_EQ(ce.Extract(u"<p><a href=x>link</a></p>"), u"");  // link-rich: dropped
}

TEST(Extract, LinkRichLongerBlockGivesWayToShorter) {
  ContentExtraction ce;
  // The first block has 30 of the 40 characters but 2 links, a rate of 0.067, which is too high.
  // The second has no links and a quarter of the text, so it wins although it is shorter.
  const std::u16string page =
      u"<p><a href=\"x\">aaaaaaaaaaaaaaa</a><a href=\"y\">bbbbbbbbbbbbbbb</a></p>" +
      Paragraph(u"0123456789");
  EXPECT_EQ(ce.Extract(page), u"0123456789");
}

TEST(Extract, LateCopyrightBlockIsDroppedEarlyOneKept) {
  const std::u16string body = Repeat(u"x", 40);
  for (std::u16string footer :
       {u"2024 版权所有 example", u"ALL RIGHTS kept here", u"CopyRight text"}) {
    ContentExtraction ce;
    // Collected last (position 1.0): dropped; the body survives.
    EXPECT_EQ(ce.Extract(Paragraph(body) + Paragraph(u"y") + Paragraph(footer)), body);
    // Collected first (position 0): kept.
    EXPECT_EQ(ce.Extract(Paragraph(footer) + Paragraph(u"y") + Paragraph(body)),
              footer + u"  " + body);
  }
}

TEST(Extract, KeptBlocksJoinWithOneBlankPerSkippedSlot) {
  ContentExtraction ce;
  // The names are the serials of the two long blocks. Each holds 20 of 44 characters, while a
  // single "a" has a share of 0.023 and drops out. The gap between the serials, 4 - 1 = 3, is the
  // number of blanks expected.
  const std::u16string one = Repeat(u"A", 20);
  const std::u16string four = Repeat(u"B", 20);
  const std::u16string page = Paragraph(u"a") + Paragraph(one) + Paragraph(u"a") + Paragraph(u"a") +
                              Paragraph(four) + Paragraph(u"a");
  EXPECT_EQ(ce.Extract(page), one + u"   " + four);
}

TEST(Extract, SecondPassTakesBlocksOfFiveToTenPercent) {
  ContentExtraction ce;
  // Block 0: 93 characters with 5 links (rate 0.054); block 1: 7 characters (share 0.07).
  std::u16string links;
  // The first link is two characters shorter so that the block comes to 17 + 4 * 19 = 93 and the
  // page to exactly 100. Its links rule it out, which leaves only the block with a share of 0.07,
  // too small for the first pass.
  for (int k = 0; k < 5; ++k) links += u"<a href=u>" + Repeat(u"l", k == 0 ? 17 : 19) + u"</a>";
  const std::u16string page = Paragraph(links) + Paragraph(u"seven!!");
  EXPECT_EQ(ce.Extract(page), u"seven!!");
  EXPECT_EQ(ce.TotalLength(), 100);
}

TEST(Extract, SecondPassSkipsLongLateBlocks) {
  // Ten blocks, total 82 characters. Serial 0 is long and link-rich; serial 9 (collected last)
  // is second longest (share 0.098) and link-free but sits in the first fifth of the places:
  // the second pass skips it and keeps serial 1 (share 0.085) instead.
  std::u16string page;
  std::u16string links;
  // 4 links in 60 characters give a rate of 0.067, enough to drop the longest block.
  for (int k = 0; k < 4; ++k) links += u"<a href=u>" + Repeat(u"l", 15) + u"</a>";
  page += Paragraph(links);
  page += Paragraph(Repeat(u"m", 7));
  // Seven blocks of one character, share 0.012, are too short to be kept. They bring the count to
  // ten, so that place 1 of the ranking falls within the first fifth.
  for (int k = 2; k <= 8; ++k) page += Paragraph(u"s");
  page += Paragraph(Repeat(u"L", 8));
  ContentExtraction ce;
  EXPECT_EQ(ce.Extract(page), Repeat(u"m", 7));
  EXPECT_EQ(ce.BlockCount(), 10);
  EXPECT_EQ(ce.TotalLength(), 82);
}

TEST(Extract, MembersAfterRanking) {
  ContentExtraction ce;
  ce.Extract(Paragraph(u"ccc") + Paragraph(u"a") + Paragraph(u"bb"));
  // Ranking reorders the lengths and serials together but leaves the texts in collection order.
  // The text for rank k is therefore BlockText()[BlockSN()[k]]: rank 1 has length 2 and serial 2,
  // which is "bb".
  EXPECT_EQ(ce.BlockLength(), (std::vector<int32_t>{3, 2, 1}));
  EXPECT_EQ(ce.BlockSN(), (std::vector<int32_t>{0, 2, 1}));
  EXPECT_EQ(ce.BlockText(), (std::vector<std::u16string>{u"ccc", u"a", u"bb"}));
  // A later call with fewer blocks leaves exactly its own blocks.
  ce.Extract(Paragraph(u"z"));
  EXPECT_EQ(ce.BlockText(), (std::vector<std::u16string>{u"z"}));
  // Initialize resets the counters only, so the number of blocks has to be read from BlockCount()
  // and not from the size of a list.
  ce.Initialize();
  EXPECT_EQ(ce.BlockCount(), 0);
  EXPECT_EQ(ce.TotalLength(), 0);
  EXPECT_EQ(ce.BlockText().size(), 1u);  // the lists are left as they are
}

TEST(Extract, CleaningRunsFirst) {
  // If the blocks were cut before the cleaning, "hidden" and the "x" inside the script would be
  // collected as paragraphs of their own.
  ContentExtraction ce;
  // Comments, scripts and line breaks go before the blocks are cut; entities vanish.
  EXPECT_EQ(
      ce.Extract(u"<!-- <p>hidden</p> --><script>var p='<p>x</p>'</script><p>a\r\nb&nbsp;c</p>"),
      u"abc");
  // Runs of blanks collapse and control characters become blanks.
  EXPECT_EQ(ce.Extract(u"<p>a    b\tc</p>"), u"a b c");
}

// ---- Sort and copyright -------------------------------------------------------------------

TEST(QuickSort, OrdersDescendingAndCarriesSerials) {
  ContentExtraction ce;
  std::vector<int32_t> data{3, 9, 1, 9};
  std::vector<int32_t> sn{0, 1, 2, 3};
  EXPECT_EQ(ce.QuickSort(data, sn, 0, 3), u"");
  EXPECT_EQ(data, (std::vector<int32_t>{9, 9, 3, 1}));
  // The sort is not stable: the two 9s had serials 1 and 3 and come out as 3, 1. This order
  // decides which of two equally long blocks ranks first, so a change to the partitioning shows up
  // here.
  EXPECT_EQ(sn, (std::vector<int32_t>{3, 1, 0, 2}));
}

TEST(QuickSort, SortsOnlyTheGivenRange) {
  ContentExtraction ce;
  std::vector<int32_t> data{1, 2, 3, 4, 5};
  std::vector<int32_t> sn{0, 1, 2, 3, 4};
  // Both bounds are inclusive: indexes 1 to 3 hold 2, 3, 4 and become 4, 3, 2, while the ends
  // stay.
  ce.QuickSort(data, sn, 1, 3);
  EXPECT_EQ(data, (std::vector<int32_t>{1, 4, 3, 2, 5}));
  EXPECT_EQ(sn, (std::vector<int32_t>{0, 3, 2, 1, 4}));
  ce.QuickSort(data, sn, 3, 3);  // empty range: nothing
  // Reversed bounds are no error as long as both indexes exist.
  ce.QuickSort(data, sn, 4, 1);
  EXPECT_EQ(data, (std::vector<int32_t>{1, 4, 3, 2, 5}));
}

TEST(QuickSort, ManyEqualValuesAndLongInputs) {
  ContentExtraction ce;
  // Equal keys are the worst case for a simple partition, which would need quadratic time and
  // recursion as deep as the list is long.
  std::vector<int32_t> data(200000, 7);
  std::vector<int32_t> sn(data.size());
  for (size_t k = 0; k < sn.size(); ++k) sn[k] = static_cast<int32_t>(k);
  ce.QuickSort(data, sn, 0, static_cast<int32_t>(data.size()) - 1);
  // With equal data the order of the serials is left open. Sorted, they have to be 0 to 199999
  // again, which shows that none was lost or doubled.
  std::vector<int32_t> sorted = sn;
  std::sort(sorted.begin(), sorted.end());
  for (size_t k = 0; k < sorted.size(); ++k) ASSERT_EQ(sorted[k], static_cast<int32_t>(k));
}

TEST(QuickSort, BadArgumentsAreSubscriptErrors) {
  ContentExtraction ce;
  std::vector<int32_t> data{1, 2, 3};
  std::vector<int32_t> sn{0, 1, 2};
  std::vector<int32_t> short_sn{0, 1};
  // A call that returns normally is recorded as a failure without ending the test, so the
  // remaining calls are still checked.
  auto expect_error_9 = [](auto&& call) {
    try {
      call();
      ADD_FAILURE() << "no error";
    } catch (const Error& e) {
      EXPECT_EQ(e.number(), 9);
    }
  };
  // The range 0 to 1 fits both lists; the differing sizes alone are the error.
  expect_error_9([&] { ce.QuickSort(data, short_sn, 0, 1); });
  expect_error_9([&] { ce.QuickSort(data, sn, 0, 3); });
  expect_error_9([&] { ce.QuickSort(data, sn, -1, 2); });
  // The lowest int32 is written as a difference because 2147483648 does not fit an int literal.
  // With these bounds a computed width, last - first, would overflow, so the bounds need checking
  // one by one.
  expect_error_9([&] { ce.QuickSort(data, sn, -2147483647 - 1, 2147483647); });
  // The data is ascending, so a single swap made before the checks would show here.
  EXPECT_EQ(data, (std::vector<int32_t>{1, 2, 3}));
}

TEST(FiltrationCopyright, KeywordsAreCaseExactSubstrings) {
  ContentExtraction ce;
  struct Row {
    std::u16string text;
    int32_t expected;
  };
  // Short stems are enough, as "all right" shows, but the Chinese keyword has to be complete: "版权"
  // alone gives 0.
  const Row rows[] = {
      {u"", 0},
      {u"all rights reserved", 1},
      {u"all right", 1},
      {u"京icp备12345号", 1},
      {u"copyright 2024", 1},
      {u"本站版权所有", 1},
      {u"reserved seats", 1},
      {u"COPYRIGHT", 0},  // the caller lower-cases
      {u"ordinary text", 0},
      {u"版权", 0},
  };
  for (const Row& row : rows) EXPECT_EQ(ce.FiltrationCopyright(row.text), row.expected);
}

TEST(ProductVersion, ReturnsAfterTheMessageBoxCloses) {
  ContentExtraction ce;
  bool closed = false;
  std::u16string shown;
  // The hook stands in for the real box, so the test needs no user. It captures locals by
  // reference and has to be removed before they go out of scope.
  SetMessageBoxHook([&](std::u16string_view text, std::u16string_view) {
    shown = text;
    closed = true;
  });
  const std::u16string version = ce.ProductVersion();
  SetMessageBoxHook({});
  EXPECT_TRUE(closed);
  EXPECT_NE(shown.find(u"Copyright"), std::u16string::npos);
  EXPECT_EQ(version, u"Ollwen ContentExtraction V2.0");
}

// ---- Hostile pages: a result within seconds, no crash ---------------------------------------

TEST(HostilePages, UnclosedStartTags) {
  ContentExtraction ce;
  // No tag here ever gets its end tag. If each of the 10000 start tags searched the rest of the
  // page for one, the work would grow with the square of the page length.
  for (std::u16string_view tag :
       {u"<table a=1>", u"< table a=1>", u"<table", u"<div>", u"<div", u"<p", u"<td>"}) {
    std::u16string page = Repeat(tag, 10000) + u"x";
    EXPECT_EQ(ce.Extract(page), u"");
    // The extractors also run directly, on a page that has not been through the cleaning step of
    // Extract.
    std::u16string html = Repeat(tag, 10000);
    ce.TableExtraction(html);
    ce.PExtraction(html);
    ce.DivExtraction(html);
  }
}

TEST(HostilePages, DeeplyNestedTablesAndDivisions) {
  ContentExtraction ce;
  // One recursive call per level could exhaust the stack at this depth. The other cells hold only
  // nested tables and end up empty, so "deep" is all of the text.
  const size_t depth = 50000;
  std::u16string tables =
      Repeat(u"<table border=0><tr><td>", depth) + u"deep" + Repeat(u"</td></tr></table>", depth);
  EXPECT_EQ(ce.Extract(tables), u"deep");
  // The first start tag pairs with the first end tag, so a single block comes out and the other
  // end tags stay behind in the page.
  std::u16string divs = Repeat(u"<div class=a>", depth) + u"deep" + Repeat(u"</div>", depth);
  EXPECT_EQ(ce.Extract(divs), u"deep");
}

TEST(HostilePages, TwentyMegabytes) {
  ContentExtraction ce;
  // The piece is 23 characters long, so the division gives 911805 copies, about 20 million
  // characters without a single end tag.
  std::u16string page = Repeat(u"<table x=1><p>text<div>", 20 * 1024 * 1024 / 23);
  EXPECT_EQ(ce.Extract(page), u"");
  // Each paragraph has 14 of 7000000 characters, a share of 0.000002, so neither pass keeps any.
  // The equal lengths also put the sort through its hardest case.
  std::u16string paragraphs = Repeat(u"<p>some text here</p><a href=u>l</a>", 500000);
  EXPECT_EQ(ce.Extract(paragraphs), u"");  // half a million blocks, none a tenth of the text
  EXPECT_EQ(ce.BlockCount(), 500000);
}

}  // namespace
}  // namespace trovano

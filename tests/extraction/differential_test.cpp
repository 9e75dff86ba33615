// The scanners of the library against the literal patterns run through RegExp: identical
// blocks, identical leftover page and identical main text, on the real benchmark pages and on
// random pages built from the fragments that steer the patterns.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "extraction/content_extraction.h"
#include "reference_extraction.h"
#include "shared/cleaning_chain.h"
#include "shared/text.h"

namespace trovano {
namespace {

using testing::ReferenceExtraction;

// Compares the first n entries of the four arrays. After Extract the lengths and serial numbers
// stand in sorted order while texts and link rates stay in recording order, hence "place" and
// "block" in the messages. A failed ASSERT returns only from this helper, and the caller runs on.
void ExpectSameBlocks(const ContentExtraction& fast, const ReferenceExtraction& slow) {
  ASSERT_EQ(fast.BlockCount(), slow.BlockCount);
  EXPECT_EQ(fast.TotalLength(), slow.TotalLength);
  const size_t n = static_cast<size_t>(slow.BlockCount);
  // The library's array may be longer than its block count, while the reference's arrays are
  // resized to fit exactly.
  ASSERT_GE(fast.BlockText().size(), n);
  for (size_t k = 0; k < n; ++k) {
    ASSERT_EQ(fast.BlockText()[k], slow.BlockText[k]) << "block " << k;
    // Doubles are compared without tolerance, so both sides must divide the same count by the same
    // length.
    ASSERT_EQ(fast.BlockLinkRate()[k], slow.BlockLinkRate[k]) << "block " << k;
    ASSERT_EQ(fast.BlockLength()[k], slow.BlockLength[k]) << "place " << k;
    ASSERT_EQ(fast.BlockSN()[k], slow.BlockSN[k]) << "place " << k;
  }
}

// Runs the three extractors one after another on both, comparing after each.
void CompareExtractors(std::u16string_view page) {
  ContentExtraction fast;
  ReferenceExtraction slow;
  std::u16string fast_html(page);
  std::u16string slow_html(page);
  // Each extractor cuts its matches out of the page and adds to the blocks already recorded, so
  // the order table, paragraph, division must be the same on both sides.
  fast.TableExtraction(fast_html);
  slow.TableExtraction(slow_html);
  // Stopping here keeps the later steps from running on pages that already differ.
  ASSERT_EQ(fast_html, slow_html) << "after tables";
  ExpectSameBlocks(fast, slow);
  fast.PExtraction(fast_html);
  slow.PExtraction(slow_html);
  ASSERT_EQ(fast_html, slow_html) << "after paragraphs";
  ExpectSameBlocks(fast, slow);
  fast.DivExtraction(fast_html);
  slow.DivExtraction(slow_html);
  ASSERT_EQ(fast_html, slow_html) << "after divisions";
  ExpectSameBlocks(fast, slow);
}

void CompareExtract(std::u16string_view page) {
  ContentExtraction fast;
  ReferenceExtraction slow;
  // Checks the chosen text first, then the arrays as the sort left them, which also pins the order
  // of blocks of equal length.
  ASSERT_EQ(fast.Extract(page), slow.Extract(page));
  ExpectSameBlocks(fast, slow);
}

TEST(Differential, RealPages) {
  const std::vector<std::string> paths = testing::ArticlePagePaths();
  // Pins the size of the page set, so a missing or partly filled directory cannot pass unnoticed.
  ASSERT_EQ(paths.size(), 181u);
  size_t nonempty = 0;
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    const std::u16string page = testing::ReadGzipPage(path);
    CompareExtractors(HtmlToBlocks(page));
    CompareExtractors(page);  // raw, with line breaks and comments still in
    CompareExtract(page);
    nonempty += ContentExtraction().Extract(page).empty() ? 0 : 1;
  }
  // Two sides that both return nothing would agree, so most pages must yield text.
  EXPECT_GT(nonempty, 150u);
}

// Random pages from fragments that open, close and break the patterns.
std::u16string RandomPage(std::mt19937& rng, size_t pieces) {
  static const std::vector<std::u16string> kFragments = {
      u"<table>",
      u"<table a=1>",
      u"<TABLE\tb='x'>",
      u"<table >",
      u"<table  >",
      u"< table c>",
      u"<tablex y>",
      u"<table <",
      u"<table a",
      u"</table>",
      u"< / TABLE >",
      u"</table x>",
      u"</table",
      u"<td>",
      u"<TD class=a>",
      u"</td>",
      u"< /td >",
      u"<th>",
      u"</th>",
      u"<tr>",
      u"<p>",
      u"<P>",
      u"<pre>",
      u"</p>",
      u"</pre>",
      u"<div>",
      u"<DIV id=1>",
      u"</div>",
      u"</ div>",
      u"<a href=\"u\">",
      u"</a>",
      u"href",
      u"HREF",
      u"<",
      u">",
      u"x",
      u"yy",
      u" ",
      u"  ",
      u"\t",
      u"\v",
      u"\f",
      u"\u00a0",
      u"\u0085",
      u"\x1c",
      u"\r",
      u"\n",
      u"\r\n",
      u"<!-- c -->",
      u"<br>",
      u"版权所有",
      u"copyright",
      u"icp",
      u"text of some length ",
      u"<script>s</script>",
      u"&nbsp;",
      u"\u3C3C",  // bytes that look like "<" to a byte search
      u"\u3E3C",
  };
  // Both bounds are inclusive, hence the minus one.
  std::uniform_int_distribution<size_t> pick(0, kFragments.size() - 1);
  std::u16string page;
  for (size_t k = 0; k < pieces; ++k) page += kFragments[pick(rng)];
  return page;
}

TEST(Differential, RandomPages) {
  // The fixed seed repeats the same pages on each run with the same standard library.
  std::mt19937 rng(20240607);
  for (int round = 0; round < 4000; ++round) {
    // Page sizes cycle from 1 to 120 pieces: round 0 gives 1, round 119 gives 120, round 120 gives
    // 1 again.
    const std::u16string page = RandomPage(rng, 1 + round % 120);
    SCOPED_TRACE(ToUtf8(page));
    CompareExtractors(page);
    CompareExtract(page);
    // A fatal failure ends only the helper it occurs in, so the loop has to ask for it to stop at
    // the first bad page.
    if (::testing::Test::HasFatalFailure()) return;
  }
}

TEST(Differential, FormerTroubleCases) {
  // In the first case the inner pattern takes the table b=2, which leaves an empty a=1 table for
  // the outer pattern. In the last, the lazy match ends at the first closing tag and leaves the
  // second one in the page.
  const std::u16string cases[] = {
      u"<table a=1><table b=2><td>x</td></table></table>",
      u"<table a=1>\r\n<td>x</td>\r\n</table>",
      u"<table a=1><td>x</td><TABLE><td>y</td></table></table>",
      u"<table a=1 <td>x</td></table><table b=2><td>y</td></table>",
      u"<table  ><td>x</td></table>",
      u"<table a=1></table><table>",
      u"<td>a</td>",
      u"<table><td>a</td></table><table c=1><td>b</td></table>",
      u"<p>a</p><p>b",
      u"<p><p>a</p></p>",
  };
  for (const std::u16string& page : cases) {
    SCOPED_TRACE(ToUtf8(page));
    CompareExtractors(page);
    CompareExtract(page);
  }
}

}  // namespace
}  // namespace trovano

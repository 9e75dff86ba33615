/*
 * Turns a page into text blocks and picks the main text from them, running each step as a pattern
 * through RegExp. Extract cleans the page, then passes one string through the table, paragraph and
 * division steps. Each step removes what it matched, so their order decides which blocks exist.
 * RecordBlock appends every match to four parallel arrays and the totals. QuickSort later reorders
 * only BlockLength and BlockSN, so a rank must go through BlockSN to reach its text or link rate.
 */
#include "reference_extraction.h"

#include <algorithm>
#include <filesystem>
#include <stdexcept>

#include "shared/cleaning_chain.h"
#include "shared/regex.h"
#include "shared/text.h"
#include "support/gzip_file.h"

namespace trovano::testing {
namespace {

// Matches a table with no other table opening inside it, since the lookahead refuses "<table" in
// the body. Something must follow the white space after the name: "<table  >" matches because the
// second space serves as the attribute part, while "<table >" and "<table>" do not.
constexpr const char16_t* kInnerTable =
    u"<\\s*table\\s+([^<>]+)>[\\n\\r]*((<(?!table)|[^<])*?)[\\n\\r]*<\\s*/\\s*table\\s*>";
// Lazy on both sides: a match runs from an opening tag to the nearest closing one, whatever tags
// lie between.
constexpr const char16_t* kOuterTable = u"<\\s*table([\\s\\S]*?)>([\\s\\S]*?)<\\s*/\\s*table\\s*>";
constexpr const char16_t* kCell = u"<\\s*td([\\s\\S]*?)>([\\s\\S]*?)<\\s*/\\s*td\\s*>";
// Nothing has to separate the name from what follows, so "<pre>" also opens a match, but only a
// closing p tag ends it.
constexpr const char16_t* kParagraph = u"<\\s*p([\\s\\S]*?)>([\\s\\S]*?)<\\s*/\\s*p\\s*>";
constexpr const char16_t* kDivision = u"<\\s*div([\\s\\S]*?)>([\\s\\S]*?)<\\s*/\\s*div\\s*>";

// Global makes Execute and Replace cover every match instead of the first one.
RegExp NewRegExp() {
  RegExp re;
  re.Global(true);
  re.IgnoreCase(true);
  return re;
}

std::u16string Lower(std::u16string_view text) {
  return AsciiLower(text);
}

// Expects lowercased text, as the keywords are lowercase, and finds them inside longer words too.
bool Copyright(std::u16string_view text) {
  for (std::u16string keyword : Split(u"copyright,all right,reserved,版权所有,icp", u',')) {
    if (text.find(keyword) != std::u16string_view::npos) return true;
  }
  return false;
}

// Blocks that were not chosen are empty strings here. They leave extra spaces between the chosen
// ones, and only those at the ends are trimmed.
std::u16string JoinTrim(const std::vector<std::u16string>& list) {
  return std::u16string(Trim(Join(list, u' ')));
}

}  // namespace

// Links are counted in the raw match and length is taken after the tags are gone. For <a
// href="u">news</a> that is 1 link over 4 characters, a rate of 0.25. The search is
// case-sensitive, so "HREF" is not counted.
void ReferenceExtraction::RecordBlock(std::u16string_view match_text) {
  RegExp re = NewRegExp();
  // Count "href" by splitting at it: pieces minus one.
  int32_t count = 0;
  {
    std::u16string_view rest = match_text;
    std::vector<std::u16string_view> pieces;
    size_t p;
    while ((p = rest.find(u"href")) != std::u16string_view::npos) {
      pieces.push_back(rest.substr(0, p));
      rest = rest.substr(p + 4);
    }
    pieces.push_back(rest);
    count = static_cast<int32_t>(pieces.size()) - 1;
  }
  re.Pattern(u"<([\\s\\S]*?)>");
  std::u16string plain = re.Replace(match_text, u"");
  const auto length = static_cast<int32_t>(plain.size());
  // A block of tags alone has length 0 and gets rate 0 instead of a division by zero.
  double rate = (count == 0 || length == 0) ? 0.0 : static_cast<double>(count) / length;
  BlockSN.resize(BlockCount + 1);
  BlockText.resize(BlockCount + 1);
  BlockLength.resize(BlockCount + 1);
  BlockLinkRate.resize(BlockCount + 1);
  // The serial number starts as the block's own index and becomes a permutation once sorted.
  BlockSN[BlockCount] = BlockCount;
  BlockText[BlockCount] = plain;
  BlockLength[BlockCount] = length;
  BlockLinkRate[BlockCount] = rate;
  ++BlockCount;
  TotalLength += length;
}

void ReferenceExtraction::TableExtraction(std::u16string& html) {
  RegExp re = NewRegExp();
  re.Pattern(kInnerTable);
  std::u16string inner;
  for (const Match& m : re.Execute(html)) inner += m.Value;
  html = re.Replace(html, u"");
  re.Pattern(kOuterTable);
  std::u16string outer;
  for (const Match& m : re.Execute(html)) outer += m.Value;
  // Outer tables go first, so blocks need not follow page order. The cell pattern runs over the
  // joined text, so a cell left open in one table can end in the next.
  std::u16string source = outer + inner;
  re.Pattern(kCell);
  const std::vector<Match> cells = re.Execute(source);
  for (const Match& m : cells) {
    re.Pattern(u"<([\\s\\S]*?)>");  // the tag pattern set inside the loop leaves `cells` alone
    RecordBlock(m.Value);
  }
  // The pattern object was last used for cells or tags and must be set back before the removal.
  re.Pattern(kOuterTable);
  html = re.Replace(html, u"");
}

void ReferenceExtraction::PExtraction(std::u16string& html) {
  RegExp re = NewRegExp();
  re.Pattern(kParagraph);
  for (const Match& m : re.Execute(html)) RecordBlock(m.Value);
  re.Pattern(kParagraph);
  html = re.Replace(html, u"");
}

void ReferenceExtraction::DivExtraction(std::u16string& html) {
  RegExp re = NewRegExp();
  re.Pattern(kDivision);
  for (const Match& m : re.Execute(html)) RecordBlock(m.Value);
  re.Pattern(kDivision);
  html = re.Replace(html, u"");
}

// Sorts a[low..high] in descending order and moves sn along with it. Lengths 5, 9, 2 with serials
// 0, 1, 2 become 9, 5, 2 with 1, 0, 2. It is not stable, so the pivot choice and the swaps settle
// the order of equal lengths.
void ReferenceExtraction::QuickSort(std::vector<int32_t>& a, std::vector<int32_t>& sn, int32_t low,
                                    int32_t high) {
  if (low >= high) return;
  int32_t i = low;
  int32_t j = high;
  const int32_t pivot = a[(low + high) / 2];
  while (i <= j) {
    while (i < high && a[i] > pivot) ++i;
    while (j > low && pivot > a[j]) --j;
    // Equal values are swapped as well, which moves both indexes on and lets the loop end.
    if (i <= j) {
      std::swap(a[i], a[j]);
      std::swap(sn[i], sn[j]);
      ++i;
      --j;
    }
  }
  if (low < j) QuickSort(a, sn, low, j);
  if (i < high) QuickSort(a, sn, i, high);
}

std::u16string ReferenceExtraction::Extract(std::u16string_view html) {
  BlockCount = 0;
  TotalLength = 0;
  std::u16string page =
      ReplaceControlCharacters(CleanHtmlWithRegExp(html, CleaningForm::kBlock), u" ");
  TableExtraction(page);
  PExtraction(page);
  DivExtraction(page);
  // Leaves before high would become -1 and before any share is divided by a zero total.
  if (BlockCount == 0 || TotalLength == 0) return {};
  const int32_t low = 0;
  const int32_t high = BlockCount - 1;
  QuickSort(BlockLength, BlockSN, low, high);
  std::vector<std::u16string> sn_texts;
  for (int32_t s : BlockSN) sn_texts.push_back(IntegerText(s));
  // After the round trip through text, places[p] names the block of rank p, the longest first.
  std::vector<std::u16string> places = Split(Trim(Join(sn_texts, u' ')), u' ');
  // Indexed by block, not by rank, so the chosen texts come out in recording order.
  std::vector<std::u16string> result(high + 1);
  const double h = high;  // a single block: both ratios taken as 0
  auto ratio = [h](double k) { return h == 0 ? 0.0 : k / h; };
  for (int32_t p = low; p <= high; ++p) {
    const int32_t s = ParseInteger(places[p]);
    // The length is taken from the text because BlockLength is already sorted and no longer
    // indexed by block. Ranks go from long to short, so the first share below 0.1 ends the search:
    // 90 of 1000 characters gives 0.09.
    const double share = static_cast<double>(BlockText[s].size()) / TotalLength;
    if (share < 0.1) break;
    if (BlockLinkRate[s] >= 0.05) continue;
    if (ratio(s) > 0.6 && Copyright(Lower(BlockText[s]))) continue;
    result[s] = BlockText[s];
  }
  std::u16string text = JoinTrim(result);
  if (!text.empty()) return text;
  // Runs only when the first pass chose no text, with the share limit halved to 0.05.
  for (int32_t p = low; p <= high; ++p) {
    const int32_t s = ParseInteger(places[p]);
    // Passes over a block among the longest that sits near the end. With eleven blocks these are
    // ranks 0 and 1 holding block 9 or 10.
    if (ratio(p) < 0.2 && ratio(s) > 0.8) continue;
    const double share = static_cast<double>(BlockText[s].size()) / TotalLength;
    if (share < 0.05) break;
    if (BlockLinkRate[s] >= 0.05) continue;
    if (ratio(s) > 0.6 && Copyright(Lower(BlockText[s]))) continue;
    result[s] = BlockText[s];
  }
  return JoinTrim(result);
}

std::u16string ReadGzipPage(const std::string& path) {
  return FromUtf8(test_support::ReadGzipFile(path));
}

std::vector<std::string> ArticlePagePaths() {
  std::vector<std::string> paths;
  for (const auto& entry : std::filesystem::directory_iterator(TROVANO_ARTICLE_PAGES)) {
    if (entry.path().string().ends_with(".html.gz")) paths.push_back(entry.path().string());
  }
  // Directory iteration has no specified order.
  std::sort(paths.begin(), paths.end());
  return paths;
}

}  // namespace trovano::testing

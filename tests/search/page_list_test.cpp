/*
 * Checks the operations on comma-ended page lists: decoding gap-coded postings, intersecting,
 * merging, interleaving, shuffling, dropping duplicates and ordering words by total. Short cases
 * with literal results pin down the edges. Larger pseudo-random inputs, drawn from generators with
 * fixed seeds, are compared with a slower plain form written here or with the standard library.
 * The shuffle tests share a seed override that outlives a single call, so their fixture clears it
 * after each test.
 */
#include "search/page_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "index_fixture.h"
#include "search/block_search.h"
#include "shared/error.h"
#include "shared/text.h"

namespace trovano::page_list {
namespace {

using trovano::testing::Descending;
using trovano::testing::PageList;
using trovano::testing::PostingText;
using trovano::testing::Values;

// Gives the number of the Error that `call` throws, or 0 when it returns normally. An exception of
// another type passes through and fails the test.
int32_t ErrorOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const Error& error) {
    return error.number();
  }
  return 0;
}

// ---- PostingDecode ---------------------------------------------------------------------------

TEST(PostingDecode, DecodesGapsUpToTheCapAndTheLastComma) {
  // The first entry is a page and the later ones are gaps down from the page before: 2045, 2045 -
  // 17 = 2028, 2028 - 398 = 1630.
  EXPECT_EQ(PostingDecode(u"2045,17,398,", true, 500), u"2045,2028,1630,");
  EXPECT_EQ(PostingDecode(u"2045,17,398,", true, 2), u"2045,2028,");
  // An entry counts only once its comma is there, so the unfinished 398 is dropped without an
  // error.
  EXPECT_EQ(PostingDecode(u"2045,17,398", true, 500), u"2045,2028,");
  // With `coded` false the same text is read as plain values and nothing is subtracted.
  EXPECT_EQ(PostingDecode(u"2045,17,398,", false, 500), u"2045,17,398,");
  EXPECT_EQ(PostingDecode(u"", true, 500), u"");
  EXPECT_EQ(PostingDecode(u"12", true, 500), u"");
  // Leading zeros and blanks read as numbers; values are written without them.
  EXPECT_EQ(PostingDecode(u"0009, 2 ,", true, 500), u"9,7,");
}

TEST(PostingDecode, TenDigitPagesKeepAllTheirDigits) {
  // The last gap equals the page before it, so the running value reaches 0, which is still written
  // as an entry.
  EXPECT_EQ(PostingDecode(u"2147483647,1,2147483646,", true, 500), u"2147483647,2147483646,0,");
  // 600 entries against a cap of 500, each as wide as a page number gets, so the result is 5,500
  // characters long.
  const std::u16string ten_digits = PageList(std::vector<int64_t>(600, 2000000000));
  EXPECT_EQ(PostingDecode(ten_digits, false, 500), PageList(std::vector<int64_t>(500, 2000000000)));
}

TEST(PostingDecode, ReadsAtMostTenThousandEntries) {
  // One entry more than the reading limit, under a cap far above it, so the limit alone decides
  // the size of the result.
  const std::u16string ones = PageList(std::vector<int64_t>(10'001, 1));
  EXPECT_EQ(Values(PostingDecode(ones, false, 100'000)).size(), 10'000u);
}

TEST(PostingDecode, BadEntriesFail) {
  struct Case {
    std::u16string text;
    bool coded;
    ErrorNumber error;
  };
  // An empty entry before a comma is an error, unlike missing text after the last comma. The first
  // overflow case is one above the int32 maximum. In the last two each entry fits by itself and
  // only the subtraction leaves the range: -2147483648 - 1, and 5 + 2147483647.
  const Case cases[] = {
      {u"5,x,", false, ErrorNumber::kTypeMismatch},
      {u"5,,3,", false, ErrorNumber::kTypeMismatch},
      {u",", false, ErrorNumber::kTypeMismatch},
      {u"1.5,", false, ErrorNumber::kTypeMismatch},
      {u"2147483648,", false, ErrorNumber::kOverflow},
      {u"99999999999999999999,", false, ErrorNumber::kOverflow},
      {u"-2147483648,1,", true, ErrorNumber::kOverflow},  // decoded value below the range
      {u"5,-2147483647,", true, ErrorNumber::kOverflow},  // decoded value above the range
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ErrorOf([&] { PostingDecode(c.text, c.coded, 500); }), static_cast<int32_t>(c.error))
        << ToUtf8(c.text);
  }
}

// The fast entry reader agrees with the plain form (split at commas, ParseInteger, subtract)
// on real posting texts and on awkward entries.
std::u16string DecodeOracle(std::u16string_view text, bool coded, int32_t cap) {
  std::vector<std::u16string_view> entries = SplitView(text, u',');
  // The piece after the last comma is empty or an unfinished entry, and PostingDecode ignores it
  // too.
  if (!entries.empty()) entries.pop_back();  // text after the last comma
  std::u16string out;
  int64_t running = 0;
  int32_t count = 0;
  for (size_t i = 0; i < entries.size() && i < 10'000; ++i) {
    const int64_t entry = ParseInteger(entries[i]);
    // The running value is 64 bits wide, so a result outside int32 can be seen by the check below
    // instead of wrapping.
    running = (coded && i > 0) ? running - entry : entry;
    if (running < INT32_MIN || running > INT32_MAX) throw Error(ErrorNumber::kOverflow);
    out += IntegerText(running) + u",";
    // The cap is tested after an entry is written, so entries past it are not parsed and a bad one
    // there raises no error.
    if (++count >= cap) break;
  }
  return out;
}

TEST(PostingDecode, AgreesWithTheLiteralForm) {
  std::mt19937 random(7);
  std::vector<std::u16string> texts = {u"0000000001,", u"+5,-3,",           u" 12 ,4,",
                                       u"2147483647,", u"0002147483647,1,", u"-2147483648,",
                                       u"7,0,0,"};
  for (int n = 0; n < 50; ++n) {
    std::vector<int32_t> pages;
    int32_t page = std::uniform_int_distribution<int32_t>(1, 2'000'000'000)(random);
    for (int i = 0; i < 700 && page > 0; ++i) {
      pages.push_back(page);
      // The largest gap doubles with each n, from 1 up to 2^27, so the texts hold gaps of one to
      // nine digits. Wide gaps use up the page number early, and the loop then ends before 700
      // entries.
      page -= std::uniform_int_distribution<int32_t>(1, 1 << (n % 28))(random);
    }
    texts.push_back(PostingText(pages));
  }
  for (const std::u16string& text : texts) {
    // Reading gap-coded text as plain values is valid input too, so each text tests both modes.
    for (bool coded : {true, false}) {
      std::u16string oracle;
      int32_t oracle_error = 0;
      try {
        oracle = DecodeOracle(text, coded, 100'000);
      } catch (const Error& e) {
        oracle_error = e.number();
      }
      int32_t fast_error = 0;
      std::u16string fast;
      try {
        fast = PostingDecode(text, coded, 100'000);
      } catch (const Error& e) {
        fast_error = e.number();
      }
      // After an error both strings are still empty, because they are assigned only when the call
      // returns. The text comparison therefore holds for failing inputs as well.
      EXPECT_EQ(fast_error, oracle_error) << ToUtf8(text.substr(0, 40));
      EXPECT_EQ(fast, oracle) << ToUtf8(text.substr(0, 40));
    }
  }
}

// ---- ListIntersect ----------------------------------------------------------------------------

TEST(ListIntersect, CommonPagesDescending) {
  // The lists decode to 50,40,20 and 40,30,25. The two numbers given to Coded are the highest and
  // lowest page of its list.
  EXPECT_EQ(ListIntersect(Coded(u"50,10,20,", 50, 20), Coded(u"40,10,5,", 40, 25), 500), u"40,");
  EXPECT_EQ(ListIntersect(Plain(u"9,7,5,"), Coded(u"9,4,", 9, 5), 500), u"9,5,");
  // The range 10 to 3 covers 7, but the second list holds only 10 and 3, so overlapping bounds
  // alone give no match.
  EXPECT_EQ(ListIntersect(Coded(u"7,", 7, 7), Coded(u"10,7,", 10, 3), 500), u"");
  EXPECT_EQ(ListIntersect(Plain(u"10,8,6,4,2,"), Coded(u"9,1,2,2,", 9, 4), 500), u"8,6,4,");
  // Both lists are 10,8,6,4,2 and the cap cuts the five common pages to three.
  EXPECT_EQ(ListIntersect(Plain(u"10,8,6,4,2,"), Coded(u"10,2,2,2,2,", 10, 2), 3), u"10,8,6,");
}

TEST(ListIntersect, RangesThatDoNotMeetAreNotWalked) {
  // The entries after the bounds are not numbers: reading them would fail.
  EXPECT_EQ(ListIntersect(Plain(u"9,x,8,"), Coded(u"5,1,", 5, 4), 500), u"");
  // The same with the sides exchanged: here the first list lies wholly below the second and holds
  // the bad entry.
  EXPECT_EQ(ListIntersect(Coded(u"3,x,", 3, 1), Coded(u"9,1,", 9, 8), 500), u"");
}

// An empty list has no pages to take bounds from, so the coded form passes 0 and 0.
TEST(ListIntersect, EmptyListGivesNothing) {
  EXPECT_EQ(ListIntersect(Plain(u""), Coded(u"9,1,", 9, 8), 500), u"");
  EXPECT_EQ(ListIntersect(Coded(u"", 0, 0), Coded(u"9,1,", 9, 8), 500), u"");
  EXPECT_EQ(ListIntersect(Coded(u"9,1,", 9, 8), Coded(u"", 0, 0), 500), u"");
}

TEST(ListIntersect, StopsAtTheLowerBound) {
  // X stands for 9, 5, 4, then a bad entry; below max(LX, LY) = 5 nothing more is read.
  EXPECT_EQ(ListIntersect(Coded(u"9,4,1,x,", 9, 4), Coded(u"9,4,", 9, 5), 500), u"9,5,");
  // A list passed without bounds reads its last entry for them.
  EXPECT_THROW(ListIntersect(Plain(u"9,5,4,x,"), Coded(u"9,4,", 9, 5), 500), Error);
}

TEST(ListIntersect, AgreesWithSetIntersectionOnRandomLists) {
  std::mt19937 random(11);
  for (int n = 0; n < 100; ++n) {
    // Sets drop repeated draws, and std::greater keeps them descending, as the page lists require.
    std::set<int32_t, std::greater<>> a, b;
    const int32_t range = 50 + n * 20;
    // At least one draw is made for each set, so front() and back() below are valid even for n =
    // 0.
    for (int i = 0; i < n * 5 + 1; ++i) a.insert(std::uniform_int_distribution(1, range)(random));
    for (int i = 0; i < n * 5 + 1; ++i) b.insert(std::uniform_int_distribution(1, range)(random));
    std::vector<int32_t> va(a.begin(), a.end()), vb(b.begin(), b.end());
    std::vector<int64_t> expected;
    // set_intersection needs the comparison its inputs are sorted by, hence std::greater here as
    // well.
    std::set_intersection(va.begin(), va.end(), vb.begin(), vb.end(), std::back_inserter(expected),
                          std::greater<>());
    if (expected.size() > 500) expected.resize(500);
    std::vector<int64_t> plain_a(va.begin(), va.end());
    EXPECT_EQ(ListIntersect(Coded(PostingText(va), va.front(), va.back()),
                            Coded(PostingText(vb), vb.front(), vb.back()), 500),
              PageList(expected));
    // The first list is given again as plain values, and the result must not depend on that form.
    EXPECT_EQ(
        ListIntersect(Plain(PageList(plain_a)), Coded(PostingText(vb), vb.front(), vb.back()), 500),
        PageList(expected));
  }
}

// ---- ListMerge (the descending union)
// ------------------------------------------------------------

TEST(ListMerge, DescendingUnionWithCommonPagesOnce) {
  // The lists decode to 10,8,5 and 9,8,3; the shared 8 is written once.
  EXPECT_EQ(ListMerge(Coded(u"10,2,3,", 10, 5), Coded(u"9,1,5,", 9, 3), 500), u"10,9,8,5,3,");
  EXPECT_EQ(ListMerge(Plain(u"20,6,5,"), Coded(u"10,3,", 10, 7), 500), u"20,10,7,6,5,");
  // The ranges do not meet and the second list is the higher one, so its pages come first whatever
  // the order of the arguments.
  EXPECT_EQ(ListMerge(Plain(u"5,3,"), Coded(u"9,1,", 9, 8), 500), u"9,8,5,3,");
  EXPECT_EQ(ListMerge(Plain(u"9,8,"), Coded(u"9,1,", 9, 8), 500), u"9,8,");
  EXPECT_EQ(ListMerge(Coded(u"10,2,3,", 10, 5), Coded(u"9,1,5,", 9, 3), 3), u"10,9,8,");
}

TEST(ListMerge, EmptyListGivesTheOtherDecoded) {
  // A coded list that meets an empty one still comes out as pages, not as its gaps.
  EXPECT_EQ(ListMerge(Plain(u""), Coded(u"9,1,", 9, 8), 500), u"9,8,");
  EXPECT_EQ(ListMerge(Coded(u"2045,17,398,", 2045, 1630), Coded(u"", 0, 0), 500),
            u"2045,2028,1630,");
  EXPECT_EQ(ListMerge(Plain(u""), Coded(u"", 0, 0), 500), u"");
}

TEST(ListMerge, ReadsAtMostTenThousandEntriesOfEachList) {
  // Each list has 20,000 pages, twice the reading limit. The first 10,000 evens end at 20,002 and
  // the first 10,000 odds at 20,001, so the union has 20,000 values and ends at 20,001. The bounds
  // reach down to 2 and 1 and the cap is far higher, so neither of them ends the merge.
  const std::vector<int32_t> evens = Descending(40'000, 2, 2);
  const std::vector<int32_t> odds = Descending(39'999, 1, 2);
  const std::u16string merged =
      ListMerge(Coded(PostingText(evens), evens.front(), evens.back()),
                Coded(PostingText(odds), odds.front(), odds.back()), 1'000'000);
  const std::vector<int64_t> values = Values(merged);
  ASSERT_EQ(values.size(), 20'000u);
  EXPECT_EQ(values.front(), 40'000);
  EXPECT_EQ(values.back(), 20'001);
}

// ---- ListInterleave
// -------------------------------------------------------------------------------

TEST(ListInterleave, AlternatesAndGoesOnWithTheLongerList) {
  EXPECT_EQ(ListInterleave(u"10,8,6,", u"9,7,5,", 500), u"10,9,8,7,6,5,");
  // Four entries come out under a cap of 3: the pair 8 and 7 is completed once begun.
  EXPECT_EQ(ListInterleave(u"10,8,6,", u"9,7,5,", 3), u"10,9,8,7,");
  // Entries are taken by position and not by size, so 12 stays behind 10.
  EXPECT_EQ(ListInterleave(u"10,8,", u"12,7,", 500), u"10,12,8,7,");
  EXPECT_EQ(ListInterleave(u"10,", u"9,8,7,", 500), u"10,9,8,7,");
  EXPECT_EQ(ListInterleave(u"10,8,6,", u"9,", 500), u"10,9,8,6,");
  EXPECT_EQ(ListInterleave(u"10,8,", u"10,3,", 500), u"10,8,3,");  // equal y skipped
  // The cap also stops the rest of the longer list: 8 and 7 are left out.
  EXPECT_EQ(ListInterleave(u"10,", u"9,8,7,", 2), u"10,9,");
  EXPECT_EQ(ListInterleave(u"", u"9,7,", 500), u"9,7,");
  EXPECT_EQ(ListInterleave(u"9,7,", u"", 500), u"9,7,");
}

// ---- ListShuffle
// ----------------------------------------------------------------------------------

class ListShuffleTest : public ::testing::Test {
 protected:
  // Without this a seed set by one test would stay in force for later ones, and ClockSeedVaries
  // would see a single order.
  void TearDown() override { SetShuffleSeedForTesting(std::nullopt); }
};

TEST_F(ListShuffleTest, KeepsTheEntriesAsText) {
  EXPECT_EQ(ListShuffle(u"4,"), u"4,");
  EXPECT_EQ(ListShuffle(u""), u"");
  const std::u16string two = ListShuffle(u"1,2,");
  EXPECT_TRUE(two == u"1,2," || two == u"2,1,") << ToUtf8(two);
  // Entries are moved as text and not parsed: "05" stays apart from "5", and "x" raises no error.
  const std::u16string text = ListShuffle(u"05,5,x,7,");
  // The entries are views into `text`, which has to outlive them. The split also yields the empty
  // piece after the last comma, which sorts first in the expected list.
  std::vector<std::u16string_view> entries = SplitView(text, u',');
  std::sort(entries.begin(), entries.end());
  EXPECT_EQ(entries, (std::vector<std::u16string_view>{u"", u"05", u"5", u"7", u"x"}));
}

TEST_F(ListShuffleTest, FixedSeedIsReproducibleAndEveryPositionCanBeDrawn) {
  const std::u16string list = u"1,2,3,4,5,6,7,8,9,10,";
  SetShuffleSeedForTesting(42);
  const std::u16string first = ListShuffle(list);
  // The seed is not set again before this call, so a fixed seed must start each shuffle afresh and
  // not carry on from the one before.
  EXPECT_EQ(ListShuffle(list), first);

  std::set<int64_t> last_entries;
  std::set<std::u16string> permutations;
  for (uint64_t seed = 0; seed < 300; ++seed) {
    SetShuffleSeedForTesting(seed);
    const std::u16string shuffled = ListShuffle(list);
    std::vector<int64_t> values = Values(shuffled);
    last_entries.insert(values.back());
    permutations.insert(shuffled);
    std::sort(values.begin(), values.end());
    // Sorting the shuffled values has to give back 1 to 10, which shows that no entry was lost or
    // doubled.
    EXPECT_EQ(PageList(values), u"1,2,3,4,5,6,7,8,9,10,");
  }
  // Each of the ten values must turn up in the last place for some seed, so a draw that leaves out
  // an end of its range is noticed.
  EXPECT_EQ(last_entries.size(), 10u);
  // Ten entries have 3,628,800 orders, so 300 seeds should hardly ever repeat one. The bound
  // leaves room for a few repeats.
  EXPECT_GT(permutations.size(), 250u);
}

// The shuffle's rounding without a library call must pick the same neighbour as nearbyint:
// exact halves go to the even integer, everything else to the nearest.
TEST(NearestEven, AgreesWithNearbyint) {
  // 0.49999999999999994 is the largest double below 0.5; adding 0.5 and cutting off would wrongly
  // give 1. 4503599627370495.5 is 2^52 - 0.5, the largest double that still has a fraction.
  std::vector<double> values = {0.0,
                                0.5,
                                1.5,
                                2.5,
                                3.5,
                                0.49999999999999994,
                                2.5000000000000004,
                                7.0,
                                1e6 + 0.5,
                                4503599627370495.5};
  std::mt19937_64 source(7);
  for (int k = 0; k < 200'000; ++k) {
    const double n = static_cast<double>(source() % 20'000);
    // The shift leaves 53 bits, as many as a double holds exactly, and the scaling makes them a
    // fraction from 0 to below 1. Times n this covers the range from 0 to n.
    values.push_back(static_cast<double>(source() >> 11) * 0x1.0p-53 * n);
    // Exact halves almost never come up in the random products, so they are added on purpose,
    // above both even and odd integers.
    values.push_back(std::floor(n / 2) + 0.5);
  }
  for (double x : values) {
    // nearbyint follows the current rounding mode, which by default sends halves to the even
    // neighbour.
    ASSERT_EQ(NearestEven(x), static_cast<size_t>(std::nearbyint(x))) << x;
  }
}

TEST_F(ListShuffleTest, ClockSeedVaries) {
  const std::u16string list = PageList(std::vector<int64_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11});
  std::set<std::u16string> seen;
  for (int i = 0; i < 20; ++i) seen.insert(ListShuffle(list));
  // No seed is set here. Two different orders among 20 are enough, so calls that happen to give
  // the same order do no harm.
  EXPECT_GT(seen.size(), 1u);
}

// The entry form a search reshuffles in must give, draw for draw, the text that appending and
// ListShuffle give on strings: random appends (empty lists included), shuffles and
// de-duplicating replacements, with one fixed seed for both.
TEST_F(ListShuffleTest, ShuffledListMatchesShufflingTheText) {
  std::mt19937 source(11);
  for (int round = 0; round < 300; ++round) {
    std::u16string text;
    ShuffledList list;
    // One seed serves both forms for the whole round, so any difference comes from the shuffling
    // and not from the draws.
    SetShuffleSeedForTesting(round);
    for (int step = 0; step < 12; ++step) {
      // At least a quarter of the blocks are empty; the others have up to 39 entries.
      std::vector<int64_t> block(source() % 4 == 0 ? 0 : source() % 40);
      // Values below 100 repeat often, which gives ListDistinct something to remove.
      for (int64_t& value : block) value = source() % 100;
      const std::u16string block_text = PageList(block);
      text += block_text;
      list.Append(block_text);
      ASSERT_EQ(list.Text(), text);
      if (source() % 3 == 0) {
        text = ListDistinct(text, 30);
        // Assign replaces the whole content, so what the list kept from earlier appends and
        // shuffles must not show in later steps.
        list.Assign(ListDistinct(list.Text(), 30));
      }
      if (!text.empty()) text = ListShuffle(text);
      // Called even while the list is empty, which must leave it empty.
      list.Shuffle();
      ASSERT_EQ(list.Text(), text) << "round " << round << " step " << step;
      // Each entry ends in one comma, so counting commas in the text gives the number of entries.
      ASSERT_EQ(list.EntryCount(), static_cast<size_t>(std::count(text.begin(), text.end(), u',')));
    }
  }
  ShuffledList odd;
  // A lone comma is one entry with empty text; it is counted and kept, not dropped.
  odd.Append(u",");
  EXPECT_EQ(odd.EntryCount(), 1u);
  EXPECT_EQ(odd.Text(), u",");
}

// ---- ListDistinct
// ---------------------------------------------------------------------------------

TEST(ListDistinct, FirstDistinctValuesComparedAsNumbers) {
  EXPECT_EQ(ListDistinct(u"5,3,5,7,", 2), u"5,3,");
  EXPECT_EQ(ListDistinct(u"5,3,5,7,", 500), u"5,3,7,");
  // 05 and 5 are equal as numbers, and the one kept is written without its leading zero.
  EXPECT_EQ(ListDistinct(u"05,5,", 500), u"5,");
  EXPECT_EQ(ListDistinct(u"", 500), u"");
  // The second entry is empty but has its comma, so it is parsed and fails.
  EXPECT_EQ(ErrorOf([] { ListDistinct(u"5,,", 500); }),
            static_cast<int32_t>(ErrorNumber::kTypeMismatch));
}

// The literal form: scan the values appended so far for each entry.
std::u16string DistinctOracle(std::u16string_view list, int32_t cap) {
  std::vector<std::u16string_view> entries = SplitView(list, u',');
  if (!entries.empty()) entries.pop_back();
  std::vector<int32_t> appended;
  std::u16string out;
  // This limit counts entries read, duplicates included, while the cap below counts only values
  // kept.
  for (size_t i = 0; i < entries.size() && i < 10'000; ++i) {
    const int32_t value = ParseInteger(entries[i]);
    if (std::find(appended.begin(), appended.end(), value) != appended.end()) continue;
    appended.push_back(value);
    out += IntegerText(value) + u",";
    if (static_cast<int32_t>(appended.size()) >= cap) break;
  }
  return out;
}

TEST(ListDistinct, HashSetAgreesWithTheLiteralScan) {
  std::mt19937 random(3);
  for (int n = 0; n < 60; ++n) {
    std::vector<int64_t> pages;
    const int32_t range = 20 + n * 50;
    // The lists are roughly four times as long as the range of values, so duplicates are common.
    // From n = 50 on they have more than 10,000 entries and reach the reading limit.
    for (int i = 0; i < 200 + n * 200; ++i) {
      pages.push_back(std::uniform_int_distribution<int32_t>(1, range)(random));
    }
    const std::u16string list = PageList(pages);
    // A cap of 1 stops at the first entry, 500 is reached only when the range is wide enough, and
    // 100,000 is never reached, as there are at most 2,970 different values.
    for (int32_t cap : {1, 500, 100'000}) {
      EXPECT_EQ(ListDistinct(list, cap), DistinctOracle(list, cap)) << n << " " << cap;
    }
  }
}

// ---- WordSort
// -------------------------------------------------------------------------------------

TEST(WordSort, OrdersByTotalAsText) {
  struct Case {
    std::vector<std::u16string> totals;
    std::vector<int32_t> order;
  };
  // The result lists positions in `totals`, smallest text first. Text order puts "10" before "9"
  // and "100" before "20", since the first differing character decides. Equal totals need not keep
  // their order: for 9, 10, 9 the expected result names position 2 before position 0.
  const Case cases[] = {
      {{u"7", u"7"}, {0, 1}},
      {{u"5", u"3", u"3"}, {1, 2, 0}},
      {{u"9", u"10", u"9"}, {1, 2, 0}},
      {{u"100", u"20"}, {0, 1}},
      {{u"20", u"100"}, {1, 0}},
      {{u"9", u"10"}, {1, 0}},
      {{u"4", u"3", u"2", u"1"}, {3, 2, 1, 0}},
  };
  for (const Case& c : cases) EXPECT_EQ(WordSort(c.totals), c.order);
}

}  // namespace
}  // namespace trovano::page_list

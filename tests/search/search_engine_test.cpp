#include "search/search_engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "index_fixture.h"
#include "search/page_list.h"
#include "shared/error.h"
#include "shared/text.h"

namespace trovano {
namespace {

using testing::Descending;
using testing::PageList;
using testing::Values;

constexpr int32_t kTitle = 1;  // ".cws" / ".cwd"
constexpr int32_t kText = 0;   // ".iws" / ".iwd"

std::set<int64_t> SetOf(std::u16string_view list) {
  const std::vector<int64_t> values = Values(list);
  return {values.begin(), values.end()};
}

std::set<int64_t> SetOf(const std::vector<int32_t>& pages) {
  return {pages.begin(), pages.end()};
}

class SearchEngineTest : public testing::IndexDirectory {
 protected:
  void SetUp() override {
    IndexDirectory::SetUp();
    engine_.Config(index_path_);
  }
  void TearDown() override {
    page_list::SetShuffleSeedForTesting(std::nullopt);
    IndexDirectory::TearDown();
  }

  int32_t ErrorOf(std::u16string_view word_list, int32_t mode = 1) {
    try {
      engine_.Search(word_list, mode);
    } catch (const Error& e) {
      return e.number();
    }
    return 0;
  }

  SearchEngine engine_;
};

TEST_F(SearchEngineTest, EmptyQueryOrNoIndexGivesNothing) {
  EXPECT_EQ(engine_.Search(u"", 1), u"");
  EXPECT_EQ(engine_.Search(u"5,10 6,10", 1), u"");
  EXPECT_TRUE(std::filesystem::is_empty(dir_));  // nothing created
  EXPECT_EQ(engine_.reader(), nullptr);

  SearchEngine unconfigured;
  EXPECT_EQ(unconfigured.Search(u"", 1), u"");
}

TEST_F(SearchEngineTest, SingleWordInBlockZeroIsDecoded) {
  WriteWord(kText, 0, 5, {2045, 2028, 1630});
  for (int32_t mode : {-1, 0, 1, 2, 3}) {
    EXPECT_EQ(engine_.Search(u"5,0", mode), u"2045,2028,1630,") << mode;
    EXPECT_EQ(engine_.Search(u"5,4", mode), u"2045,2028,1630,") << mode;
  }
}

TEST_F(SearchEngineTest, AllWordsCombination) {
  WriteWord(kTitle, 1, 1, {50, 40, 20});
  WriteWord(kTitle, 1, 2, {40, 30, 25});
  EXPECT_EQ(engine_.Search(u"1,1 2,1", 0), u"40,");
  EXPECT_EQ(engine_.Search(u"2,1 1,1,extra", 0), u"40,");
}

TEST_F(SearchEngineTest, AllWordsCombinationOfFiveWords) {
  const std::vector<int32_t> common = {900, 700, 300};
  WriteWord(kTitle, 1, 1, {950, 900, 800, 700, 300, 100});
  WriteWord(kTitle, 1, 2, {900, 850, 700, 600, 300});
  WriteWord(kTitle, 1, 3, {1000, 900, 700, 300, 200});
  WriteWord(kTitle, 1, 4, {900, 700, 500, 300});
  WriteWord(kTitle, 1, 5, {900, 700, 300});
  EXPECT_EQ(SetOf(engine_.Search(u"1,1 2,1 3,1 4,1 5,1", 0)), SetOf(common));
}

TEST_F(SearchEngineTest, WordsInFrontOfTheFirstMissingOneTakePart) {
  // Block 0 is combined by pairs and not shuffled, so the answer shows the combination.
  WriteWord(kText, 0, 1, {9, 7, 5, 3});
  WriteWord(kText, 0, 2, {9, 8, 5, 4});
  EXPECT_EQ(engine_.Search(u"1,0 2,0 3,0", 0), u"9,5,");  // C missing: A and B
  // B missing: nothing, and C (which would fail to parse) is never looked up.
  EXPECT_EQ(engine_.Search(u"1,0 3,0 x,0", 0), u"");
  EXPECT_EQ(engine_.Search(u"3,0 1,0 2,0", 0), u"");
}

TEST_F(SearchEngineTest, PairCombinationInterleavesNeighbourIntersections) {
  // Totals order the words d, c, b, a ("1" < "2" < "3" < "4").
  WriteWord(kText, 0, 1, {100, 90, 80, 70}, 4);      // a
  WriteWord(kText, 0, 2, {100, 90, 60, 50}, 3);      // b
  WriteWord(kText, 0, 3, {100, 60, 50, 40, 30}, 2);  // c
  WriteWord(kText, 0, 4, {60, 40, 20}, 1);           // d
  // d∩c = 60,40; c∩b = 100,60,50; b∩a = 100,90.
  const std::u16string expected = page_list::ListInterleave(
      page_list::ListInterleave(u"60,40,", u"100,60,50,", 500), u"100,90,", 500);
  EXPECT_EQ(expected, u"60,100,100,90,40,60,50,");
  // The answer keeps each page at its first place.
  EXPECT_EQ(engine_.Search(u"1,0 2,0 3,0 4,0", 0), u"60,100,90,40,50,");
}

TEST_F(SearchEngineTest, AnyWordCombinationKeepsEveryPage) {
  WriteWord(kText, 1, 1, {10, 8, 5});
  WriteWord(kText, 1, 2, {9, 8, 3});
  WriteWord(kText, 1, 3, {100, 2});
  EXPECT_EQ(SetOf(engine_.Search(u"1,1 2,1", 1)), (std::set<int64_t>{10, 9, 8, 5, 3}));
  EXPECT_EQ(SetOf(engine_.Search(u"1,1 2,1 3,1", 1)), (std::set<int64_t>{100, 10, 9, 8, 5, 3, 2}));
  EXPECT_EQ(engine_.Search(u"1,1 2,1", 0), u"8,");
  EXPECT_EQ(engine_.Search(u"1,1 2,1", 3), u"");
  EXPECT_EQ(engine_.Search(u"1,1 2,1", -1), u"");
}

TEST_F(SearchEngineTest, ModeZeroDoesNotCombineTitleBlocksByPairs) {
  // A∩B and B∩C meet, A∩B∩C does not.
  WriteWord(kTitle, 1, 1, {30, 20});
  WriteWord(kTitle, 1, 2, {30, 10});
  WriteWord(kTitle, 1, 3, {10, 5});
  EXPECT_EQ(engine_.Search(u"1,1 2,1 3,1", 0), u"");
  EXPECT_EQ(SetOf(engine_.Search(u"1,1 2,1 3,1", 2)), (std::set<int64_t>{30, 10}));
  EXPECT_EQ(SetOf(engine_.Search(u"1,1 2,1 3,1", 3)), (std::set<int64_t>{30, 10}));
}

TEST_F(SearchEngineTest, HighestBlocksAreReadFirst) {
  // With N = 3 the blocks 3, 2, 1 are read in this order; block 3 fills the answer, so the
  // lower blocks add nothing, and blocks 4 and 5 are never read.
  const std::vector<int32_t> block3 = Descending(3500, 3001);
  WriteWord(kTitle, 5, 1, {5000});
  WriteWord(kTitle, 4, 1, {4000});
  WriteWord(kTitle, 3, 1, block3);
  WriteWord(kTitle, 2, 1, {2000});
  WriteWord(kTitle, 1, 1, {1000});
  EXPECT_EQ(SetOf(engine_.Search(u"1,3", 1)), SetOf(block3));
  WriteWord(kTitle, 3, 1, {3000});
  EXPECT_EQ(SetOf(engine_.Search(u"1,3", 1)), (std::set<int64_t>{3000, 2000, 1000}));
}

TEST_F(SearchEngineTest, AHundredBlocksPerPass) {
  for (int32_t block = 1; block <= 150; ++block) WriteWord(kTitle, block, 1, {block * 10});
  std::set<int64_t> expected;
  for (int32_t block = 51; block <= 150; ++block) expected.insert(block * 10);
  EXPECT_EQ(SetOf(engine_.Search(u"1,150", 1)), expected);
}

TEST_F(SearchEngineTest, AnswerHoldsAtMost500DistinctPages) {
  for (int32_t block = 1; block <= 6; ++block) {
    WriteWord(kTitle, block, 1, Descending(block * 100 + 200, block * 100 + 1));
    WriteWord(kTitle, block, 2, Descending(block * 100 + 200, block * 100 + 1, 2));
    WriteWord(kText, block, 1, Descending(block * 100 + 150, block * 100 + 1));
    WriteWord(kText, block, 2, Descending(block * 100 + 150, block * 100 + 1, 3));
  }
  for (int32_t mode : {0, 1, 2}) {
    for (std::u16string_view query : {u"1,6", u"1,6 2,6", u"2,6 1,6"}) {
      const std::u16string answer = engine_.Search(query, mode);
      const std::vector<int64_t> values = Values(answer);
      EXPECT_LE(values.size(), 500u);
      EXPECT_GT(values.size(), 0u);
      EXPECT_EQ(SetOf(answer).size(), values.size()) << "duplicates in mode " << mode;
    }
  }
  // More than 500 pages in one block: cut to 500.
  WriteWord(kText, 0, 3, Descending(2000, 1));
  EXPECT_EQ(Values(engine_.Search(u"3,0", 1)).size(), 500u);
}

TEST_F(SearchEngineTest, BlockZeroAloneFillsTheAnswerInItsOwnOrder) {
  WriteWord(kText, 0, 1, Descending(10'600, 10'001));
  WriteWord(kTitle, 1, 1, Descending(600, 1));
  EXPECT_EQ(engine_.Search(u"1,1", 1), PageList(std::vector<int64_t>([] {
              std::vector<int64_t> pages;
              for (int64_t p = 10'600; p > 10'100; --p) pages.push_back(p);
              return pages;
            }())));
}

TEST_F(SearchEngineTest, LaterPassesFollowEarlierOnes) {
  page_list::SetShuffleSeedForTesting(1);
  WriteWord(kText, 0, 1, {900, 800});
  WriteWord(kTitle, 1, 1, {700, 600, 900});
  WriteWord(kText, 1, 1, {500, 400, 800});
  const std::vector<int64_t> values = Values(engine_.Search(u"1,1", 1));
  ASSERT_EQ(values.size(), 6u);
  EXPECT_EQ(std::vector<int64_t>(values.begin(), values.begin() + 2),
            (std::vector<int64_t>{900, 800}));
  EXPECT_EQ(std::set<int64_t>(values.begin() + 2, values.begin() + 4),
            (std::set<int64_t>{700, 600}));
  EXPECT_EQ(std::set<int64_t>(values.begin() + 4, values.end()), (std::set<int64_t>{500, 400}));
}

TEST_F(SearchEngineTest, MissingDataFileCountsAsAnEmptyList) {
  WriteWord(kText, 1, 1, {10, 8});
  WriteWord(kText, 1, 2, {9, 8});
  std::filesystem::remove(FileOf(1, ".iwd"));
  EXPECT_EQ(engine_.Search(u"1,1", 1), u"");
  EXPECT_EQ(engine_.Search(u"1,1 2,1", 0), u"");
  EXPECT_EQ(engine_.Search(u"1,1 2,1", 1), u"");
}

TEST_F(SearchEngineTest, MergeWithAnEmptyPostingGivesTheOtherDecoded) {
  // Word 1's record points past the end of the data file, so its posting text reads empty.
  WriteWord(kText, 1, 2, {2045, 2028, 1630});
  WriteWord(kText, 1, 1, {500, 400});
  std::filesystem::resize_file(FileOf(1, ".iwd"), 12);  // keeps word 2's text only
  EXPECT_EQ(SetOf(engine_.Search(u"1,1 2,1", 1)), (std::set<int64_t>{2045, 2028, 1630}));
  EXPECT_EQ(engine_.Search(u"1,1 2,1", 0), u"");
}

TEST_F(SearchEngineTest, TenDigitPageNumbersKeepTheirDigits) {
  WriteWord(kText, 0, 1, {2147483647, 2147483646, 1000000000});
  EXPECT_EQ(engine_.Search(u"1,0", 1), u"2147483647,2147483646,1000000000,");
}

TEST_F(SearchEngineTest, BadWordItemsFailWhenReached) {
  WriteWord(kTitle, 1, 1, {10, 9});
  struct Case {
    std::u16string_view word_list;
    int32_t error;
  };
  const Case cases[] = {
      {u"1", 9},         // no second field
      {u"1,x", 13},      // N not a number
      {u"x,1", 13},      // WordID not a number
      {u"1,1  1,1", 9},  // empty item
      {u" 1,1", 9},      // leading blank
      {u"1,1 ", 9},      // trailing blank
      {u"0,1", 63},      // WordID 0 with an existing statistic file
      {u"-3,1", 63},    {u"1,99999999999", 6},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ErrorOf(c.word_list), c.error) << ToUtf8(c.word_list);
    EXPECT_NE(engine_.reader(), nullptr);  // the reader stays held after an error
  }
  // Not reached: a word with no block for any counter, or a bad item behind a missing word.
  EXPECT_EQ(ErrorOf(u"0,-1"), 0);
  EXPECT_EQ(ErrorOf(u"7,1 x,1"), 0);
  EXPECT_EQ(engine_.reader(), nullptr);
}

TEST_F(SearchEngineTest, ReaderLifecycle) {
  EXPECT_EQ(engine_.reader(), nullptr);
  engine_.RuvexInitialize();
  const SearchIndex* first = engine_.reader();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->index_path(), index_path_);
  engine_.RuvexClose();
  EXPECT_EQ(engine_.reader(), nullptr);
  engine_.RuvexClose();
  engine_.ArrayInitialize();
}

}  // namespace
}  // namespace trovano

namespace trovano {
namespace {

// Taking the all-words result for the pass by pairs where both combinations agree gives the
// same answers as reading every block again, for every mode and query shape.
TEST_F(SearchEngineTest, ReusedBlocksGiveTheSameAnswers) {
  for (int32_t block = 1; block <= 40; ++block) {
    const int32_t base = block * 1000;
    WriteWord(kTitle, block, 1, Descending(base + 300, base + 1, 1 + block % 3));
    if (block % 4 != 0) WriteWord(kTitle, block, 2, Descending(base + 290, base + 11, 2));
    if (block % 5 != 0) WriteWord(kTitle, block, 3, Descending(base + 250, base + 1, 3));
    WriteWord(kText, block, 1, Descending(base + 30, base + 1));
    WriteWord(kText, block, 2, Descending(base + 40, base + 5, 5));
  }
  for (std::u16string_view query :
       {u"1,40", u"1,40 2,40", u"2,40 1,40 3,40", u"1,40 9,40 2,40", u"3,40 2,40", u"1,20 2,40"}) {
    for (int32_t mode : {-1, 0, 1, 2, 3}) {
      page_list::SetShuffleSeedForTesting(5);
      SetBlockReuseForTesting(false);
      const std::u16string literal = engine_.Search(query, mode);
      page_list::SetShuffleSeedForTesting(5);
      SetBlockReuseForTesting(true);
      EXPECT_EQ(engine_.Search(query, mode), literal) << ToUtf8(query) << " mode " << mode;
    }
  }
}

}  // namespace
}  // namespace trovano

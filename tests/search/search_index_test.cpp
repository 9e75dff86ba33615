/*
 * Writes small posting files through the fixture and reads them back with SearchIndex, first the
 * statistic record and then the posting text that it locates. The numbers at the end of a record
 * become the last arguments of DataBlockRead, so a test has to keep both calls in step.
 */
#include "search/search_index.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "index_fixture.h"
#include "shared/error.h"

namespace trovano {
namespace {

using SearchIndexTest = testing::IndexDirectory;

TEST_F(SearchIndexTest, ReadsTheRecordAndPostingTextOfAWrittenWord) {
  WriteWord(1, 7, 5, {2045, 2028, 1630});
  SearchIndex index;
  index.Config(index_path_);
  // Three pages, highest 2045 and lowest 1630. The text stores gaps after the first page:
  // 2045-2028=17 and 2028-1630=398, which makes 12 characters, from 1 up to 13.
  EXPECT_EQ(index.StatisticBlockRead(5, 1, 7), u"3 2045 1630 12 1 13");
  EXPECT_EQ(index.DataBlockRead(1, 7, 12, 1, 13), u"2045,17,398,");
  // The other family of the same block is a different pair of files.
  EXPECT_EQ(index.StatisticBlockRead(5, 0, 7), u"");
}

TEST_F(SearchIndexTest, AbsentWordsReadEmpty) {
  WriteWord(0, 2, 5, {9, 8});
  SearchIndex index;
  index.Config(index_path_);
  EXPECT_EQ(index.StatisticBlockRead(3, 0, 2), u"");  // slot never written
  EXPECT_EQ(index.StatisticBlockRead(9, 0, 2), u"");  // beyond the end of the file
  EXPECT_EQ(index.StatisticBlockRead(5, 0, 3), u"");  // no such block
  EXPECT_EQ(index.DataBlockRead(0, 3, 4, 1, 5), u"");
  // Reading a block that does not exist must leave no files behind.
  EXPECT_FALSE(std::filesystem::exists(FileOf(3, ".iws")));
  EXPECT_FALSE(std::filesystem::exists(FileOf(3, ".iwd")));
}

TEST_F(SearchIndexTest, BadArgumentsFailOnlyWhenTheFileExists) {
  WriteWord(0, 1, 5, {9, 8});
  SearchIndex index;
  index.Config(index_path_);
  auto error_of = [](auto call) {
    try {
      call();
    } catch (const Error& e) {
      return e.number();
    }
    return 0;
  };
  EXPECT_EQ(error_of([&] { index.StatisticBlockRead(0, 0, 1); }), 63);
  EXPECT_EQ(error_of([&] { index.StatisticBlockRead(-4, 0, 1); }), 63);
  EXPECT_EQ(error_of([&] { index.DataBlockRead(0, 1, 4, 0, 4); }), 63);
  EXPECT_EQ(error_of([&] { index.DataBlockRead(0, 1, 0, 1, 1); }), 9);
  // The same bad values read empty here, since block 99 has no files.
  EXPECT_EQ(index.StatisticBlockRead(0, 0, 99), u"");
  EXPECT_EQ(index.DataBlockRead(0, 99, 0, 0, 0), u"");
}

}  // namespace
}  // namespace trovano

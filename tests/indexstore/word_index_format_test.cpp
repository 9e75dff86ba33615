// The word index format as both libraries see it: the shared append and the two readers.

#include "shared/word_index_format.h"

#include <gtest/gtest.h>

#include "index_files_fixture.h"

namespace trovano::testing {
namespace {

using word_index::AppendOutcome;
using word_index::DataBlockRead;
using word_index::StatisticBlockRead;
using word_index::WriteWord;

class WordIndexFormatTest : public IndexFilesTest {
 protected:
  // Word 5 of block 7, family ".cws"/".cwd": pages 2045, 2028, 1630.
  void WriteExampleWord() {
    ASSERT_EQ(WriteWord(IndexPath(), 1, 7, 5, u"2045,17,398,", 3, 2045, 1630),
              AppendOutcome::kWritten);
  }
};

TEST_F(WordIndexFormatTest, FirstWriteGivesSlotFiveOfA640ByteFile) {
  WriteExampleWord();
  const Bytes statistic = ReadBytes("7.cws");
  ASSERT_EQ(statistic.size(), 640u);
  EXPECT_EQ(Bytes(statistic.begin(), statistic.begin() + 512), Bytes(512, 0));
  EXPECT_EQ(Bytes(statistic.begin() + 512, statistic.end()), SlotOf({5, 3, 2045, 1630, 12, 1, 13}));
  EXPECT_EQ(Text("7.cwd"), "2045,17,398,");
}

TEST_F(WordIndexFormatTest, ReadersReturnRecordTextAndPostingText) {
  WriteExampleWord();
  EXPECT_EQ(StatisticBlockRead(IndexPath(), 5, 1, 7), u"3 2045 1630 12 1 13");
  EXPECT_EQ(DataBlockRead(IndexPath(), 1, 7, 12, 1, 13), u"2045,17,398,");
  // FinishPosition is not used.
  EXPECT_EQ(DataBlockRead(IndexPath(), 1, 7, 4, 6, 0), u"17,3");
}

TEST_F(WordIndexFormatTest, NeverWrittenAndOutOfFileSlotsAreAbsent) {
  WriteExampleWord();
  EXPECT_EQ(StatisticBlockRead(IndexPath(), 3, 1, 7), u"");
  EXPECT_EQ(StatisticBlockRead(IndexPath(), 9, 1, 7), u"");
  EXPECT_EQ(StatisticBlockRead(IndexPath(), 16'777'215, 1, 7), u"");
}

TEST_F(WordIndexFormatTest, ReadModeSelectsTheFamily) {
  ASSERT_EQ(WriteWord(IndexPath(), 0, -3, 1, u"9,", 1, 9, 9), AppendOutcome::kWritten);
  ASSERT_EQ(WriteWord(IndexPath(), 2, -3, 2, u"8,", 1, 8, 8), AppendOutcome::kWritten);
  EXPECT_TRUE(Exists("-3.iws"));
  EXPECT_TRUE(Exists("-3.iwd"));
  EXPECT_EQ(Text("-3.iwd"), "9,8,");
  EXPECT_EQ(StatisticBlockRead(IndexPath(), 2, 0, -3), u"1 8 8 2 3 5");
  EXPECT_EQ(StatisticBlockRead(IndexPath(), 2, 1, -3), u"");
}

TEST_F(WordIndexFormatTest, MissingFilesReadAsAbsentAndAreNotCreated) {
  EXPECT_EQ(StatisticBlockRead(IndexPath(), 5, 1, 7), u"");
  EXPECT_EQ(DataBlockRead(IndexPath(), 1, 7, 12, 1, 13), u"");
  // Bad arguments are no error while there is no file to read.
  EXPECT_EQ(StatisticBlockRead(IndexPath(), 0, 1, 7), u"");
  EXPECT_EQ(DataBlockRead(IndexPath(), 1, 7, 0, 0, 0), u"");
  EXPECT_EQ(StatisticBlockRead(IndexPath() + u"/missing-dir", 5, 1, 7), u"");
  EXPECT_EQ(FileCount(), 0u);
}

TEST_F(WordIndexFormatTest, ArgumentErrorsWhenTheFileExists) {
  WriteExampleWord();
  struct Case {
    int32_t word_id;
    int32_t error;
  };
  for (const Case& c : {Case{0, 63}, Case{-1, 63}, Case{16'777'216, 63}}) {
    EXPECT_EQ(ErrorOf([&] { StatisticBlockRead(IndexPath(), c.word_id, 1, 7); }), c.error)
        << c.word_id;
  }
  EXPECT_EQ(ErrorOf([&] { DataBlockRead(IndexPath(), 1, 7, 12, 0, 13); }), 63);
  EXPECT_EQ(ErrorOf([&] { DataBlockRead(IndexPath(), 1, 7, 0, 1, 1); }), 9);
  EXPECT_EQ(ErrorOf([&] { DataBlockRead(IndexPath(), 1, 7, -4, 1, 1); }), 9);
}

TEST_F(WordIndexFormatTest, AppendsFollowOneAnotherAndRewritesLeaveOldBytes) {
  ASSERT_EQ(WriteWord(IndexPath(), 1, 1, 2, u"100,1,", 2, 100, 99), AppendOutcome::kWritten);
  ASSERT_EQ(WriteWord(IndexPath(), 1, 1, 1, u"50,", 1, 50, 50), AppendOutcome::kWritten);
  EXPECT_EQ(StatisticBlockRead(IndexPath(), 2, 1, 1), u"2 100 99 6 1 7");
  EXPECT_EQ(StatisticBlockRead(IndexPath(), 1, 1, 1), u"1 50 50 3 7 10");
  ASSERT_EQ(WriteWord(IndexPath(), 1, 1, 2, u"7,", 1, 7, 7), AppendOutcome::kWritten);
  EXPECT_EQ(Text("1.cwd"), "100,1,50,7,");
  EXPECT_EQ(StatisticBlockRead(IndexPath(), 2, 1, 1), u"1 7 7 2 10 12");
  EXPECT_EQ(ReadBytes("1.cws").size(), 256u);
}

TEST_F(WordIndexFormatTest, WriteWordRefusesBadWordIdBeforeTouchingFiles) {
  for (int32_t word_id : {0, -5, 16'777'216}) {
    EXPECT_EQ(ErrorOf([&] { WriteWord(IndexPath(), 1, 7, word_id, u"1,", 1, 1, 1); }), 63);
  }
  EXPECT_EQ(FileCount(), 0u);
}

// ---- Damaged files: a record whose range runs past the end of the data file, or a garbled
// slot, reads as absent or as its raw numbers; never a crash, never a read past the file.

TEST_F(WordIndexFormatTest, TruncatedDataFileReadsAsAbsent) {
  WriteExampleWord();
  Truncate("7.cwd", 11);
  EXPECT_EQ(DataBlockRead(IndexPath(), 1, 7, 12, 1, 13), u"");
  EXPECT_EQ(DataBlockRead(IndexPath(), 1, 7, 11, 1, 12), u"2045,17,398");
  Truncate("7.cwd", 0);
  EXPECT_EQ(DataBlockRead(IndexPath(), 1, 7, 12, 1, 13), u"");
}

TEST_F(WordIndexFormatTest, HugeRangesReadAsAbsent) {
  WriteExampleWord();
  EXPECT_EQ(DataBlockRead(IndexPath(), 1, 7, 2'147'483'647, 1, 0), u"");
  EXPECT_EQ(DataBlockRead(IndexPath(), 1, 7, 2'147'483'647, 2'147'483'647, 0), u"");
  EXPECT_EQ(DataBlockRead(IndexPath(), 1, 7, 1, 13, 14), u"");
}

TEST_F(WordIndexFormatTest, TruncatedOrZeroedStatisticSlotReadsAsAbsentOrPartial) {
  WriteExampleWord();
  Zero("7.cws", 512, 4);  // WordID field
  EXPECT_EQ(StatisticBlockRead(IndexPath(), 5, 1, 7), u"");

  WriteExampleWord();
  Truncate("7.cws", 512 + 16);  // the slot ends after LowID: the rest reads as zeros
  EXPECT_EQ(StatisticBlockRead(IndexPath(), 5, 1, 7), u"3 2045 1630 0 0 0");
  Truncate("7.cws", 512 + 2);
  EXPECT_EQ(StatisticBlockRead(IndexPath(), 5, 1, 7), u"0 0 0 0 0 0");
  Truncate("7.cws", 100);
  EXPECT_EQ(StatisticBlockRead(IndexPath(), 5, 1, 7), u"");
}

TEST_F(WordIndexFormatTest, GarbledSlotGivesItsRawNumbersAndTheDataReaderCopes) {
  WriteExampleWord();
  OverwriteInt32("7.cws", 512 + 16, -7);         // DataLength
  OverwriteInt32("7.cws", 512 + 20, 1'000'000);  // StartPosition
  EXPECT_EQ(StatisticBlockRead(IndexPath(), 5, 1, 7), u"3 2045 1630 -7 1000000 13");
  EXPECT_EQ(ErrorOf([&] { DataBlockRead(IndexPath(), 1, 7, -7, 1'000'000, 13); }), 9);
  EXPECT_EQ(DataBlockRead(IndexPath(), 1, 7, 7, 1'000'000, 13), u"");
}

TEST(WordIndexSlotCodec, RoundTripsEveryField) {
  const word_index::StatisticRecord record{16'777'215, -1, 2'147'483'647, INT32_MIN, 0, 1, 2};
  const record_file::Slot slot = word_index::EncodeStatisticSlot(record);
  EXPECT_EQ(word_index::DecodeStatisticRecord(slot.data()), record);
  EXPECT_EQ(Bytes(slot.begin(), slot.end()),
            SlotOf({16'777'215, -1, 2'147'483'647, INT32_MIN, 0, 1, 2}));
}

}  // namespace
}  // namespace trovano::testing

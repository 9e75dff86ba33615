// The word index format as both libraries see it: the shared append and the two readers.

#include "shared/word_index_format.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "index_files_fixture.h"

namespace trovano::testing {
namespace {

using word_index::AppendOutcome;
using word_index::DataBlockRead;
using word_index::StatisticBlockRead;
using word_index::WriteWord;

// The fixture gives the tests an index folder to write into and read from. WriteWord takes the
// read mode, then the block, then the word ID, while StatisticBlockRead takes the word ID first,
// so check the order when adding a call.
class WordIndexFormatTest : public IndexFilesTest {
 protected:
  // Word 5 of block 7, family ".cws"/".cwd": pages 2045, 2028, 1630.
  void WriteExampleWord() {
    // The text holds the highest page, then the gap down to each next one: 2045, 2045 - 17 = 2028,
    // 2028 - 398 = 1630. An ASSERT in a helper leaves only the helper, so the calling test runs on
    // after a failed write.
    ASSERT_EQ(WriteWord(IndexPath(), 1, 7, 5, u"2045,17,398,", 3, 2045, 1630),
              AppendOutcome::kWritten);
  }
};

TEST_F(WordIndexFormatTest, FirstWriteGivesSlotFiveOfA640ByteFile) {
  WriteExampleWord();
  const Bytes statistic = ReadBytes("7.cws");
  // A slot takes 128 bytes and word IDs count from 1, so word 5 starts at (5 - 1) * 128 = 512 and
  // ends at 640.
  ASSERT_EQ(statistic.size(), 640u);
  // Slots 1 to 4 were skipped over and must read as zeros, since a word ID of zero is what marks a
  // slot as unwritten.
  EXPECT_EQ(Bytes(statistic.begin(), statistic.begin() + 512), Bytes(512, 0));
  // After the word ID come the page count, the highest and lowest page, then the byte length 12,
  // the start 1 counted from one, and the finish 1 + 12 = 13, one past the last byte.
  EXPECT_EQ(Bytes(statistic.begin() + 512, statistic.end()), SlotOf({5, 3, 2045, 1630, 12, 1, 13}));
  EXPECT_EQ(Text("7.cwd"), "2045,17,398,");
}

TEST_F(WordIndexFormatTest, ReadersReturnRecordTextAndPostingText) {
  WriteExampleWord();
  // The word ID is checked but left out of the text, so six of the seven fields come back, joined
  // by spaces.
  EXPECT_EQ(StatisticBlockRead(IndexPath(), 5, 1, 7), u"3 2045 1630 12 1 13");
  // Length comes before start. Twelve bytes from byte 1 are the entire text, and in the call below
  // four bytes from byte 6, the 1 of 17, give "17,3".
  EXPECT_EQ(DataBlockRead(IndexPath(), 1, 7, 12, 1, 13), u"2045,17,398,");
  // FinishPosition is not used.
  EXPECT_EQ(DataBlockRead(IndexPath(), 1, 7, 4, 6, 0), u"17,3");
}

TEST_F(WordIndexFormatTest, NeverWrittenAndOutOfFileSlotsAreAbsent) {
  WriteExampleWord();
  // Slot 3 lies inside the file but holds only zeros, whereas slot 9 would start at byte 1024,
  // past the 640 there are.
  EXPECT_EQ(StatisticBlockRead(IndexPath(), 3, 1, 7), u"");
  EXPECT_EQ(StatisticBlockRead(IndexPath(), 9, 1, 7), u"");
  // This is the highest ID accepted. Its slot would end at 16,777,215 * 128 = 2,147,483,520, still
  // within a signed 32-bit offset.
  EXPECT_EQ(StatisticBlockRead(IndexPath(), 16'777'215, 1, 7), u"");
}

TEST_F(WordIndexFormatTest, ReadModeSelectsTheFamily) {
  // Modes 0 and 2 share the ".iws"/".iwd" family, so both words land in the same pair of files.
  // The block number goes into the file name with its sign.
  ASSERT_EQ(WriteWord(IndexPath(), 0, -3, 1, u"9,", 1, 9, 9), AppendOutcome::kWritten);
  ASSERT_EQ(WriteWord(IndexPath(), 2, -3, 2, u"8,", 1, 8, 8), AppendOutcome::kWritten);
  EXPECT_TRUE(Exists("-3.iws"));
  EXPECT_TRUE(Exists("-3.iwd"));
  EXPECT_EQ(Text("-3.iwd"), "9,8,");
  // The two bytes of word 1 come first, so word 2 starts at 3 and finishes at 3 + 2 = 5.
  EXPECT_EQ(StatisticBlockRead(IndexPath(), 2, 0, -3), u"1 8 8 2 3 5");
  // Mode 1 looks for "-3.cws", which was never written, so the same word is absent there.
  EXPECT_EQ(StatisticBlockRead(IndexPath(), 2, 1, -3), u"");
}

TEST_F(WordIndexFormatTest, MissingFilesReadAsAbsentAndAreNotCreated) {
  EXPECT_EQ(StatisticBlockRead(IndexPath(), 5, 1, 7), u"");
  EXPECT_EQ(DataBlockRead(IndexPath(), 1, 7, 12, 1, 13), u"");
  // Bad arguments are no error while there is no file to read.
  EXPECT_EQ(StatisticBlockRead(IndexPath(), 0, 1, 7), u"");
  EXPECT_EQ(DataBlockRead(IndexPath(), 1, 7, 0, 0, 0), u"");
  // A folder that does not exist counts as a missing file, not as an error.
  EXPECT_EQ(StatisticBlockRead(IndexPath() + u"/missing-dir", 5, 1, 7), u"");
  EXPECT_EQ(FileCount(), 0u);
}

TEST_F(WordIndexFormatTest, ArgumentErrorsWhenTheFileExists) {
  WriteExampleWord();
  struct Case {
    int32_t word_id;
    int32_t error;
  };
  // Valid IDs run from 1 to 16,777,215. Zero, a negative ID and the first one above the range all
  // give error 63.
  for (const Case& c : {Case{0, 63}, Case{-1, 63}, Case{16'777'216, 63}}) {
    EXPECT_EQ(ErrorOf([&] { StatisticBlockRead(IndexPath(), c.word_id, 1, 7); }), c.error)
        << c.word_id;
  }
  // A start below 1 gives 63, while a length below 1 gives 9 in the next two calls.
  EXPECT_EQ(ErrorOf([&] { DataBlockRead(IndexPath(), 1, 7, 12, 0, 13); }), 63);
  EXPECT_EQ(ErrorOf([&] { DataBlockRead(IndexPath(), 1, 7, 0, 1, 1); }), 9);
  EXPECT_EQ(ErrorOf([&] { DataBlockRead(IndexPath(), 1, 7, -4, 1, 1); }), 9);
}

TEST_F(WordIndexFormatTest, AppendsFollowOneAnotherAndRewritesLeaveOldBytes) {
  // Word 2 is written before word 1 to show that data follows the order of writing, not of IDs:
  // its six bytes take 1 to 6, and word 1 starts at 7.
  ASSERT_EQ(WriteWord(IndexPath(), 1, 1, 2, u"100,1,", 2, 100, 99), AppendOutcome::kWritten);
  ASSERT_EQ(WriteWord(IndexPath(), 1, 1, 1, u"50,", 1, 50, 50), AppendOutcome::kWritten);
  EXPECT_EQ(StatisticBlockRead(IndexPath(), 2, 1, 1), u"2 100 99 6 1 7");
  EXPECT_EQ(StatisticBlockRead(IndexPath(), 1, 1, 1), u"1 50 50 3 7 10");
  // A rewrite appends the new text at byte 10 and points the slot there. The old "100,1," stays in
  // the data file with no slot referring to it.
  ASSERT_EQ(WriteWord(IndexPath(), 1, 1, 2, u"7,", 1, 7, 7), AppendOutcome::kWritten);
  EXPECT_EQ(Text("1.cwd"), "100,1,50,7,");
  EXPECT_EQ(StatisticBlockRead(IndexPath(), 2, 1, 1), u"1 7 7 2 10 12");
  // The rewrite reuses its slot, so the statistic file stays at two slots of 128 bytes.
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
  // With one byte gone the 12-byte range no longer fits and nothing is returned, not even the part
  // that remains. A range of 11 bytes ends exactly at the end of the file and still reads.
  Truncate("7.cwd", 11);
  EXPECT_EQ(DataBlockRead(IndexPath(), 1, 7, 12, 1, 13), u"");
  EXPECT_EQ(DataBlockRead(IndexPath(), 1, 7, 11, 1, 12), u"2045,17,398");
  Truncate("7.cwd", 0);
  EXPECT_EQ(DataBlockRead(IndexPath(), 1, 7, 12, 1, 13), u"");
}

TEST_F(WordIndexFormatTest, HugeRangesReadAsAbsent) {
  WriteExampleWord();
  EXPECT_EQ(DataBlockRead(IndexPath(), 1, 7, 2'147'483'647, 1, 0), u"");
  // Start plus length does not fit in 32 bits here, so a wrapped sum could look like a range
  // inside the file.
  EXPECT_EQ(DataBlockRead(IndexPath(), 1, 7, 2'147'483'647, 2'147'483'647, 0), u"");
  // Byte 13 is the first one past the 12-byte text.
  EXPECT_EQ(DataBlockRead(IndexPath(), 1, 7, 1, 13, 14), u"");
}

TEST_F(WordIndexFormatTest, TruncatedOrZeroedStatisticSlotReadsAsAbsentOrPartial) {
  WriteExampleWord();
  Zero("7.cws", 512, 4);  // WordID field
  EXPECT_EQ(StatisticBlockRead(IndexPath(), 5, 1, 7), u"");

  // The second write appends its text again, so the slot now starts at 13 and finishes at 25. The
  // cut below removes those fields.
  WriteExampleWord();
  Truncate("7.cws", 512 + 16);  // the slot ends after LowID: the rest reads as zeros
  EXPECT_EQ(StatisticBlockRead(IndexPath(), 5, 1, 7), u"3 2045 1630 0 0 0");
  // The two bytes left are the low half of the word ID and still read as 5, so the slot counts as
  // written although its other fields are zero.
  Truncate("7.cws", 512 + 2);
  EXPECT_EQ(StatisticBlockRead(IndexPath(), 5, 1, 7), u"0 0 0 0 0 0");
  // The file now ends before slot 5 begins at byte 512, so there is no ID to match.
  Truncate("7.cws", 100);
  EXPECT_EQ(StatisticBlockRead(IndexPath(), 5, 1, 7), u"");
}

TEST_F(WordIndexFormatTest, GarbledSlotGivesItsRawNumbersAndTheDataReaderCopes) {
  WriteExampleWord();
  OverwriteInt32("7.cws", 512 + 16, -7);         // DataLength
  OverwriteInt32("7.cws", 512 + 20, 1'000'000);  // StartPosition
  EXPECT_EQ(StatisticBlockRead(IndexPath(), 5, 1, 7), u"3 2045 1630 -7 1000000 13");
  // The negative length is reported even though the start lies far outside the file. With a valid
  // length, the same start reads as absent.
  EXPECT_EQ(ErrorOf([&] { DataBlockRead(IndexPath(), 1, 7, -7, 1'000'000, 13); }), 9);
  EXPECT_EQ(DataBlockRead(IndexPath(), 1, 7, 7, 1'000'000, 13), u"");
}

// The mapped reader gives what the descriptor reads give, for ranges inside, across and past
// the end of a file that is empty at first and grows (and has a slot rewritten) after its
// first reads; a missing file reads as empty.
TEST_F(WordIndexFormatTest, MappedFileReadsWhatTheDescriptorReads) {
  namespace rf = record_file;
  const std::string path = PathOf("grows.dat").string();
  WriteFile("grows.dat", "");
  // This one object serves all four states of the file, so it must notice growth and changed bytes
  // after its first reads.
  rf::MappedFile mapped(rf::OpenForReading(path));
  rf::MappedFile missing(rf::OpenForReading(PathOf("missing.dat").string()));
  EXPECT_FALSE(missing.is_open());
  // The pairs are offset and length. For the ten-byte file {7, 3} ends exactly at the end, {9, 1}
  // is the last byte and {10, 1} lies just past it; {4095, 2} crosses a 4096-byte boundary, and
  // the last pair ends beyond the 32-bit range.
  const std::vector<std::pair<int64_t, int32_t>> ranges = {{0, 0},
                                                           {0, 1},
                                                           {0, 5},
                                                           {3, 4},
                                                           {7, 3},
                                                           {9, 1},
                                                           {10, 0},
                                                           {10, 1},
                                                           {12, 200},
                                                           {200, 200},
                                                           {-1, 1},
                                                           {0, -1},
                                                           {5000, 1},
                                                           {4095, 2},
                                                           {0, 130},
                                                           {128, 20},
                                                           {1, 4200},
                                                           {0, 1 << 21},
                                                           {2, 2'147'483'647}};
  auto check = [&](const std::string& state) {
    // The descriptor is opened anew for each state, which makes it the reference for the
    // long-lived mapping.
    const FileDescriptor fd = rf::OpenForReading(path);
    for (const auto& [offset, length] : ranges) {
      SCOPED_TRACE(state + " offset " + std::to_string(offset) + " length " +
                   std::to_string(length));
      std::string expected, got;
      const bool read = rf::ReadRange(fd.get(), offset, length, expected);
      EXPECT_EQ(mapped.ReadRange(offset, length, got), read);
      if (read) {
        EXPECT_EQ(got, expected);
      }
      // Negative values cannot size a buffer, and the cap leaves out the two lengths that would
      // need very large ones.
      if (offset >= 0 && length >= 0 && length <= 8192) {
        // Each buffer starts with a different letter, so bytes that a reader fails to fill show up
        // as a difference.
        std::string zero_filled(static_cast<size_t>(length), 'x');
        std::string by_descriptor(static_cast<size_t>(length), 'y');
        mapped.ReadZeroFilled(offset, zero_filled.data(), zero_filled.size());
        rf::ReadZeroFilled(fd.get(), offset, by_descriptor.data(), by_descriptor.size());
        EXPECT_EQ(zero_filled, by_descriptor);
        std::string none(static_cast<size_t>(length), 'z');
        missing.ReadZeroFilled(offset, none.data(), none.size());
        EXPECT_EQ(none, std::string(static_cast<size_t>(length), '\0'));
      }
    }
  };
  check("empty");
  WriteFile("grows.dat", "0123456789");
  check("ten bytes");
  std::string longer;
  for (int i = 0; i < 5000; ++i) longer += static_cast<char>('a' + i % 26);
  WriteFile("grows.dat", longer);
  check("five thousand bytes");
  // Only bytes 128 to 147 change and the size stays 5000, so growth cannot be the signal. The
  // range {128, 20} reads exactly these bytes.
  Overwrite("grows.dat", 128, Bytes(20, 7));
  check("a slot rewritten");
}

TEST(WordIndexSlotCodec, RoundTripsEveryField) {
  // The values include the highest word ID and both ends of the 32-bit range, so a lost sign or a
  // cut field would show.
  const word_index::StatisticRecord record{16'777'215, -1, 2'147'483'647, INT32_MIN, 0, 1, 2};
  const record_file::Slot slot = word_index::EncodeStatisticSlot(record);
  EXPECT_EQ(word_index::DecodeStatisticRecord(slot.data()), record);
  // The byte comparison pins the layout on disk, because a round trip alone would also pass if
  // encoding and decoding shared the same mistake.
  EXPECT_EQ(Bytes(slot.begin(), slot.end()),
            SlotOf({16'777'215, -1, 2'147'483'647, INT32_MIN, 0, 1, 2}));
}

}  // namespace
}  // namespace trovano::testing

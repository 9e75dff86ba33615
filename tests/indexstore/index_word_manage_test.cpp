/*
 * Exercises the word side of the index: posting lists are turned round and written as decimal text
 * to a data file, while a 128-byte slot per word in a statistic file records where the text lies.
 * A write batch opens both files into process-wide slots, writes words and closes the slots again;
 * readers work on the files without that. Read mode 0 selects the .iws and .iwd files and mode 1
 * the .cws and .cwd files of a block. IndexBlockBuilder writes the same files without the slots
 * and is compared with a batch byte for byte.
 */
#include "indexstore/index_word_manage.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "index_files_fixture.h"
#include "shared/identifier_codes.h"

namespace trovano::testing {
namespace {

// The write slots are process-wide: every test starts and ends with both closed.
class IndexWordManageTest : public IndexFilesTest {
 protected:
  // Closing comes first because a slot left occupied would make the next open fail with error 55.
  // Closing an empty slot is harmless, so no check is needed.
  void SetUp() override {
    IndexFilesTest::SetUp();
    manager_.StatisticFileClose();
    manager_.DataFileClose();
    manager_.Config(IndexPath());
  }
  void TearDown() override {
    manager_.StatisticFileClose();
    manager_.DataFileClose();
    IndexFilesTest::TearDown();
  }
  // IndexBlockWrite needs both files of the block open, so the tests open and close them as a
  // pair.
  void OpenBlock(int32_t read_mode, int32_t block) {
    manager_.StatisticFileOpen(read_mode, block);
    manager_.DataFileOpen(read_mode, block);
  }
  void CloseBlock() {
    manager_.StatisticFileClose();
    manager_.DataFileClose();
  }

  IndexWordManage manager_;
};

// ---- Inverted ------------------------------------------------------------------------------

TEST(Inverted, ReversesCodesAndWritesThemInDecimal) {
  // Each comma ends one code, and whatever follows the last comma is dropped. 6Q is 6 * 62 + 26 =
  // 398, H is 17 and Wz is 32 * 62 + 61 = 2045, written out last to first. An empty code counts as
  // 0, and a list without a comma gives an empty posting.
  const IndexWordManage manager;
  struct Case {
    std::u16string list;
    std::u16string posting;
  };
  const Case cases[] = {
      {u"6Q,H,Wz,", u"2045,17,398,"},
      {u"1,A,z,", u"61,10,1,"},
      {u",", u"0,"},
      {u"1,2", u"1,"},
      {u"Wz", u""},
      {u"a,", u"36,"},
      {u"1,,2,", u"2,0,1,"},
      {u"2LKcb1,", u"2147483647,"},
      {u",,,", u"0,0,0,"},
  };
  for (const Case& c : cases) EXPECT_EQ(manager.Inverted(c.list), c.posting) << ToUtf8(c.list);
}

TEST(Inverted, Errors) {
  const IndexWordManage manager;
  // The empty list is an error, unlike a list that merely lacks a comma.
  EXPECT_EQ(ErrorOf([&] { manager.Inverted(u""); }), 5);
  // 2LKcb2 is 2^31, one more than the largest value that can be decoded.
  EXPECT_EQ(ErrorOf([&] { manager.Inverted(u"2LKcb2,"); }), 6);
  EXPECT_EQ(ErrorOf([&] { manager.Inverted(u"1,2LKcb2,3,"); }), 6);
  EXPECT_EQ(ErrorOf([&] { manager.Inverted(u"1-,"); }), 5);
  EXPECT_EQ(ErrorOf([&] { manager.Inverted(u"\u554A,"); }), 5);
  // The codes are decoded from the last to the first: the last bad one decides the error.
  EXPECT_EQ(ErrorOf([&] { manager.Inverted(u"x-,2LKcb2,"); }), 6);
  EXPECT_EQ(ErrorOf([&] { manager.Inverted(u"2LKcb2,x-,"); }), 5);
  // The dropped element is never decoded.
  EXPECT_EQ(manager.Inverted(u"1,2LKcb2"), u"1,");
  EXPECT_EQ(manager.Inverted(u"1,x-"), u"1,");
}

// The literal form: split, drop the last element, decode each from the end, concatenate.
std::u16string InvertedOracle(std::u16string_view list) {
  std::vector<std::u16string> elements = Split(list, u',');
  std::u16string posting;
  // Starts at the element before the last and runs down to 0. For 1,A, the elements are 1, A and
  // an empty one, so the result is 10,1, in decimal. The list must not be empty.
  for (size_t i = elements.size() - 1; i-- > 0;) {
    posting += IntegerText(Base62To10(elements[i])) + u",";
  }
  return posting;
}

TEST(Inverted, AgreesWithTheLiteralFormOnPostingLists) {
  const IndexWordManage manager;
  // The fixed seed repeats the same lists on each run, so a failure can be reproduced.
  std::mt19937 random(20261216);
  std::uniform_int_distribution<int32_t> page(0, 2'147'483'647);
  std::uniform_int_distribution<int32_t> small_page(0, 5000);
  for (int list_number = 0; list_number < 300; ++list_number) {
    std::u16string list;
    const int entries = list_number % 60;
    for (int i = 0; i < entries; ++i) {
      // One entry in three comes from the full int32_t range and the others stay small, which
      // mixes long and short codes in one list.
      list += Base10To62(i % 3 == 0 ? page(random) : small_page(random)) + u",";
    }
    if (list_number % 7 == 0) list += u"Q";  // a last code without its comma is dropped
    // Inverted refuses an empty list, so a lone comma takes its place. List 60 is such a case: it
    // has no entries, and 60 is not a multiple of 7.
    if (list.empty()) list.push_back(u',');
    ASSERT_EQ(manager.Inverted(list), InvertedOracle(list)) << ToUtf8(list);
  }
}

TEST(IndexWordManageCodes, ExposedByTheManager) {
  const IndexWordManage manager;
  // 12345 is 3 * 3844 + 13 * 62 + 7, which gives the digits 3, D and 7.
  EXPECT_EQ(manager.Base10To62(12345), u"3D7");
  EXPECT_EQ(manager.Base62To10(u"3D7"), 12345);
}

// ---- Write batches -------------------------------------------------------------------------

TEST_F(IndexWordManageTest, BatchWritesTheDocumentedFilesAndReadsThemBack) {
  OpenBlock(1, 7);
  manager_.IndexBlockWrite(5, u"6Q,H,Wz,", 3, 2045, 1630, 1, 7);
  CloseBlock();
  const Bytes statistic = ReadBytes("7.cws");
  ASSERT_EQ(statistic.size(), 640u);
  // Word 5 has its slot at byte 512; the slots of words 1 to 4 before it are zeros.
  EXPECT_EQ(Bytes(statistic.begin(), statistic.begin() + 512), Bytes(512, 0));
  // The slot holds the word id, the three numbers passed by the caller, the posting length in
  // bytes, and its start and finish. The posting has 12 bytes, so it runs from 1 to 13, with
  // finish one past the end.
  EXPECT_EQ(BytesAt("7.cws", 512, 128), SlotOf({5, 3, 2045, 1630, 12, 1, 13}));
  EXPECT_EQ(Text("7.cwd"), "2045,17,398,");
  EXPECT_EQ(manager_.StatisticBlockRead(5, 1, 7), u"3 2045 1630 12 1 13");
  // The last three arguments are the length, start and finish that StatisticBlockRead returned
  // just above; a reader takes them from there.
  EXPECT_EQ(manager_.DataBlockRead(1, 7, 12, 1, 13), u"2045,17,398,");
  // Word 3 has a slot of zeros, while word 9 would start at byte 1024, beyond the 640-byte file.
  // Both read as absent.
  EXPECT_EQ(manager_.StatisticBlockRead(3, 1, 7), u"");
  EXPECT_EQ(manager_.StatisticBlockRead(9, 1, 7), u"");
}

// Opening a batch creates both files even if no word is written. The read calls before it must
// leave the directory empty.
TEST_F(IndexWordManageTest, OpeningCreatesEmptyFilesAndReadersCreateNone) {
  EXPECT_EQ(manager_.StatisticBlockRead(5, 0, 2), u"");
  EXPECT_EQ(manager_.DataBlockRead(0, 2, 1, 1, 2), u"");
  EXPECT_EQ(FileCount(), 0u);
  OpenBlock(0, 2);
  CloseBlock();
  EXPECT_TRUE(Exists("2.iws"));
  EXPECT_TRUE(Exists("2.iwd"));
  EXPECT_EQ(ReadBytes("2.iws").size(), 0u);
}

TEST_F(IndexWordManageTest, SecondWordStartsWhereTheFirstFinishes) {
  OpenBlock(0, 3);
  manager_.IndexBlockWrite(2, u"1,A,z,", 3, 61, 40, 0, 3);
  manager_.IndexBlockWrite(1, u"a,", 1, 36, 36, 0, 3);
  CloseBlock();
  // The posting 61,10,1, takes 8 bytes, from 1 to 9. The next one starts at 9, although its word
  // has the smaller id: data follows the order of the calls, slots follow the id.
  EXPECT_EQ(manager_.StatisticBlockRead(2, 0, 3), u"3 61 40 8 1 9");
  EXPECT_EQ(manager_.StatisticBlockRead(1, 0, 3), u"1 36 36 3 9 12");
  EXPECT_EQ(manager_.DataBlockRead(0, 3, 3, 9, 12), u"36,");
}

TEST_F(IndexWordManageTest, RewrittenWordKeepsOldBytesUnreferenced) {
  OpenBlock(1, 4);
  manager_.IndexBlockWrite(1, u"a,", 1, 36, 36, 1, 4);
  manager_.IndexBlockWrite(1, u"z,1,", 2, 62, 1, 1, 4);
  CloseBlock();
  EXPECT_EQ(Text("4.cwd"), "36,1,61,");
  // The second posting, 1,61, has 5 bytes and runs from 4 to 9. The slot now points there, and the
  // first three bytes remain in the data file unused.
  EXPECT_EQ(manager_.StatisticBlockRead(1, 1, 4), u"2 62 1 5 4 9");
}

// Opening an existing block must neither empty it nor start at position 1 again: the second
// posting begins at 4, where the first one finished.
TEST_F(IndexWordManageTest, BatchContinuesAnExistingBlock) {
  OpenBlock(1, 4);
  manager_.IndexBlockWrite(1, u"a,", 1, 36, 36, 1, 4);
  CloseBlock();
  OpenBlock(1, 4);
  manager_.IndexBlockWrite(3, u"z,", 1, 61, 61, 1, 4);
  CloseBlock();
  EXPECT_EQ(manager_.StatisticBlockRead(1, 1, 4), u"1 36 36 3 1 4");
  EXPECT_EQ(manager_.StatisticBlockRead(3, 1, 4), u"1 61 61 3 4 7");
  EXPECT_EQ(ReadBytes("4.cws").size(), 384u);
}

TEST_F(IndexWordManageTest, WriteGoesToTheOpenFilesWhateverBlockItNames) {
  OpenBlock(1, 7);
  // Mode 0 and block 9 don't match the open files. The text and the record still go to block 7 in
  // mode 1, so the caller must name the block it opened.
  manager_.IndexBlockWrite(2, u"H,", 1, 17, 17, 0, 9);
  CloseBlock();
  EXPECT_FALSE(Exists("9.iws"));
  EXPECT_FALSE(Exists("9.iwd"));
  EXPECT_EQ(manager_.StatisticBlockRead(2, 1, 7), u"1 17 17 3 1 4");
}

TEST_F(IndexWordManageTest, SlotsBelongToTheLibraryNotTheObject) {
  {
    IndexWordManage opener;
    opener.Config(IndexPath());
    opener.StatisticFileOpen(1, 6);
    opener.DataFileOpen(1, 6);
  }                        // destroying the opener closes nothing
  IndexWordManage writer;  // not even configured: the slots hold the files
  writer.IndexBlockWrite(1, u"1,", 1, 1, 1, 1, 6);
  IndexWordManage closer;
  closer.StatisticFileClose();
  closer.DataFileClose();
  EXPECT_EQ(manager_.StatisticBlockRead(1, 1, 6), u"1 1 1 2 1 3");
  // With the slots closed through another object, the writer has no files left and fails with
  // error 52.
  EXPECT_EQ(ErrorOf([&] { writer.IndexBlockWrite(1, u"1,", 1, 1, 1, 1, 6); }), 52);
}

// A second open fails before it creates the file of block 8, and the files of block 7 stay open
// and usable, as the write that follows shows.
TEST_F(IndexWordManageTest, OccupiedSlotRefusesASecondOpenAndKeepsItsFile) {
  manager_.StatisticFileOpen(1, 7);
  EXPECT_EQ(ErrorOf([&] { manager_.StatisticFileOpen(1, 8); }), 55);
  manager_.DataFileOpen(1, 7);
  EXPECT_EQ(ErrorOf([&] { manager_.DataFileOpen(1, 8); }), 55);
  EXPECT_FALSE(Exists("8.cws"));
  EXPECT_FALSE(Exists("8.cwd"));
  manager_.IndexBlockWrite(1, u"1,", 1, 1, 1, 1, 7);
  CloseBlock();
  EXPECT_EQ(manager_.StatisticBlockRead(1, 1, 7), u"1 1 1 2 1 3");
}

TEST_F(IndexWordManageTest, ClosingAnEmptySlotIsNoError) {
  EXPECT_NO_THROW(manager_.StatisticFileClose());
  EXPECT_NO_THROW(manager_.DataFileClose());
}

TEST_F(IndexWordManageTest, OpenIntoAMissingDirectoryFailsAndLeavesTheSlotEmpty) {
  IndexWordManage lost;
  lost.Config(IndexPath() + u"/no-such-dir");
  EXPECT_EQ(ErrorOf([&] { lost.StatisticFileOpen(1, 1); }), 76);
  // If the failed open had left the slot marked as taken, this call would fail with error 55.
  EXPECT_NO_THROW(manager_.StatisticFileOpen(1, 1));
}

// A call that fails its checks writes nothing at all.
TEST_F(IndexWordManageTest, FailedWriteChangesNoFile) {
  struct Case {
    const char* what;
    int32_t word_id;
    std::u16string doc_list;
    int32_t error;
  };
  const Case cases[] = {
      {"empty list", 1, u"", 5},           {"overflowing code", 1, u"2LKcb2,", 6},
      {"bad digit", 1, u"1-,", 5},         {"word id 0", 0, u"1,", 63},
      {"negative word id", -1, u"1,", 63}, {"word id above the last slot", 16'777'216, u"1,", 63},
  };
  // One good word goes in first, so that the files have contents a failing call could damage.
  // Afterwards the data file must still hold 2 bytes of text and the statistic file a single slot.
  OpenBlock(1, 7);
  manager_.IndexBlockWrite(1, u"1,", 1, 1, 1, 1, 7);
  for (const Case& c : cases) {
    EXPECT_EQ(ErrorOf([&] { manager_.IndexBlockWrite(c.word_id, c.doc_list, 1, 1, 1, 1, 7); }),
              c.error)
        << c.what;
  }
  CloseBlock();
  EXPECT_EQ(Text("7.cwd"), "1,");
  EXPECT_EQ(ReadBytes("7.cws").size(), 128u);
}

// Tries no slot, only the data slot, and only the statistic slot. The empty files show that a
// write looks at both slots before it appends the posting; otherwise text would be left without a
// record.
TEST_F(IndexWordManageTest, WriteNeedsBothSlotsOpenBeforeAnyByteIsWritten) {
  EXPECT_EQ(ErrorOf([&] { manager_.IndexBlockWrite(1, u"1,", 1, 1, 1, 1, 7); }), 52);
  manager_.DataFileOpen(1, 7);
  EXPECT_EQ(ErrorOf([&] { manager_.IndexBlockWrite(1, u"1,", 1, 1, 1, 1, 7); }), 52);
  manager_.DataFileClose();
  EXPECT_EQ(ReadBytes("7.cwd").size(), 0u);
  manager_.StatisticFileOpen(1, 7);
  EXPECT_EQ(ErrorOf([&] { manager_.IndexBlockWrite(1, u"1,", 1, 1, 1, 1, 7); }), 52);
  manager_.StatisticFileClose();
  EXPECT_EQ(ReadBytes("7.cws").size(), 0u);
}

TEST_F(IndexWordManageTest, HighestWordIdFitsBelowTheSizeLimit) {
  OpenBlock(1, 1);
  manager_.IndexBlockWrite(16'777'215, u"1,", 1, 1, 1, 1, 1);
  CloseBlock();
  EXPECT_EQ(ReadBytes("1.cwd").size(), 2u);
  // The slot of word 16,777,215 ends at 16,777,215 * 128 = 2^31 - 128 bytes. One id higher would
  // end at 2^31.
  EXPECT_EQ(std::filesystem::file_size(PathOf("1.cws")), 2'147'483'648u - 128u);
  EXPECT_EQ(manager_.StatisticBlockRead(16'777'215, 1, 1), u"1 1 1 2 1 3");
}

TEST_F(IndexWordManageTest, DataFileSizeLimitStopsTheWriteSilently) {
  WriteFile("1.cwd", "");
  Truncate("1.cwd", 2'147'483'648u - 4u);  // sparse
  OpenBlock(1, 1);
  // Ends with FinishPosition 2^31 - 1, the last one allowed.
  EXPECT_NO_THROW(manager_.IndexBlockWrite(1, u"1,", 1, 1, 1, 1, 1));
  // Would reach FinishPosition 2^31: nothing is written, no error.
  EXPECT_NO_THROW(manager_.IndexBlockWrite(2, u"1,", 1, 1, 1, 1, 1));
  CloseBlock();
  // Only the two bytes of the first posting were added, and the second word has neither text nor a
  // record.
  EXPECT_EQ(std::filesystem::file_size(PathOf("1.cwd")), 2'147'483'648u - 2u);
  EXPECT_EQ(manager_.StatisticBlockRead(1, 1, 1), u"1 1 1 2 2147483645 2147483647");
  EXPECT_EQ(manager_.StatisticBlockRead(2, 1, 1), u"");
  EXPECT_EQ(manager_.DataBlockRead(1, 1, 2, 2'147'483'645, 2'147'483'647), u"1,");
}

// The posting is written ahead of its record. If the statistic file is already at its limit, the
// text stays in the data file, no error is raised, and the word reads as absent.
TEST_F(IndexWordManageTest, StatisticFileSizeLimitKeepsThePostingWithoutRecord) {
  WriteFile("1.cws", "");
  Truncate("1.cws", 2'147'483'647u);
  OpenBlock(1, 1);
  EXPECT_NO_THROW(manager_.IndexBlockWrite(1, u"1,", 1, 1, 1, 1, 1));
  CloseBlock();
  EXPECT_EQ(Text("1.cwd"), "1,");
  EXPECT_EQ(manager_.StatisticBlockRead(1, 1, 1), u"");
}

// ---- IndexBlockBuilder ---------------------------------------------------------------------

// The buffered builder writes the files a write batch writes, byte for byte, and refuses what
// the batch refuses: ascending word ids with small and large gaps, a word written again, a
// smaller id after larger ones, posting texts long enough to send runs on mid-way, a word far
// off (a hole in the statistic file), and bad arguments; in a fresh block and in one that
// holds words.
TEST_F(IndexWordManageTest, BuilderWritesWhatAWriteBatchWrites) {
  std::mt19937 random(20261217);
  struct Word {
    int32_t id;
    std::u16string doc_list;
  };
  std::vector<Word> words;
  int32_t id = 1;
  for (int i = 0; i < 3000; ++i) {
    // Gaps are 1 to 3, and up to 400 at every hundredth word, so ids stay below 21,000 and the
    // 300,000 added later is well past them.
    id += std::uniform_int_distribution<int32_t>(1, i % 100 == 0 ? 400 : 3)(random);
    // Every 500th word may have up to 200,000 pages, which makes postings of several hundred
    // thousand bytes; the others have at most 40.
    const int pages = std::uniform_int_distribution<int>(1, i % 500 == 0 ? 200'000 : 40)(random);
    std::u16string list;
    for (int p = 0; p < pages; ++p) list += Base10To62(1 + p % 61) + u",";
    words.push_back({id, list});
  }
  words.push_back({words[10].id, u"2,3,"});  // written again
  words.push_back({7, u"9,"});               // a smaller id after larger ones
  words.push_back({300'000, u"5,"});         // far off: a hole in the statistic file

  // Collects the outcome of each call in order, so comparing two lists shows whether the same
  // calls failed with the same errors, and not just how many did.
  auto write_all = [&](auto&& write) {
    std::vector<int> errors;
    for (const Word& word : words) {
      errors.push_back(ErrorOf([&] { write(word.id, word.doc_list); }));
    }
    for (int32_t bad_id : {0, -4, 16'777'216}) {
      errors.push_back(ErrorOf([&] { write(bad_id, u"1,"); }));
    }
    errors.push_back(ErrorOf([&] { write(5, u""); }));
    errors.push_back(ErrorOf([&] { write(5, u"1,!,"); }));
    return errors;
  };
  for (int32_t block : {1, 2}) {
    SCOPED_TRACE(block);
    if (block == 2) {  // a block that already holds words
      // The batch will write in mode 0 and the builder in mode 1, so both pairs of files need the
      // same starting contents.
      for (int32_t read_mode : {0, 1}) {
        OpenBlock(read_mode, block);
        manager_.IndexBlockWrite(3, u"1,2,", 2, 3, 1, read_mode, block);
        CloseBlock();
      }
    }
    OpenBlock(0, block);
    const std::vector<int> batch_errors = write_all([&](int32_t word, std::u16string_view list) {
      manager_.IndexBlockWrite(word, list, 7, 9, 1, 0, block);
    });
    CloseBlock();
    IndexBlockBuilder builder(IndexPath(), 1, block);
    const std::vector<int> builder_errors = write_all([&](int32_t word, std::u16string_view list) {
      builder.IndexBlockWrite(word, list, 7, 9, 1);
    });
    // The builder buffers, so its files can be compared only after Finish.
    builder.Finish();
    EXPECT_EQ(builder_errors, batch_errors);
    for (auto [batch_file, built_file] : {std::pair{".iws", ".cws"}, std::pair{".iwd", ".cwd"}}) {
      const std::string batch = std::to_string(block) + batch_file;
      const std::string built = std::to_string(block) + built_file;
      // Compares inside EXPECT_TRUE so that a mismatch prints the file name and not the contents
      // of both files.
      EXPECT_TRUE(ReadBytes(built) == ReadBytes(batch)) << built;
    }
  }
}

// A word that would take the data file to 2 GiB is refused with nothing written, while one that
// stays short of it is written: a data file a few bytes short of the limit (sparse).
TEST_F(IndexWordManageTest, BuilderRefusesAWordThatWouldTakeTheDataFileTo2GiB) {
  const int64_t nearly_full = (int64_t{1} << 31) - 8;
  std::ofstream(PathOf("3.cwd")).close();
  std::filesystem::resize_file(PathOf("3.cwd"), nearly_full);
  IndexBlockBuilder builder(IndexPath(), 1, 3);
  // The result is true when the word was stored. The posting starts at 2^31 - 7 and its 2 bytes
  // finish at 2^31 - 5.
  EXPECT_TRUE(builder.IndexBlockWrite(1, u"1,", 1, 1, 1));
  // Eight entries of two bytes make 16, more than is left below the limit. The result is false
  // with no error, where a write batch gives no sign at all.
  EXPECT_FALSE(builder.IndexBlockWrite(2, u"1,2,3,4,5,6,7,8,", 8, 8, 1));
  builder.Finish();
  EXPECT_NE(manager_.StatisticBlockRead(1, 1, 3), u"");
  EXPECT_EQ(manager_.StatisticBlockRead(2, 1, 3), u"");
  EXPECT_LT(std::filesystem::file_size(PathOf("3.cwd")), uint64_t{1} << 31);
}

// ---- IndexFileDelete -----------------------------------------------------------------------

TEST_F(IndexWordManageTest, DeleteRemovesOneFileOnly) {
  OpenBlock(1, 7);
  manager_.IndexBlockWrite(1, u"1,", 1, 1, 1, 1, 7);
  CloseBlock();
  manager_.IndexFileDelete(7, u"cwd");
  EXPECT_FALSE(Exists("7.cwd"));
  EXPECT_TRUE(Exists("7.cws"));
  // The range is passed in by hand, and with the data file gone the read returns an empty string.
  EXPECT_EQ(manager_.DataBlockRead(1, 7, 2, 1, 3), u"");
  EXPECT_NO_THROW(manager_.IndexFileDelete(7, u"cwd"));  // already gone
  EXPECT_NO_THROW(manager_.IndexFileDelete(7, u"*"));    // taken literally
  EXPECT_TRUE(Exists("7.cws"));
}

TEST_F(IndexWordManageTest, DeleteRefusesSuffixesThatLeaveTheDirectory) {
  WriteFile("victim", "x");
  std::filesystem::create_directories(PathOf("sub"));
  // These contain separators, a double dot or a null character. The last is built with its length,
  // since cut off at the null it would name 7.cws.
  const std::u16string suffixes[] = {u"/../victim", u"cws/..", u"..",
                                     u"a\\b",       u"x/y",    std::u16string(u"cws\0x", 5)};
  for (const std::u16string& suffix : suffixes) {
    EXPECT_EQ(ErrorOf([&] { manager_.IndexFileDelete(7, suffix); }), 5) << ToUtf8(suffix);
  }
  EXPECT_TRUE(Exists("victim"));
}

// Each of the two files is protected by its own slot. Deletion works as soon as the batch is
// closed.
TEST_F(IndexWordManageTest, DeleteRefusesAFileHeldInAWriteSlot) {
  OpenBlock(1, 7);
  EXPECT_EQ(ErrorOf([&] { manager_.IndexFileDelete(7, u"cws"); }), 55);
  EXPECT_EQ(ErrorOf([&] { manager_.IndexFileDelete(7, u"cwd"); }), 55);
  CloseBlock();
  EXPECT_TRUE(Exists("7.cws"));
  manager_.IndexFileDelete(7, u"cws");
  EXPECT_FALSE(Exists("7.cws"));
}

}  // namespace
}  // namespace trovano::testing

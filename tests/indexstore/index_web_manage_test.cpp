/*
 * Pins down how page data lies on disk: hash records per site with one shared counter file, and
 * page texts cached in blocks with a record file beside each data file. Record n sits in the
 * 128-byte slot at byte (n - 1) * 128. The tests write through manager_, then check both the raw
 * bytes and what the read calls return, and they patch or cut files between calls to stage damage
 * and size limits. DataCacheReader and IndexWebWriter, which keep files open across calls, are
 * held to the results of the one-call methods on the same input.
 */
#include "indexstore/index_web_manage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "index_files_fixture.h"

namespace trovano::testing {
namespace {

// Each test gets a manager already configured with the fixture's index directory, so file names
// passed to the byte helpers are relative to the place manager_ writes to.
class IndexWebManageTest : public IndexFilesTest {
 protected:
  void SetUp() override {
    IndexFilesTest::SetUp();
    manager_.Config(IndexPath());
  }

  // The 128-byte hash record slot: RecordID, PageID, URLLength, 16-bit length, hash code.
  static Bytes HashSlot(int32_t record_id, int32_t page_id, int32_t url_length,
                        const std::string& hash) {
    // The three integers fill bytes 0 to 11. The length follows low byte first at 12 and 13, and
    // the hash text starts at 14, which leaves room for 128 - 14 = 114 characters. The remainder
    // of the slot is expected to be zero.
    Bytes slot = SlotOf({record_id, page_id, url_length});
    slot[12] = static_cast<unsigned char>(hash.size());
    slot[13] = static_cast<unsigned char>(hash.size() >> 8);
    std::copy(hash.begin(), hash.end(), slot.begin() + 14);
    return slot;
  }

  IndexWebManage manager_;
};

TEST(IndexWebManageCodes, ExposesTheIdentifierCodes) {
  const IndexWebManage manager;
  EXPECT_EQ(manager.Base10To62(61), u"z");
  // Digits run 0-9, A-Z, a-z, so z is 61. The six digits of 2LKcb1 add up to exactly 2^31 - 1, the
  // largest value an int32_t can return.
  EXPECT_EQ(manager.Base62To10(u"2LKcb1"), 2'147'483'647);
  EXPECT_EQ(manager.URLHashCode(u"http://ab/cd"), u"51441133097984899");
}

// ---- Page hash table ---------------------------------------------------------------------

TEST_F(IndexWebManageTest, EmptyDirectoryHasNoRecordsAndStaysEmpty) {
  EXPECT_EQ(manager_.HashRecordTotal(4), 0);
  EXPECT_EQ(manager_.HashRecordRead(4, 1), u"");
  EXPECT_EQ(manager_.HashRecordTotal(0), 0);  // no file to read: no error either
  EXPECT_EQ(manager_.HashRecordRead(-1, 0), u"");
  // Asking for counts and records must not create the counter file or a hash file as a side
  // effect.
  EXPECT_EQ(FileCount(), 0u);
}

// Follows three records of site 4 from the calls to the bytes of both files, then back through the
// read calls.
TEST_F(IndexWebManageTest, ThreeWritesGiveTheDocumentedFiles) {
  manager_.HashRecordWrite(4, 35, u"http://ab/cd");
  manager_.HashRecordWrite(4, 36, u"abc");
  manager_.HashRecordWrite(4, 37, u"a\u554Ab");
  EXPECT_EQ(manager_.HashRecordTotal(4), 3);
  EXPECT_EQ(manager_.HashRecordTotal(3), 0);

  const Bytes counter = ReadBytes("hash_0.hts");
  // Site 4 owns the fourth counter slot, so the file is 4 * 128 = 512 bytes long. The 384 bytes
  // before it belong to sites 1 to 3 and stay zero, which is why the total of site 3 reads as 0.
  ASSERT_EQ(counter.size(), 512u);
  EXPECT_EQ(Bytes(counter.begin(), counter.begin() + 384), Bytes(384, 0));
  // A counter slot holds the WebID followed by the number of records.
  EXPECT_EQ(BytesAt("hash_0.hts", 384, 128), SlotOf({4, 3}));

  ASSERT_EQ(ReadBytes("hash_4.htd").size(), 384u);
  EXPECT_EQ(BytesAt("hash_4.htd", 0, 128), HashSlot(1, 35, 12, "51441133097984899"));
  EXPECT_EQ(BytesAt("hash_4.htd", 128, 128), HashSlot(2, 36, 3, "30294590979899"));
  // URLLength counts UTF-16 units: the URL with one Chinese character between two letters has
  // length 3, whatever its size in bytes would be.
  EXPECT_EQ(BytesAt("hash_4.htd", 256, 128), HashSlot(3, 37, 3, "301953919798"));

  // The text returned is PageID, URLLength and hash code separated by spaces. The RecordID is left
  // out, since the caller passed it in.
  EXPECT_EQ(manager_.HashRecordRead(4, 1), u"35 12 51441133097984899");
  EXPECT_EQ(manager_.HashRecordRead(4, 2), u"36 3 30294590979899");
  // Record 7 would start at byte 768, past the end of the 384-byte file, and site 5 has no hash
  // file. Both give the empty string and not an error.
  EXPECT_EQ(manager_.HashRecordRead(4, 7), u"");
  EXPECT_EQ(manager_.HashRecordRead(5, 1), u"");
}

// Nothing is deduplicated: the same URL under two pages takes two records, and an empty URL takes
// one as well.
TEST_F(IndexWebManageTest, EmptyUrlAndDuplicatesAreStored) {
  manager_.HashRecordWrite(1, 10, u"");
  manager_.HashRecordWrite(1, 11, u"http://x");
  manager_.HashRecordWrite(1, 12, u"http://x");
  // The hash code of the empty URL is the text 0-100, so a hash code can't be assumed to consist
  // of digits only.
  EXPECT_EQ(manager_.HashRecordRead(1, 1), u"10 0 0-100");
  // Dropping three characters removes the page number and its space, "11 " and "12 ", and leaves
  // the length and hash code, which must agree for equal URLs.
  EXPECT_EQ(manager_.HashRecordRead(1, 2).substr(3), manager_.HashRecordRead(1, 3).substr(3));
  EXPECT_EQ(manager_.HashRecordTotal(1), 3);
}

TEST_F(IndexWebManageTest, SitesCountSeparately) {
  manager_.HashRecordWrite(2, 1, u"a");
  manager_.HashRecordWrite(1, 2, u"b");
  manager_.HashRecordWrite(2, 3, u"c");
  EXPECT_EQ(manager_.HashRecordTotal(1), 1);
  EXPECT_EQ(manager_.HashRecordTotal(2), 2);
  // Page 3 is record 2 of site 2 although a write to site 1 came in between: record numbers run
  // separately for each site.
  EXPECT_EQ(manager_.HashRecordRead(2, 2), u"3 1 10999999");
  EXPECT_EQ(manager_.HashRecordRead(1, 1), u"2 1 10989898");
}

// A call must check the site number and compute the hash code before it touches the disk.
// Otherwise a failure would leave an empty file or a count without its record.
TEST_F(IndexWebManageTest, FailedHashWriteChangesNoFile) {
  // Fails before anything is created.
  for (int32_t web_id : {0, -1, 16'777'216}) {
    EXPECT_EQ(ErrorOf([&] { manager_.HashRecordWrite(web_id, 1, u"a"); }), 63) << web_id;
  }
  const std::u16string overflowing(20'000, u'z');  // weighted sum passes 2^31 - 1
  EXPECT_EQ(ErrorOf([&] { manager_.HashRecordWrite(4, 1, overflowing); }), 6);
  EXPECT_EQ(FileCount(), 0u);

  // The counter is not incremented by a failing call.
  manager_.HashRecordWrite(4, 1, u"a");
  // Now that the files exist, the failing call must leave them as they were: one record counted
  // and one 128-byte slot in the hash file.
  EXPECT_EQ(ErrorOf([&] { manager_.HashRecordWrite(4, 2, overflowing); }), 6);
  EXPECT_EQ(manager_.HashRecordTotal(4), 1);
  EXPECT_EQ(ReadBytes("hash_4.htd").size(), 128u);
}

TEST_F(IndexWebManageTest, RecordCountAtTheLastSlotRefusesAnotherRecord) {
  manager_.HashRecordWrite(1, 1, u"a");
  // Byte 4 of the first counter slot is the record count of site 1. With 16,777,215 records the
  // next one would get number 16,777,216, which is out of range, so the write fails before the
  // count or the hash file changes.
  OverwriteInt32("hash_0.hts", 4, 16'777'215);
  EXPECT_EQ(ErrorOf([&] { manager_.HashRecordWrite(1, 2, u"b"); }), 63);
  EXPECT_EQ(manager_.HashRecordTotal(1), 16'777'215);
  EXPECT_EQ(ReadBytes("hash_1.htd").size(), 128u);
}

// The same site number 0 that gave a plain 0 in an empty directory is an error once the counter
// file is there. The range check therefore shows only when there is a file to read.
TEST_F(IndexWebManageTest, ReadErrorsOnlyWhenTheFileExists) {
  manager_.HashRecordWrite(1, 1, u"a");
  EXPECT_EQ(ErrorOf([&] { manager_.HashRecordTotal(0); }), 63);
  EXPECT_EQ(ErrorOf([&] { manager_.HashRecordTotal(16'777'216); }), 63);
  EXPECT_EQ(ErrorOf([&] { manager_.HashRecordRead(1, 0); }), 63);
  EXPECT_EQ(ErrorOf([&] { manager_.HashRecordRead(1, 16'777'216); }), 63);
}

// A reader treats a record that can't be right as one that isn't there: it returns an empty result
// and doesn't throw. Each step damages one more thing in files that were written correctly.
TEST_F(IndexWebManageTest, DamagedHashFilesReadAsAbsent) {
  manager_.HashRecordWrite(1, 1, u"http://ab/cd");
  manager_.HashRecordWrite(1, 2, u"abc");
  // Bytes 12 and 13 hold the hash length. From byte 14 a hash of 115 characters would end one byte
  // past the slot, while 114 would still fit.
  Overwrite("hash_1.htd", 12, {115, 0});  // hash length past the slot
  EXPECT_EQ(manager_.HashRecordRead(1, 1), u"");
  // 65,535 is the largest value the field can hold. Taken as a signed 16-bit number it would be -1
  // and slip under a check for the upper bound alone.
  Overwrite("hash_1.htd", 12, {0xFF, 0xFF});
  EXPECT_EQ(manager_.HashRecordRead(1, 1), u"");
  Zero("hash_1.htd", 128, 4);  // RecordID field of record 2
  // The hash text of record 2 is still in place, but a slot with RecordID 0 counts as never
  // written.
  EXPECT_EQ(manager_.HashRecordRead(1, 2), u"");
  Truncate("hash_1.htd", 100);
  // The file now ends inside the first slot, so record 2, which starts at byte 128, lies wholly
  // beyond it.
  EXPECT_EQ(manager_.HashRecordRead(1, 2), u"");
  Zero("hash_0.hts", 0, 4);  // WebID field of the counter slot
  // The count field next to the zeroed WebID still says 2, and it must not be believed without its
  // WebID.
  EXPECT_EQ(manager_.HashRecordTotal(1), 0);
}

// Site 3 is written between the others and has the last counter slot, so a clear that cut the
// counter file or removed too much would show here.
TEST_F(IndexWebManageTest, ClearingASiteDropsItsRecordsAndLeavesTheOthers) {
  manager_.HashRecordWrite(1, 1, u"a");
  manager_.HashRecordWrite(3, 2, u"b");
  manager_.HashRecordWrite(3, 3, u"c");
  manager_.HashRecordWrite(2, 4, u"d");
  const Bytes site_1 = ReadBytes("hash_1.htd");
  const Bytes site_2 = ReadBytes("hash_2.htd");

  manager_.HashRecordsClear(3);
  EXPECT_FALSE(Exists("hash_3.htd"));
  EXPECT_EQ(manager_.HashRecordTotal(3), 0);
  EXPECT_EQ(manager_.HashRecordRead(3, 1), u"");
  const Bytes counter = ReadBytes("hash_0.hts");
  // A slot is found by its position, so the file keeps three slots and only the third becomes
  // zeros.
  ASSERT_EQ(counter.size(), 384u);  // cleared in place, not cut
  EXPECT_EQ(BytesAt("hash_0.hts", 0, 128), SlotOf({1, 1}));
  EXPECT_EQ(BytesAt("hash_0.hts", 128, 128), SlotOf({2, 1}));
  EXPECT_EQ(BytesAt("hash_0.hts", 256, 128), Bytes(128, 0));
  EXPECT_EQ(ReadBytes("hash_1.htd"), site_1);
  EXPECT_EQ(ReadBytes("hash_2.htd"), site_2);

  // Written again, the site starts from record 1, as a site never written does.
  manager_.HashRecordWrite(3, 9, u"c");
  // Had the old hash file or count survived the clear, this write would have become record 3
  // instead of record 1.
  EXPECT_EQ(manager_.HashRecordTotal(3), 1);
  EXPECT_EQ(ReadBytes("hash_3.htd").size(), 128u);
  EXPECT_EQ(manager_.HashRecordRead(3, 1), u"9 1 10999999");
}

TEST_F(IndexWebManageTest, ClearingWhatIsNotThereCreatesNothing) {
  manager_.HashRecordsClear(4);  // no file at all
  EXPECT_EQ(FileCount(), 0u);

  manager_.HashRecordWrite(1, 1, u"a");
  const Bytes counter = ReadBytes("hash_0.hts");
  // The counter file holds only the slot of site 1, bytes 0 to 127. Clearing site 2 must not
  // extend it to reach the slot at byte 128.
  manager_.HashRecordsClear(2);  // a slot past the end of the counter file
  EXPECT_EQ(ReadBytes("hash_0.hts"), counter);
  EXPECT_EQ(FileCount(), 2u);

  // A count left by a clear stopped before the records went: called again, it finishes.
  manager_.HashRecordWrite(2, 5, u"e");
  // Stages the half-finished state: the counter slot of site 2 is already zero while hash_2.htd
  // still exists. The clear must remove the file without relying on the count, or the old records
  // would stay behind.
  Zero("hash_0.hts", 128, 128);
  manager_.HashRecordsClear(2);
  EXPECT_FALSE(Exists("hash_2.htd"));
  EXPECT_EQ(manager_.HashRecordTotal(1), 1);
}

// Bad numbers are refused ahead of any change, so the counter bytes and the total of site 1 are
// compared with their state before the calls.
TEST_F(IndexWebManageTest, ClearingABadSiteNumberChangesNoFile) {
  manager_.HashRecordWrite(1, 1, u"a");
  const Bytes counter = ReadBytes("hash_0.hts");
  for (int32_t web_id : {0, -1, 16'777'216}) {
    EXPECT_EQ(ErrorOf([&] { manager_.HashRecordsClear(web_id); }), 63) << web_id;
  }
  EXPECT_EQ(ReadBytes("hash_0.hts"), counter);
  EXPECT_EQ(manager_.HashRecordTotal(1), 1);
}

// ---- Page cache --------------------------------------------------------------------------

TEST_F(IndexWebManageTest, CacheWritesTheDocumentedBytes) {
  manager_.DataCacheBlockWrite(2, u"abc", 1);
  EXPECT_EQ(Text("cache_1.cpd"), "abc");
  ASSERT_EQ(ReadBytes("cache_1.cps").size(), 256u);
  // Page 1 was never stored; its slot exists only because page 2 comes after it.
  EXPECT_EQ(BytesAt("cache_1.cps", 0, 128), Bytes(128, 0));
  // The slot holds PageID, length in bytes, start and finish. Positions count from 1 and finish is
  // one past the last byte: 3 bytes from position 1 finish at 4.
  EXPECT_EQ(BytesAt("cache_1.cps", 128, 128), SlotOf({2, 3, 1, 4}));
  EXPECT_EQ(manager_.DataCacheBlockRead(2, 1), u"abc");

  manager_.DataCacheBlockWrite(5, u"a\u554A", 1);
  EXPECT_EQ(ReadBytes("cache_1.cpd"), (Bytes{'a', 'b', 'c', 'a', 0xB0, 0xA1}));
  // The text has two characters but takes three bytes, since the Chinese one is stored as B0 A1.
  // Length 3 and the range 4 to 7 therefore count bytes, not characters.
  EXPECT_EQ(BytesAt("cache_1.cps", 512, 128), SlotOf({5, 3, 4, 7}));
  EXPECT_EQ(manager_.DataCacheBlockRead(5, 1), u"a\u554A");
}

TEST_F(IndexWebManageTest, StoringAgainAppendsAndRepointsTheRecord) {
  manager_.DataCacheBlockWrite(2, u"abc", 1);
  manager_.DataCacheBlockWrite(2, u"xy", 1);
  EXPECT_EQ(manager_.DataCacheBlockRead(2, 1), u"xy");
  EXPECT_EQ(Text("cache_1.cpd"), "abcxy");
  // The new text starts at 4, right behind abc, and finishes at 6. The old three bytes stay in the
  // data file with no record pointing to them.
  EXPECT_EQ(BytesAt("cache_1.cps", 128, 128), SlotOf({2, 2, 4, 6}));
}

TEST_F(IndexWebManageTest, AbsentPagesReadEmptyAndCreateNothing) {
  EXPECT_EQ(manager_.DataCacheBlockRead(2, 1), u"");
  EXPECT_EQ(manager_.DataCacheBlockRead(0, 1), u"");  // no file: no error
  EXPECT_EQ(FileCount(), 0u);
  manager_.DataCacheBlockWrite(2, u"abc", 1);
  // Page 1 has a slot of zeros inside the record file, unlike page 3 below, whose slot would start
  // where the file ends.
  EXPECT_EQ(manager_.DataCacheBlockRead(1, 1), u"");
  EXPECT_EQ(manager_.DataCacheBlockRead(3, 1), u"");  // beyond the end of the record file
  EXPECT_EQ(manager_.DataCacheBlockRead(2, 9), u"");
  EXPECT_EQ(FileCount(), 2u);
}

TEST_F(IndexWebManageTest, EmptyTextIsStoredAndReadsBackEmpty) {
  manager_.DataCacheBlockWrite(3, u"", 1);
  EXPECT_EQ(ReadBytes("cache_1.cpd").size(), 0u);
  // Start and finish are both 1, an empty range. Reading gives the same empty string as for an
  // absent page, so only the slot shows that the page was stored.
  EXPECT_EQ(BytesAt("cache_1.cps", 256, 128), SlotOf({3, 0, 1, 1}));
  EXPECT_EQ(manager_.DataCacheBlockRead(3, 1), u"");
}

TEST_F(IndexWebManageTest, FailedCacheWriteChangesNoFile) {
  for (int32_t page_id : {0, -2, 16'777'216}) {
    EXPECT_EQ(ErrorOf([&] { manager_.DataCacheBlockWrite(page_id, u"abc", 1); }), 63);
  }
  EXPECT_EQ(FileCount(), 0u);
  manager_.DataCacheBlockWrite(1, u"abc", 1);
  // The data file must still hold only abc afterwards: the page number is checked before the text
  // is appended.
  EXPECT_EQ(ErrorOf([&] { manager_.DataCacheBlockWrite(0, u"def", 1); }), 63);
  EXPECT_EQ(Text("cache_1.cpd"), "abc");
  // With the record file present, page 0 is an error; without any file the same read returns an
  // empty string.
  EXPECT_EQ(ErrorOf([&] { manager_.DataCacheBlockRead(0, 1); }), 63);
}

TEST_F(IndexWebManageTest, CacheDataFileSizeLimitStopsSilently) {
  WriteFile("cache_1.cpd", "");
  // Extends the file to 2^31 - 3 bytes, so the next text starts at position 2^31 - 2.
  Truncate("cache_1.cpd", 2'147'483'648u - 3u);
  // Two bytes would finish at 2^31, which no longer fits an int32_t. The text is dropped without
  // an error, and no record file appears.
  EXPECT_NO_THROW(manager_.DataCacheBlockWrite(1, u"ab", 1));
  EXPECT_FALSE(Exists("cache_1.cps"));
  // One byte finishes at 2^31 - 1, the highest position a record can hold, so this text is stored.
  EXPECT_NO_THROW(manager_.DataCacheBlockWrite(1, u"a", 1));
  EXPECT_EQ(BytesAt("cache_1.cps", 0, 128), SlotOf({1, 1, 2'147'483'646, 2'147'483'647}));
}

// The reader that keeps its files open reads what DataCacheBlockRead reads, on the sample
// site's pages stored in two blocks, also after texts were stored again and blocks created
// since it opened its files.
TEST_F(IndexWebManageTest, OpenFileReaderReadsWhatTheOneCallReaderReads) {
  std::vector<std::u16string> texts;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(TROVANO_SAMPLE_SITE)) {
    if (entry.path().extension() != ".html") continue;
    std::ifstream in(entry.path(), std::ios::binary);
    texts.push_back(FromUtf8(std::string(std::istreambuf_iterator<char>(in), {})));
  }
  // Guards against a sample directory that is missing or nearly empty, with which the comparisons
  // below would prove little.
  ASSERT_GT(texts.size(), 20u);
  auto block_of = [](size_t page) { return static_cast<int32_t>(1 + page % 2); };
  auto page_id = [](size_t page) { return static_cast<int32_t>(page + 1); };
  for (size_t page = 0; page < texts.size(); ++page) {
    manager_.DataCacheBlockWrite(page_id(page), texts[page], block_of(page));
  }
  DataCacheReader reader(IndexPath());
  // Compares all pages in blocks 1 to 3, including the blocks a page was not stored in and one
  // page number past the last, so that absent pages are covered as well as stored ones.
  auto same_everywhere = [&] {
    for (size_t page = 0; page <= texts.size(); ++page) {
      for (int32_t block = 1; block <= 3; ++block) {
        EXPECT_EQ(reader.Read(page_id(page), block),
                  manager_.DataCacheBlockRead(page_id(page), block))
            << "page " << page_id(page) << " block " << block;
      }
    }
  };
  same_everywhere();
  // Checks against the source text itself. Comparing the two readers alone would pass if both were
  // wrong in the same way.
  EXPECT_EQ(reader.Read(1, block_of(0)), texts[0]);
  // These texts are appended and their records repointed while the reader has the files open. A
  // reader that held on to a range it had read earlier would return the old text.
  for (size_t page = 0; page < texts.size(); page += 3) {
    manager_.DataCacheBlockWrite(page_id(page), u"stored again " + texts[page].substr(0, 99),
                                 block_of(page));
  }
  // Block 3 had no files when the reader was first asked for it, so it must not remember that
  // absence.
  manager_.DataCacheBlockWrite(page_id(texts.size()), u"a new page in a new block", 3);
  same_everywhere();
  EXPECT_EQ(reader.Read(page_id(texts.size()), 3), u"a new page in a new block");
  EXPECT_EQ(ErrorOf([&] { reader.Read(0, 1); }), 63);
}

// The writer that keeps its files open writes the files the per-call writers write, byte for
// byte, and fails where they fail: texts in more cache blocks and hash records of more sites
// than it keeps open at once, texts stored again, empty and far-off pages, a site whose count
// is full, a data file at the size limit, and bad identifiers.
TEST_F(IndexWebManageTest, WriterKeepingFilesOpenWritesWhatTheOneCallWritersWrite) {
  namespace fs = std::filesystem;
  const fs::path one_call = PathOf("one-call"), kept = PathOf("kept");
  fs::create_directories(one_call);
  fs::create_directories(kept);
  IndexWebManage manager;
  manager.Config(FromUtf8(one_call.string()));
  IndexWebWriter writer(FromUtf8(kept.string()));

  // Site 9's count is full; block 200's data file ends 8 bytes short of the size limit.
  for (const fs::path& dir : {one_call, kept}) {
    std::ofstream counter(dir / "hash_0.hts", std::ios::binary);
    const Bytes full = SlotOf({9, 16'777'215});
    // Site 9 has the slot at byte 8 * 128 = 1024. Seeking there leaves zeros in front, so sites 1
    // to 8 start without a count.
    counter.seekp(8 * 128);
    counter.write(reinterpret_cast<const char*>(full.data()), 128);
    counter.close();
    std::ofstream(dir / "cache_200.cpd").close();
    fs::resize_file(dir / "cache_200.cpd", (uintmax_t{1} << 31) - 8);
  }
  // Runs the same operation on both sides, the one-call method first, and demands the same error
  // outcome, so that a refusal by only one of them is reported at that call.
  auto both = [&](auto&& write_one_call, auto&& write_kept) {
    const int one_call_error = ErrorOf(write_one_call);
    EXPECT_EQ(ErrorOf(write_kept), one_call_error);
  };
  auto store_text = [&](int32_t page, const std::u16string& text, int32_t block) {
    both([&] { manager.DataCacheBlockWrite(page, text, block); },
         [&] { writer.DataCacheBlockWrite(page, text, block); });
  };
  auto record_hash = [&](int32_t site, int32_t page, const std::u16string& url) {
    both([&] { manager.HashRecordWrite(site, page, url); },
         [&] { writer.HashRecordWrite(site, page, url); });
  };

  std::vector<std::u16string> texts;
  for (const auto& entry : fs::recursive_directory_iterator(TROVANO_SAMPLE_SITE)) {
    if (entry.path().extension() != ".html") continue;
    std::ifstream in(entry.path(), std::ios::binary);
    texts.push_back(FromUtf8(std::string(std::istreambuf_iterator<char>(in), {})));
  }
  ASSERT_GT(texts.size(), 20u);
  // More sites than the writer may keep files open for, so it has to close some hash files and
  // open them again later.
  const auto sites = static_cast<int32_t>(IndexWebWriter::kMaxOpenFiles + 6);
  for (int32_t round = 0; round < 3; ++round) {
    for (size_t i = 0; i < texts.size() * 4; ++i) {
      const auto page = static_cast<int32_t>(1 + i);
      // Each round moves every page on by 23 blocks: page 1 goes to blocks 1, 24 and 47. With at
      // least 21 texts a round has 84 pages or more, enough to reach all 70 blocks.
      const auto block = static_cast<int32_t>(1 + (i + 23 * static_cast<size_t>(round)) % 70);
      store_text(page,
                 round == 0 ? texts[i % texts.size()]
                            : u"again " + texts[i % texts.size()].substr(0, 40 * i % 500),
                 block);
      // Site 9 comes up in this loop too, so its refusals fall between writes that succeed.
      record_hash(1 + static_cast<int32_t>(i) % sites, page,
                  u"http://example.com/" + texts[i % texts.size()].substr(0, i % 90));
    }
  }
  store_text(7, u"", 3);
  store_text(16'777'215, u"the last page there can be", 4);
  store_text(0, u"no page", 4);
  store_text(16'777'216, u"no page", 4);
  // The text would start at 2^31 - 7, and ten bytes from there pass 2^31 - 1. The two bytes of the
  // next call finish at 2^31 - 5 and fit.
  store_text(5, u"0123456789", 200);  // would reach the size limit: not stored
  store_text(6, u"熊", 200);          // two bytes: stored
  record_hash(9, 1, u"http://example.com/full");
  record_hash(0, 1, u"http://example.com/no-site");
  record_hash(3, 1, std::u16string(20'000, u'z'));  // its hash code overflows
  record_hash(2, 1, u"http://example.com/after");

  // The writer is still alive while the directories are compared, so it must have handed all its
  // bytes to the files by now and can't leave them for its destructor.
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(one_call)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  // 70 cache blocks of two files, block 200, the counter and a hash file for each site but the
  // full one.
  ASSERT_EQ(names.size(), 70u * 2 + 2 + 1 + static_cast<size_t>(sites) - 1);
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(fs::exists(kept / name));
    ASSERT_EQ(fs::file_size(kept / name), fs::file_size(one_call / name));
    // Files above 1 MiB are compared by size only. That covers cache_200.cpd and also cache_4.cps,
    // which the highest page number stretches to 2^31 - 128 bytes.
    if (fs::file_size(one_call / name) > (uintmax_t{1} << 20)) continue;  // the sparse file
    auto bytes = [](const fs::path& path) {
      std::ifstream in(path, std::ios::binary);
      return std::string(std::istreambuf_iterator<char>(in), {});
    };
    EXPECT_EQ(bytes(kept / name), bytes(one_call / name));
  }
  IndexWebManage kept_reader;
  kept_reader.Config(FromUtf8(kept.string()));
  // Reads back the end of the large data file, whose contents the loop above skipped.
  EXPECT_EQ(kept_reader.DataCacheBlockRead(6, 200), u"熊");
  EXPECT_EQ(kept_reader.DataCacheBlockRead(5, 200), u"");
}

TEST_F(IndexWebManageTest, DamagedCacheFilesReadAsAbsent) {
  manager_.DataCacheBlockWrite(2, u"abc", 1);
  manager_.DataCacheBlockWrite(3, u"defg", 1);

  // abc takes bytes 1 to 3 and defg bytes 4 to 7. Cutting at 5 breaks only the second range, so
  // page 2 must still be readable.
  Truncate("cache_1.cpd", 5);  // page 3 runs past the end now
  EXPECT_EQ(manager_.DataCacheBlockRead(3, 1), u"");
  EXPECT_EQ(manager_.DataCacheBlockRead(2, 1), u"abc");

  // Bytes 128 to 255 are the slot of page 2, with the length at offset 4 and the start at offset
  // 8.
  OverwriteInt32("cache_1.cps", 128 + 4, 2'147'483'647);  // garbled length
  EXPECT_EQ(manager_.DataCacheBlockRead(2, 1), u"");
  OverwriteInt32("cache_1.cps", 128 + 4, -3);
  EXPECT_EQ(manager_.DataCacheBlockRead(2, 1), u"");
  // Puts the correct length back, so that the start position alone is wrong in the next two reads.
  OverwriteInt32("cache_1.cps", 128 + 4, 3);
  OverwriteInt32("cache_1.cps", 128 + 8, -2'147'483'647);  // garbled position
  EXPECT_EQ(manager_.DataCacheBlockRead(2, 1), u"");
  OverwriteInt32("cache_1.cps", 128 + 8, 2'147'483'647);
  EXPECT_EQ(manager_.DataCacheBlockRead(2, 1), u"");
  Zero("cache_1.cps", 256, 128);
  EXPECT_EQ(manager_.DataCacheBlockRead(3, 1), u"");
  Truncate("cache_1.cps", 130);
  EXPECT_EQ(manager_.DataCacheBlockRead(2, 1), u"");  // PageID 2 survives, the range is zeros
}

// ---- IndexFileDelete -----------------------------------------------------------------------

TEST_F(IndexWebManageTest, DeleteRemovesTheNamedFileOnly) {
  manager_.DataCacheBlockWrite(2, u"abc", 1);
  manager_.HashRecordWrite(12, 1, u"a");
  manager_.IndexFileDelete(u"cache", 1, u"cpd");
  EXPECT_FALSE(Exists("cache_1.cpd"));
  EXPECT_TRUE(Exists("cache_1.cps"));
  // The record still names a range, but its data file is gone, and that reads as an absent page.
  EXPECT_EQ(manager_.DataCacheBlockRead(2, 1), u"");
  EXPECT_NO_THROW(manager_.IndexFileDelete(u"cache", 1, u"cpd"));
  // An asterisk is an ordinary character in a name here. The count of one remaining file at the
  // end confirms that it matched nothing.
  EXPECT_NO_THROW(manager_.IndexFileDelete(u"*", 1, u"*"));
  manager_.IndexFileDelete(u"hash", 12, u"htd");
  manager_.IndexFileDelete(u"hash", 0, u"hts");
  EXPECT_EQ(FileCount(), 1u);
  EXPECT_EQ(manager_.HashRecordTotal(12), 0);
}

TEST_F(IndexWebManageTest, DeleteRefusesNamePartsThatLeaveTheDirectory) {
  std::filesystem::create_directories(PathOf("sub"));
  // This is the path that the parts sub/x, 1 and y would form, so the file would vanish if the
  // first case were let through.
  WriteFile("sub/x_1.y", "keep");
  struct Case {
    std::u16string type;
    std::u16string suffix;
  };
  // The strings with a null character are built with an explicit length, because a plain literal
  // would end at the null and the case would test an ordinary name.
  const Case cases[] = {
      {u"sub/x", u"y"},
      {u"sub\\x", u"y"},
      {u"..", u"y"},
      {u"x", u"y/../../z"},
      {u"x", u".."},
      {std::u16string(u"a\0b", 3), u"y"},
      {u"x", std::u16string(u"y\0", 2)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ErrorOf([&] { manager_.IndexFileDelete(c.type, 1, c.suffix); }), 5)
        << ToUtf8(c.type) << " " << ToUtf8(c.suffix);
  }
  EXPECT_TRUE(Exists("sub/x_1.y"));
}

// Only the writers report the missing directory. Reading and deleting treat it like an index with
// no files.
TEST_F(IndexWebManageTest, MissingDirectoryIsAPathError) {
  IndexWebManage lost;
  lost.Config(IndexPath() + u"/no-such-dir");
  EXPECT_EQ(ErrorOf([&] { lost.HashRecordWrite(1, 1, u"a"); }), 76);
  EXPECT_EQ(ErrorOf([&] { lost.DataCacheBlockWrite(1, u"a", 1); }), 76);
  EXPECT_EQ(lost.HashRecordTotal(1), 0);
  EXPECT_EQ(lost.DataCacheBlockRead(1, 1), u"");
  EXPECT_NO_THROW(lost.IndexFileDelete(u"hash", 0, u"hts"));
}

}  // namespace
}  // namespace trovano::testing

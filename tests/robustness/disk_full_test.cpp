// Writers stopped by a full disk. Each write runs in a forked child whose file size limit
// (RLIMIT_FSIZE, with SIGXFSZ ignored so the write fails with EFBIG instead of killing it) ends
// somewhere inside the bytes the write needs. Afterwards every record written before reads as
// it did, and the new record is absent or whole: a failed write leaves the files as they were
// or with unreferenced bytes only, never a record pointing at missing bytes.

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include "record_file_fixture.h"

namespace trovano::robustness {
namespace {

enum class Outcome { kWritten, kFailedWithNumber, kFailedOtherwise };

// Runs `write` in a child process that may not grow any file past `limit` bytes.
Outcome RunWithFileSizeLimit(rlim_t limit, const std::function<void()>& write) {
  const pid_t child = ::fork();
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit file_size{limit, limit};
    ::setrlimit(RLIMIT_FSIZE, &file_size);
    try {
      write();
      ::_exit(0);
    } catch (const Error& error) {
      ::_exit(IsExpectedError(error.number()) ? 10 : 11);
    } catch (...) {
      ::_exit(12);
    }
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  if (!WIFEXITED(status)) return Outcome::kFailedOtherwise;
  switch (WEXITSTATUS(status)) {
    case 0:
      return Outcome::kWritten;
    case 10:
      return Outcome::kFailedWithNumber;
    default:
      return Outcome::kFailedOtherwise;
  }
}

// File size limits that end at every interesting place of an append of `bytes` bytes to a file
// of `size` bytes followed by a slot write at `slot_offset`.
std::vector<rlim_t> LimitsAround(uintmax_t size, uintmax_t bytes, uintmax_t slot_offset) {
  std::vector<rlim_t> limits;
  for (uintmax_t at : {size, size + 1, size + bytes / 2, size + bytes - 1, size + bytes}) {
    limits.push_back(at);
  }
  for (uintmax_t into : {0, 1, 4, 9, 10, 17, 64, 127}) limits.push_back(slot_offset + into);
  return limits;
}

class DiskFullTest : public RecordFileTest {
 protected:
  void SetUp() override {
    RecordFileTest::SetUp();
    WriteIndex();
    for (const std::string& name : kIndexFiles) pristine_[name] = ReadAll(PathOf(name));
    base_ = Snapshot(kWords);
  }
  void Restore() const {
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(dir_)) fs::remove(entry.path(), ignored);
    for (const auto& [name, bytes] : pristine_) WriteAll(PathOf(name), bytes);
  }
  uintmax_t SizeOf(const std::string& name) const { return pristine_.at(name).size(); }
  // The data file only grew: its old bytes are all there.
  void ExpectOnlyAppended(const std::string& name) const {
    const std::string now = ReadAll(PathOf(name));
    ASSERT_GE(now.size(), pristine_.at(name).size()) << name;
    EXPECT_EQ(now.substr(0, pristine_.at(name).size()), pristine_.at(name)) << name;
  }

  std::map<std::string, std::string> pristine_;
  std::vector<std::u16string> base_;
};

TEST_F(DiskFullTest, PageCacheWriteIsWholeOrAbsent) {
  const std::u16string text = PageText(30);
  const uintmax_t bytes = ToCodePage(text).size();
  for (int32_t page : {kWords + 1, 300}) {
    for (rlim_t limit : LimitsAround(SizeOf("cache_1.cpd"), bytes, (page - 1) * kSlotBytes)) {
      Restore();
      const Outcome outcome = RunWithFileSizeLimit(limit, [&] {
        IndexWebManage web;
        web.Config(IndexPath());
        web.DataCacheBlockWrite(page, text, 1);
      });
      ASSERT_NE(outcome, Outcome::kFailedOtherwise) << "limit " << limit;
      EXPECT_EQ(Snapshot(kWords), base_) << "limit " << limit;
      IndexWebManage web;
      web.Config(IndexPath());
      const std::u16string stored = web.DataCacheBlockRead(page, 1);
      EXPECT_TRUE(stored.empty() || stored == text) << "page " << page << " limit " << limit;
      if (outcome == Outcome::kWritten) {
        EXPECT_EQ(stored, text) << "limit " << limit;
      }
      ExpectOnlyAppended("cache_1.cpd");
    }
  }
}

TEST_F(DiskFullTest, WordIndexWriteIsWholeOrAbsent) {
  const std::u16string postings = PostingList(40, 300);
  IndexWordManage codes;
  const std::u16string expected = codes.Inverted(postings);
  const uintmax_t bytes = ToCodePage(expected).size();
  for (int32_t word : {kWords + 1, 500}) {
    for (rlim_t limit : LimitsAround(SizeOf("1.cwd"), bytes, (word - 1) * kSlotBytes)) {
      Restore();
      const Outcome outcome = RunWithFileSizeLimit(limit, [&] {
        IndexWordManage words;
        words.Config(IndexPath());
        words.StatisticFileOpen(1, 1);
        words.DataFileOpen(1, 1);
        try {
          words.IndexBlockWrite(word, postings, 300, 1, 1, 1, 1);
        } catch (...) {
          words.StatisticFileClose();
          words.DataFileClose();
          throw;
        }
        words.StatisticFileClose();
        words.DataFileClose();
      });
      ASSERT_NE(outcome, Outcome::kFailedOtherwise) << "limit " << limit;
      EXPECT_EQ(Snapshot(kWords), base_) << "limit " << limit;
      IndexWordManage words;
      words.Config(IndexPath());
      std::u16string stored;
      try {
        const std::u16string record = words.StatisticBlockRead(word, 1, 1);
        const auto fields = SplitView(record, u' ');
        if (!record.empty()) {
          ASSERT_EQ(fields.size(), 6u) << "limit " << limit;
          stored = words.DataBlockRead(1, 1, ParseInteger(fields[3]), ParseInteger(fields[4]),
                                       ParseInteger(fields[5]));
          EXPECT_EQ(stored, expected) << "a record without its postings, limit " << limit;
        }
      } catch (const Error& error) {
        ADD_FAILURE() << "word " << word << " limit " << limit << ": error " << error.number();
      }
      if (outcome == Outcome::kWritten) {
        EXPECT_EQ(stored, expected) << "limit " << limit;
      }
      ExpectOnlyAppended("1.cwd");
    }
  }
}

TEST_F(DiskFullTest, HashRecordWriteIsCountedOnlyWhenWhole) {
  const std::u16string url = u"http://example.com/new/page.htm";
  IndexWebManage hash;
  const std::u16string expected =
      u"77 " + IntegerText(static_cast<int32_t>(url.size())) + u" " + hash.URLHashCode(url);
  // An existing site (record 13 of hash_1.htd) and a new one (hash_2.htd, counter slot 2).
  for (int32_t web_id : {1, 2}) {
    const int32_t record_id = web_id == 1 ? kWords + 1 : 1;
    const uintmax_t record_at = (record_id - 1) * kSlotBytes;
    std::vector<rlim_t> limits;
    for (uintmax_t into : {0, 1, 4, 9, 13, 64, 127}) {
      limits.push_back(record_at + into);
      limits.push_back(kSlotBytes + into);  // inside counter slot 2
    }
    for (rlim_t limit : limits) {
      Restore();
      const Outcome outcome = RunWithFileSizeLimit(limit, [&] {
        IndexWebManage web;
        web.Config(IndexPath());
        web.HashRecordWrite(web_id, 77, url);
      });
      ASSERT_NE(outcome, Outcome::kFailedOtherwise) << "limit " << limit;
      EXPECT_EQ(Snapshot(kWords), base_) << "limit " << limit;
      IndexWebManage web;
      web.Config(IndexPath());
      const int32_t before = web_id == 1 ? kWords : 0;
      const int32_t total = web.HashRecordTotal(web_id);
      EXPECT_TRUE(total == before || total == before + 1) << "limit " << limit;
      if (total == before + 1) {
        EXPECT_EQ(web.HashRecordRead(web_id, record_id), expected)
            << "a counted record that is not there, site " << web_id << " limit " << limit;
      }
      if (outcome == Outcome::kWritten) {
        EXPECT_EQ(total, before + 1) << "limit " << limit;
      }
      for (int32_t id = 1; id <= kWords; ++id) {
        EXPECT_NE(web.HashRecordRead(1, id), u"") << "limit " << limit;
      }
    }
  }
}

}  // namespace
}  // namespace trovano::robustness

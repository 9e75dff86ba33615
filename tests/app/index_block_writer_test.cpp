// Publishing an index block: the staged files reach the disk before their renames, the renames
// before the dirty marks are cleared; a flush stopped at any step leaves the marks set, and the
// next flush publishes the block whole.
#include "app/store/index_block_writer.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "app/crawl/crawler.h"
#include "host_test_support.h"

namespace trovano::host {
namespace {

namespace fs = std::filesystem;

// Does the real operations and records each one, with whether any dirty mark was still set.
class RecordingOperations : public PublishOperations {
 public:
  explicit RecordingOperations(HostStore& store) : store_(store) {}

  void SyncFile(const fs::path& file) override {
    Record("sync " + file.filename().string());
    PublishOperations::SyncFile(file);
  }
  void Rename(const fs::path& from, const fs::path& to) override {
    Record("rename " + from.filename().string());
    PublishOperations::Rename(from, to);
  }
  void SyncDirectory(const fs::path& directory) override {
    Record("sync folder " + directory.filename().string());
    PublishOperations::SyncDirectory(directory);
  }

  // Makes the operation numbered `step` (from 0) throw instead, as a crash there would stop
  // the flush.
  int fail_at = -1;
  std::vector<std::string> log;
  std::vector<bool> dirty_when;

 private:
  void Record(const std::string& what) {
    if (static_cast<int>(log.size()) == fail_at) throw std::runtime_error("stopped at " + what);
    log.push_back(what);
    dirty_when.push_back(!store_.terms().DirtyBlocks().empty());
  }
  HostStore& store_;
};

// A data folder with one page in block 1: title and text family blocks 1 are dirty.
void StoreOnePage(const fs::path& data_dir) {
  fs::create_directories(IndexPath(data_dir));
  HostStore store(DatabasePath(data_dir).string());
  PageTable& pages = store.pages();
  TermTable& terms = store.terms();
  int64_t web = pages.SiteFor("x.y", "http://x.y/");
  int64_t page = pages.InsertPage(web, "http://x.y/a.html");
  pages.SetPageBlock(page, 1);
  Transaction t = store.Begin();
  PageRow row = *pages.PageById(page);
  row.title = "alpha";
  row.status = PageStatus::kIndexed;
  FieldCounts in_title, in_text;
  in_title.Add(Field::kTitle);
  in_text.Add(Field::kMain, 2);
  pages.StorePage(row, {{terms.WordId("alpha"), in_title}, {terms.WordId("beta"), in_text}});
  t.Commit();
}

TEST(IndexBlockWriterTest, SyncsFilesBeforeRenamesAndTheFolderBeforeClearingMarks) {
  testing::TempDir dir("publish-order");
  StoreOnePage(dir.path());
  HostStore store(DatabasePath(dir.path()).string());
  const auto dirty = store.terms().DirtyBlocks();
  ASSERT_EQ(dirty.size(), 2u);
  RecordingOperations operations(store);
  FlushDirtyBlocks(store, IndexPath(dir.path()), operations);

  // Per block: both staged files synced, then data before statistic renamed; the folder last.
  std::vector<std::string> expected;
  for (const auto& [family, block] : dirty) {
    std::string data = std::to_string(block) + "." + Suffix(family, false);
    std::string stat = std::to_string(block) + "." + Suffix(family, true);
    expected.insert(expected.end(),
                    {"sync " + data, "sync " + stat, "rename " + data, "rename " + stat});
  }
  expected.push_back("sync folder index");
  EXPECT_EQ(operations.log, expected);
  for (bool marked : operations.dirty_when) EXPECT_TRUE(marked);
  EXPECT_TRUE(store.terms().DirtyBlocks().empty());
  EXPECT_EQ(testing::IndexMismatch(dir.path()), "");
}

TEST(IndexBlockWriterTest, AFlushStoppedAtAnyStepKeepsTheMarksAndTheNextOnePublishes) {
  for (int step = 0; step < 9; ++step) {
    SCOPED_TRACE(step);
    testing::TempDir dir("publish-crash");
    StoreOnePage(dir.path());
    {
      HostStore store(DatabasePath(dir.path()).string());
      RecordingOperations operations(store);
      operations.fail_at = step;
      EXPECT_THROW(FlushDirtyBlocks(store, IndexPath(dir.path()), operations), std::runtime_error);
      EXPECT_EQ(store.terms().DirtyBlocks().size(), 2u);
    }
    HostStore store(DatabasePath(dir.path()).string());
    FlushDirtyBlocks(store, IndexPath(dir.path()));
    EXPECT_TRUE(store.terms().DirtyBlocks().empty());
    EXPECT_EQ(testing::IndexMismatch(dir.path()), "");
  }
}

}  // namespace
}  // namespace trovano::host

// Publishing index blocks: the new generation's files reach the disk before the link switches to
// it, the switch before the dirty marks are cleared; a flush stopped at any step leaves the marks
// set and the previous generation published, and the next flush publishes the blocks whole. A
// reader never pairs one flush's statistic file with another's data file.
#include "app/store/index_block_writer.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app/crawl/crawler.h"
#include "app/store/data_folder.h"
#include "host_test_support.h"
#include "indexstore/index_word_manage.h"
#include "shared/text.h"
#include "shared/word_index_format.h"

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
  void HardLink(const fs::path& existing, const fs::path& link) override {
    Record("hard link " + existing.filename().string());
    PublishOperations::HardLink(existing, link);
  }
  void SymbolicLink(const fs::path& target, const fs::path& link) override {
    Record("link " + link.filename().string() + " to " + target.string());
    PublishOperations::SymbolicLink(target, link);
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

TEST(IndexBlockWriterTest, SyncsTheGenerationBeforeSwitchingAndSwitchesBeforeClearingMarks) {
  testing::TempDir dir("publish-order");
  StoreOnePage(dir.path());
  HostStore store(DatabasePath(dir.path()).string());
  ASSERT_EQ(store.terms().DirtyBlocks().size(), 2u);
  RecordingOperations operations(store);
  FlushDirtyBlocks(store, IndexPath(dir.path()), operations);

  // Both families' files synced, then the generation's folder, the link switched, the index
  // folder synced; every step while the marks were still set.
  const std::vector<std::string> expected = {"sync 1.iwd",           "sync 1.iws",
                                             "sync 1.cwd",           "sync 1.cws",
                                             "sync folder blocks.1", "link blocks.next to blocks.1",
                                             "rename blocks.next",   "sync folder index"};
  EXPECT_EQ(operations.log, expected);
  for (bool marked : operations.dirty_when) EXPECT_TRUE(marked);
  EXPECT_TRUE(store.terms().DirtyBlocks().empty());
  EXPECT_EQ(PublishedBlocksPath(dir.path()), IndexPath(dir.path()) / "blocks.1");
  EXPECT_EQ(testing::IndexMismatch(dir.path()), "");
}

TEST(IndexBlockWriterTest, AFlushStoppedAtAnyStepKeepsTheMarksAndTheNextOnePublishes) {
  for (int step = 0; step < 8; ++step) {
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
    // One generation left behind at most: the one published before this flush's.
    size_t generations = 0;
    for (const auto& entry : fs::directory_iterator(IndexPath(dir.path()))) {
      generations += entry.path().filename().string().rfind("blocks.", 0) == 0;
    }
    EXPECT_LE(generations, 2u);
  }
}

// Blocks that the flush does not rewrite pass to the new generation as they were (the same
// file), and a folder written before generations is taken over and its loose files removed.
TEST(IndexBlockWriterTest, KeepsUnchangedBlocksAndTakesOverLooseFiles) {
  testing::TempDir dir("publish-keep");
  StoreOnePage(dir.path());
  HostStore store(DatabasePath(dir.path()).string());
  const fs::path index = IndexPath(dir.path());
  FlushDirtyBlocks(store, index);
  // As an older version left it: the block files in index/ itself.
  for (const auto& entry : fs::directory_iterator(index / "blocks.1")) {
    fs::copy_file(entry.path(), index / entry.path().filename());
  }
  fs::remove(index / kPublishedBlocksLink);
  fs::remove_all(index / "blocks.1");
  ASSERT_EQ(PublishedBlocksPath(dir.path()), index);
  const auto inode_of = [](const fs::path& file) {
    struct stat info {};
    EXPECT_EQ(::stat(file.c_str(), &info), 0) << file;
    return info.st_ino;
  };
  const ino_t loose = inode_of(index / "1.iwd");

  Transaction t = store.Begin();
  store.terms().MarkDirty(kTitleFamily, 2);
  t.Commit();
  FlushDirtyBlocks(store, index);
  const fs::path published = PublishedBlocksPath(dir.path());
  EXPECT_EQ(published.parent_path(), index);
  EXPECT_EQ(inode_of(published / "1.iwd"), loose);
  EXPECT_FALSE(fs::exists(index / "1.iwd"));
  EXPECT_EQ(testing::IndexMismatch(dir.path()), "");
}

// A copy of the folder that followed the link (the generation as a folder named "blocks") is
// read as it is and taken over by its next flush.
TEST(IndexBlockWriterTest, AFolderCopiedThroughTheLinkIsReadAndTakenOver) {
  testing::TempDir dir("publish-copied");
  StoreOnePage(dir.path());
  HostStore store(DatabasePath(dir.path()).string());
  const fs::path index = IndexPath(dir.path());
  FlushDirtyBlocks(store, index);
  fs::remove(index / kPublishedBlocksLink);
  fs::rename(index / "blocks.1", index / kPublishedBlocksLink);
  EXPECT_EQ(PublishedBlocksPath(dir.path()), index / kPublishedBlocksLink);
  EXPECT_EQ(testing::IndexMismatch(dir.path()), "");

  Transaction t = store.Begin();
  store.terms().MarkDirty(kTitleFamily, 1);
  t.Commit();
  FlushDirtyBlocks(store, index);
  EXPECT_TRUE(fs::is_symlink(index / kPublishedBlocksLink));
  EXPECT_EQ(PublishedBlocksPath(dir.path()).parent_path(), index);
  EXPECT_EQ(testing::IndexMismatch(dir.path()), "");
}

// A reader resolves the published generation once and reads a word's statistic record, then its
// postings at the record's offsets, while the writer publishes a new version of the block after
// every page: each version moves the second word's postings, so a statistic file of one version
// read with a data file of another gives postings that disagree with the record.
TEST(IndexBlockWriterTest, AReaderNeverPairsFilesOfTwoFlushes) {
  testing::TempDir dir("publish-readers");
  fs::create_directories(IndexPath(dir.path()));
  HostStore store(DatabasePath(dir.path()).string());
  const int64_t web = store.pages().SiteFor("x.y", "http://x.y/");
  const int64_t alpha = store.terms().WordId("alpha");
  const int64_t beta = store.terms().WordId("beta");
  std::atomic<bool> writing{true};
  std::atomic<int64_t> checked{0};
  std::string mixed;
  std::thread reader([&] {
    while (writing.load()) {
      const fs::path generation = PublishedBlocksPath(dir.path());
      IndexWordManage files;
      files.Config(U16(generation.string()));
      const std::u16string record = files.StatisticBlockRead(static_cast<int32_t>(beta), 0, 1);
      if (record.empty()) continue;
      const auto f = Split(record, u' ');
      const std::u16string posting = files.DataBlockRead(
          0, 1, static_cast<int32_t>(ParseInteger(f[3])), static_cast<int32_t>(ParseInteger(f[4])),
          static_cast<int32_t>(ParseInteger(f[5])));
      const int64_t entries = std::count(posting.begin(), posting.end(), u',');
      if (entries != ParseInteger(f[0])) {
        // A generation deleted under the reader reads as absent, never as another's data; its
        // folder goes last, so the data file is what tells a deleted generation.
        const bool deleted = !fs::exists(word_index::DataFilePath(U16(generation.string()), 0, 1));
        if (!deleted && mixed.empty()) mixed = ToUtf8(record);
      } else {
        ++checked;
      }
    }
  });
  for (int round = 1; round <= 150; ++round) {
    const int64_t page = store.pages().InsertPage(web, "http://x.y/" + std::to_string(round));
    store.pages().SetPageBlock(page, 1);
    Transaction t = store.Begin();
    PageRow row = *store.pages().PageById(page);
    row.status = PageStatus::kIndexed;
    FieldCounts in_text;
    in_text.Add(Field::kMain);
    store.pages().StorePage(row, {{alpha, in_text}, {beta, in_text}});
    t.Commit();
    FlushDirtyBlocks(store, IndexPath(dir.path()));
  }
  writing = false;
  reader.join();
  EXPECT_EQ(mixed, "");
  EXPECT_GT(checked.load(), 0);
  EXPECT_EQ(testing::IndexMismatch(dir.path()), "");
}

}  // namespace
}  // namespace trovano::host

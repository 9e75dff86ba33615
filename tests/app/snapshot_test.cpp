// Snapshots of a data folder: one taken in the middle of a crawl answers as the folder did at
// that moment; files published while the tables are read make the copy be taken again; the
// index files are linked, not copied; a name in use or a folder without an index is refused.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

#include "app/query/search_service.h"
#include "app/store/data_folder.h"
#include "app/store/data_folder_snapshot.h"
#include "host_test_support.h"
#include "shared/error.h"

namespace trovano::host {
namespace {

namespace fs = std::filesystem;
using testing::AnswerText;
using testing::TempDir;

std::vector<std::string> AnswersOf(const fs::path& data_dir) {
  SearchService service(data_dir, TROVANO_TEST_SYSTEM_PATH, /*answer_cache_entries=*/0);
  std::vector<std::string> answers;
  for (const char* query : {"the", "lighthouse", "熊猫", "新闻", "morning light", "bread"}) {
    answers.push_back(AnswerText(service.Search({query, 0, 1, 100})));
  }
  return answers;
}

// A block file of the folder: in the published generation when its writer keeps them so.
fs::path BlockFile(const fs::path& data_dir, const std::string& name) {
  const fs::path generation = IndexPath(data_dir) / "blocks";
  return fs::is_directory(generation) ? generation / name : IndexPath(data_dir) / name;
}

ino_t InodeOf(const fs::path& file) {
  struct stat status {};
  EXPECT_EQ(::stat(file.c_str(), &status), 0) << file;
  return status.st_ino;
}

class SnapshotTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::CopySampleSite(dir_.path() / "site");
    site_ = ServeStaticSite(dir_.path() / "site");
  }
  CrawlOptions Options() { return testing::TestOptions(site_->base_url() + "/index.html", data()); }
  fs::path data() { return dir_.path() / "data"; }
  fs::path copy() { return dir_.path() / "copy"; }

  TempDir dir_{"snapshot"};
  std::unique_ptr<BackgroundServer> site_;
};

// The crawl is held in its progress report with a batch of pages uncommitted, after several
// flushes: the snapshot answers every query as the folder did then, also once the crawl has
// gone on and changed the folder's answers.
TEST_F(SnapshotTest, TakenMidCrawlAnswersAsTheFolderDidThen) {
  CrawlOptions options = Options();
  options.flush_every = 4;
  options.flush_seconds = 0;
  std::vector<std::string> then;
  SnapshotStats stats;
  RunCrawl(options, [&](const CrawlStats& progress) {
    if (!then.empty() || progress.indexed < 30) return;
    then = AnswersOf(data());
    stats = SnapshotDataFolder(data(), copy());
  });
  ASSERT_FALSE(then.empty());
  EXPECT_EQ(stats.attempts, 1);
  EXPECT_GT(stats.linked_files, 0);
  EXPECT_EQ(AnswersOf(copy()), then);
  EXPECT_NE(AnswersOf(data()), then);  // the crawl went on after the snapshot
  EXPECT_FALSE(fs::exists(copy() / "lock"));
}

// A block published between reading the tables and taking the files (here: a page pinned,
// which rewrites its block and block 0) throws the first copy away; the second holds the new
// files beside the tables that describe them, the unchanged files linked to the folder's own.
TEST_F(SnapshotTest, FilesPublishedWhileTheTablesAreReadAreTakenAgain) {
  RunCrawl(Options(), nullptr);
  const std::string pinned = site_->base_url() + "/en/bakery.html";
  SnapshotHooks hooks;
  hooks.after_tables = [&](int attempt) {
    if (attempt == 1) {
      ASSERT_TRUE(PinPage(data(), pinned, true));
    }
  };
  SnapshotStats stats = SnapshotDataFolder(data(), copy(), hooks);
  EXPECT_EQ(stats.attempts, 2);
  EXPECT_EQ(testing::IndexMismatch(copy()), "");
  EXPECT_EQ(testing::SearchUrls(copy(), "the").front(), pinned);
  EXPECT_EQ(AnswersOf(copy()), AnswersOf(data()));
  const fs::path block = BlockFile(copy(), "1.iws");
  ASSERT_TRUE(fs::exists(block));
  EXPECT_EQ(InodeOf(block), InodeOf(BlockFile(data(), "1.iws")));
  EXPECT_GE(fs::hard_link_count(block), 2u);
}

// Block files kept a generation at a time: the generation the link index/blocks names is taken
// with its link, its files linked; a generation being written (named by another link) is not.
TEST_F(SnapshotTest, ThePublishedGenerationOfBlockFilesIsTakenWithItsLink) {
  RunCrawl(Options(), nullptr);
  const fs::path index = IndexPath(data());
  const fs::path published = fs::read_symlink(index / "blocks");
  // A flush caught half-way: its generation written in part, its link not yet renamed in.
  const fs::path unpublished = "blocks.999";
  fs::create_directories(index / unpublished);
  std::ofstream(index / unpublished / "1.iws") << "being written";
  fs::create_directory_symlink(unpublished, index / "blocks.next");

  SnapshotStats stats = SnapshotDataFolder(data(), copy());
  EXPECT_EQ(stats.attempts, 1);
  EXPECT_EQ(fs::read_symlink(IndexPath(copy()) / "blocks"), published);
  EXPECT_EQ(InodeOf(IndexPath(copy()) / published / "1.iws"), InodeOf(index / published / "1.iws"));
  EXPECT_FALSE(fs::exists(IndexPath(copy()) / unpublished));
  EXPECT_FALSE(fs::exists(fs::symlink_status(IndexPath(copy()) / "blocks.next")));
  EXPECT_TRUE(fs::exists(IndexPath(copy()) / "cache_1.cps"));
}

TEST_F(SnapshotTest, RefusesANameInUseAndAFolderWithoutAnIndex) {
  RunCrawl(Options(), nullptr);
  fs::create_directories(copy() / "kept");
  struct Case {
    fs::path from, to;
    ErrorNumber error;
  } cases[] = {
      {data(), copy(), ErrorNumber::kPathFileAccess},
      {dir_.path() / "no-such-folder", dir_.path() / "new", ErrorNumber::kFileNotFound},
      {dir_.path() / "site", dir_.path() / "new", ErrorNumber::kFileNotFound},
  };
  for (const Case& c : cases) {
    try {
      SnapshotDataFolder(c.from, c.to);
      ADD_FAILURE() << c.from;
    } catch (const Error& e) {
      EXPECT_EQ(e.number(), static_cast<int32_t>(c.error)) << c.from << ": " << e.what();
    }
  }
  EXPECT_TRUE(fs::exists(copy() / "kept"));
  EXPECT_FALSE(fs::exists(dir_.path() / "new"));
  for (const fs::directory_entry& entry : fs::directory_iterator(dir_.path())) {
    EXPECT_EQ(entry.path().filename().string().find(".partial"), std::string::npos);
  }
}

}  // namespace
}  // namespace trovano::host

// A crawl that dies at a chosen point (the process ends at once, as under kill -9, its open
// batch never committed), or that a full disk stops, then resumed, leaves the same page rows,
// the same page hash records (one per page, in the same order) and the same page cache texts
// as a crawl never interrupted.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <vector>

#include "app/serve/web_server.h"
#include "app/store/host_store.h"
#include "host_test_support.h"
#include "indexstore/index_web_manage.h"
#include "shared/error.h"
#include "shared/text.h"

namespace trovano::host {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

struct IndexFiles {
  std::map<int64_t, std::string> pages;      // page identifier -> address
  std::vector<std::u16string> hash_records;  // HashRecordRead 1 .. HashRecordTotal
  std::map<int64_t, std::u16string> cache;   // page identifier -> its cache text
};

IndexFiles Read(const fs::path& data_dir) {
  IndexFiles files;
  HostStore store(DatabasePath(data_dir).string());
  Database rows_tables(store.path());
  Statement rows(rows_tables, "SELECT page_id, url, block FROM pages ORDER BY page_id");
  IndexWebManage web;
  web.Config(U16(IndexPath(data_dir).string()));
  while (rows.Step()) {
    files.pages[rows.Int(0)] = rows.Text(1);
    files.cache[rows.Int(0)] = web.DataCacheBlockRead(static_cast<int32_t>(rows.Int(0)),
                                                      static_cast<int32_t>(rows.Int(2)));
  }
  for (int32_t record = 1; record <= web.HashRecordTotal(1); ++record) {
    files.hash_records.push_back(web.HashRecordRead(1, record));
  }
  return files;
}

// Crawls in a child process that ends without a word once `indexed` pages were indexed.
void CrawlAndDie(const CrawlOptions& options, int64_t indexed) {
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    RunCrawl(options, [indexed](const CrawlStats& s) {
      if (s.indexed >= indexed) _exit(0);
    });
    _exit(1);  // finished before the chosen point
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the crawl ended early";
}

// Crawls in a child process that may not grow any file past `limit` bytes (a disk that fills
// up); true when the crawl failed with an error, as it must once a write fails.
bool CrawlOnFullDisk(const CrawlOptions& options, rlim_t limit) {
  pid_t child = fork();
  if (child == 0) {
    signal(SIGXFSZ, SIG_IGN);  // the write fails with EFBIG instead of killing the process
    const rlimit size{limit, limit};
    setrlimit(RLIMIT_FSIZE, &size);
    try {
      RunCrawl(options, nullptr);
    } catch (const Error&) {
      _exit(3);
    }
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 3;
}

class CrashRecordsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RunCrawl(testing::TestOptions(start_, dir_.path() / "clean"), nullptr);
    clean_ = Read(dir_.path() / "clean");
    ASSERT_GT(clean_.pages.size(), 40u);
    EXPECT_EQ(clean_.hash_records.size(), clean_.pages.size());
  }
  // Finishes the crawl of `data` and compares it with the uninterrupted one.
  void ResumeAndCompare(const fs::path& data, const std::string& label) {
    RunCrawl(testing::TestOptions(start_, data), nullptr);
    IndexFiles resumed = Read(data);
    EXPECT_EQ(resumed.pages, clean_.pages) << label;
    EXPECT_EQ(resumed.hash_records, clean_.hash_records) << label;
    EXPECT_EQ(resumed.cache, clean_.cache) << label;
    EXPECT_EQ(testing::IndexMismatch(data), "") << label;
  }

  TempDir dir_{"crash-records"};
  std::unique_ptr<BackgroundServer> site_ = ServeStaticSite(TROVANO_SAMPLE_SITE);
  std::string start_ = site_->base_url() + "/index.html";
  IndexFiles clean_;
};

TEST_F(CrashRecordsTest, ResumedCrawlRecordsEveryPageOnce) {
  // Inside the first batch, inside a later one, and twice in a row before one completes.
  for (std::vector<int64_t> deaths : {std::vector<int64_t>{5}, {1, 20}, {3, 3, 30}}) {
    fs::path data = dir_.path() / ("crashed-" + std::to_string(deaths.size()));
    for (int64_t at : deaths) CrawlAndDie(testing::TestOptions(start_, data), at);
    ResumeAndCompare(data, "deaths: " + std::to_string(deaths.size()));
  }
}

TEST_F(CrashRecordsTest, CrawlStoppedByAFullDiskResumesAsIfNeverStopped) {
  for (rlim_t limit : {rlim_t{24} << 10, rlim_t{96} << 10, rlim_t{400} << 10}) {
    fs::path data = dir_.path() / ("full-" + std::to_string(limit));
    EXPECT_TRUE(CrawlOnFullDisk(testing::TestOptions(start_, data), limit)) << limit;
    ResumeAndCompare(data, "file size limit " + std::to_string(limit));
  }
}

}  // namespace
}  // namespace trovano::host

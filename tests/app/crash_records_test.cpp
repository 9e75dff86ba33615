// A crawl that dies at a chosen point (the process ends at once, as under kill -9, its open
// batch never committed), then resumed, leaves the same page rows, the same page hash records
// (one per page, in the same order) and the same page cache texts as a crawl never interrupted.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <vector>

#include "app/host_store.h"
#include "app/web_server.h"
#include "host_test_support.h"
#include "indexstore/index_web_manage.h"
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
  Statement rows(store.db(), "SELECT page_id, url, block FROM pages ORDER BY page_id");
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

TEST(CrashRecordsTest, ResumedCrawlRecordsEveryPageOnce) {
  TempDir dir("crash-records");
  auto site = ServeStaticSite(TROVANO_SAMPLE_SITE);
  std::string start = site->base_url() + "/index.html";
  RunCrawl(testing::TestOptions(start, dir.path() / "clean"), nullptr);
  IndexFiles clean = Read(dir.path() / "clean");
  ASSERT_GT(clean.pages.size(), 40u);
  EXPECT_EQ(clean.hash_records.size(), clean.pages.size());

  // Inside the first batch, inside a later one, and twice in a row before one completes.
  for (std::vector<int64_t> deaths : {std::vector<int64_t>{5}, {1, 20}, {3, 3, 30}}) {
    fs::path data = dir.path() / ("crashed-" + std::to_string(deaths.size()));
    CrawlOptions options = testing::TestOptions(start, data);
    for (int64_t at : deaths) CrawlAndDie(options, at);
    RunCrawl(options, nullptr);
    IndexFiles resumed = Read(data);
    EXPECT_EQ(resumed.pages, clean.pages) << deaths.size();
    EXPECT_EQ(resumed.hash_records, clean.hash_records) << deaths.size();
    EXPECT_EQ(resumed.cache, clean.cache) << deaths.size();
    EXPECT_EQ(testing::IndexMismatch(data), "");
  }
}

}  // namespace
}  // namespace trovano::host

// Runs `index` again and again on one data folder: unchanged site, changed and new pages, a
// removed page, pins, a run stopped half-way, a run killed half-way, and a second crawl while
// one holds the lock. After every run the index files must say what the tables say.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "app/host_store.h"
#include "app/search_service.h"
#include "app/web_server.h"
#include "host_test_support.h"
#include "shared/error.h"

namespace trovano::host {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

void Rewrite(const fs::path& file, const std::string& from, const std::string& to) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  std::string content = text.str();
  size_t at = content.find(from);
  ASSERT_NE(at, std::string::npos) << from;
  content.replace(at, from.size(), to);
  std::ofstream(file, std::ios::binary | std::ios::trunc) << content;
}

class IncrementalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::CopySampleSite(dir_.path() / "site");
    site_ = ServeStaticSite(dir_.path() / "site");
  }
  CrawlOptions Options() {
    return testing::TestOptions(site_->base_url() + "/index.html", dir_.path() / "data");
  }
  fs::path data() { return dir_.path() / "data"; }
  std::string Url(const std::string& path) { return site_->base_url() + path; }
  int64_t PageRows() {
    HostStore store(DatabasePath(data()).string());
    Database count_tables(store.path());
    Statement count(count_tables, "SELECT count(*), count(DISTINCT url) FROM pages");
    count.Step();
    EXPECT_EQ(count.Int(0), count.Int(1));
    return count.Int(0);
  }

  TempDir dir_{"incremental"};
  std::unique_ptr<BackgroundServer> site_;
};

TEST_F(IncrementalTest, SecondRunChangesNothingThenPicksUpChangedAndNewPages) {
  CrawlStats first = RunCrawl(Options(), nullptr);
  EXPECT_EQ(first.indexed, testing::kSampleSitePages);
  fs::file_time_type written = fs::last_write_time(IndexPath(data()) / "2.iws");

  CrawlStats again = RunCrawl(Options(), nullptr);
  EXPECT_EQ(again.indexed, 0);
  EXPECT_EQ(again.unchanged, testing::kSampleSitePages);
  EXPECT_EQ(fs::last_write_time(IndexPath(data()) / "2.iws"), written);  // nothing rewritten

  Rewrite(dir_.path() / "site/en/bakery.html", "original sourdough starter",
          "original zeppelin starter");
  Rewrite(dir_.path() / "site/en/index.html", "</ul>",
          "<li><a href=\"kites.html\">Kite festival</a></li></ul>");
  std::ofstream(dir_.path() / "site/en/kites.html")
      << "<html><head><title>Kite festival on the beach</title></head><body><p>Hundreds of "
         "colourful kites filled the sky above the beach on Sunday, the biggest kite festival "
         "the town has seen.</p></body></html>";
  CrawlStats changed = RunCrawl(Options(), nullptr);
  // The bakery page, the new page and the English index, whose link list is part of its
  // visible text.
  EXPECT_EQ(changed.indexed, 3);
  EXPECT_EQ(changed.unchanged, testing::kSampleSitePages - 2);
  EXPECT_EQ(testing::IndexMismatch(data()), "");
  EXPECT_EQ(testing::SearchUrls(data(), "zeppelin"),
            std::vector<std::string>{Url("/en/bakery.html")});
  EXPECT_TRUE(testing::SearchUrls(data(), "sourdough").empty());
  EXPECT_EQ(testing::SearchUrls(data(), "kites").at(0), Url("/en/kites.html"));
  EXPECT_EQ(PageRows(), testing::kSampleSitePages + 1);

  // A page that is gone leaves the answers (the index page still names it in its link).
  fs::remove(dir_.path() / "site/en/kites.html");
  RunCrawl(Options(), nullptr);
  auto kites = testing::SearchUrls(data(), "kites");
  EXPECT_EQ(std::find(kites.begin(), kites.end(), Url("/en/kites.html")), kites.end());
  EXPECT_EQ(testing::IndexMismatch(data()), "");
}

// A server that stays up across crawls ranks with the page count and lengths of the index as
// it is now: its scores equal those of a service opened after the crawl (a kept answer is
// given again only while the tables are unchanged).
TEST_F(IncrementalTest, LongLivedSearchSeesTheStatisticsOfTheLatestCrawl) {
  RunCrawl(Options(), nullptr);
  SearchService lasting(data(), Options().system_path);
  auto scores = [](SearchService& service) {
    std::vector<std::pair<std::string, double>> result;
    for (const SearchHit& hit : service.Search({"sourdough", 0, 1, 100}).hits) {
      result.emplace_back(hit.url, hit.score);
    }
    return result;
  };
  auto before = scores(lasting);
  ASSERT_FALSE(before.empty());
  EXPECT_EQ(scores(lasting), before);
  Rewrite(dir_.path() / "site/en/index.html", "</ul>",
          "<li><a href=\"kites.html\">Kite festival</a></li></ul>");
  std::ofstream(dir_.path() / "site/en/kites.html")
      << "<html><head><title>Kite festival</title></head><body><p>A very long page about kites "
      << std::string(20, ' ') << std::string(4000, 'k') << " and sourdough.</p></body></html>";
  RunCrawl(Options(), nullptr);
  SearchService fresh(data(), Options().system_path);
  auto after = scores(lasting);
  EXPECT_EQ(after, scores(fresh));
  EXPECT_NE(after, before);
}

TEST_F(IncrementalTest, PinnedPagesComeFirst) {
  RunCrawl(Options(), nullptr);
  auto before = testing::SearchUrls(data(), "大熊猫");
  ASSERT_GE(before.size(), 2u);
  std::string last = before.back();
  ASSERT_TRUE(PinPage(data(), last, true));
  EXPECT_EQ(testing::IndexMismatch(data()), "");
  EXPECT_TRUE(fs::exists(IndexPath(data()) / "0.iws"));
  EXPECT_EQ(testing::SearchUrls(data(), "大熊猫").at(0), last);
  ASSERT_TRUE(PinPage(data(), last, false));
  EXPECT_EQ(testing::IndexMismatch(data()), "");
  EXPECT_FALSE(PinPage(data(), Url("/nowhere.html"), true));
}

TEST_F(IncrementalTest, StoppedRunResumesWithoutLosingOrDuplicatingPages) {
  std::atomic<bool> stop{false};
  CrawlStats part = RunCrawl(
      Options(),
      [&](const CrawlStats& s) {
        if (s.indexed >= 20) stop = true;
      },
      &stop);
  EXPECT_EQ(part.indexed, 20);
  EXPECT_GT(part.queued, 0);
  EXPECT_EQ(testing::IndexMismatch(data()), "");

  CrawlStats rest = RunCrawl(Options(), nullptr);
  EXPECT_EQ(rest.indexed,
            testing::kSampleSitePages - 20);  // the resumed run does only what was left
  EXPECT_EQ(PageRows(), testing::kSampleSitePages);
  EXPECT_EQ(testing::IndexMismatch(data()), "");
  EXPECT_EQ(testing::SearchUrls(data(), "龙井").at(0), Url("/news/tea.html"));
}

TEST_F(IncrementalTest, KilledRunResumesAndSecondCrawlIsRefused) {
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::string url = Url("/index.html");
    std::string data_dir = data().string();
    execl(TROVANO_PROGRAM, TROVANO_PROGRAM, "index", url.c_str(), "--data", data_dir.c_str(),
          "--system", TROVANO_TEST_SYSTEM_PATH, "--delay", "0.05", "--block-size", "16",
          static_cast<char*>(nullptr));
    _exit(127);
  }
  // Wait until the child has indexed some pages, then try a second crawl, then kill it.
  for (int i = 0; i < 600 && !fs::exists(data() / "index" / "cache_1.cpd"); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  try {
    RunCrawl(Options(), nullptr);
    ADD_FAILURE() << "a second crawl of the same data folder was not refused";
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find("another crawl"), std::string::npos) << e.what();
  }
  kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status)) << "the crawl finished before it was killed";

  CrawlStats rest = RunCrawl(Options(), nullptr);
  EXPECT_GT(rest.indexed, 0);
  EXPECT_EQ(PageRows(), testing::kSampleSitePages);
  EXPECT_EQ(testing::IndexMismatch(data()), "");
  HostStore store(DatabasePath(data()).string());
  EXPECT_EQ(store.IndexedPageCount(), testing::kSampleSitePages);
  EXPECT_EQ(testing::SearchUrls(data(), "lighthouse").at(0), Url("/en/lighthouse.html"));
}

}  // namespace
}  // namespace trovano::host

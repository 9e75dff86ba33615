// Runs `index` again and again on one data folder: unchanged site, changed and new pages, a
// removed page, pins, a run stopped half-way, a run killed half-way, and a second crawl while
// one holds the lock. After every run the index files must say what the tables say.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <httplib.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include <absl/base/thread_annotations.h>
#include <absl/synchronization/mutex.h>

#include "app/query/search_service.h"
#include "app/sample_site/sample_site_server.h"
#include "app/serve/web_server.h"
#include "app/store/host_store.h"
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
  fs::file_time_type written = fs::last_write_time(PublishedBlocksPath(data()) / "2.iws");

  CrawlStats again = RunCrawl(Options(), nullptr);
  EXPECT_EQ(again.indexed, 0);
  EXPECT_EQ(again.unchanged, testing::kSampleSitePages);
  EXPECT_EQ(fs::last_write_time(PublishedBlocksPath(data()) / "2.iws"),
            written);  // nothing rewritten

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
  EXPECT_TRUE(fs::exists(PublishedBlocksPath(data()) / "0.iws"));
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
  EXPECT_EQ(testing::IndexedPageCount(store.path()), testing::kSampleSitePages);
  EXPECT_EQ(testing::SearchUrls(data(), "lighthouse").at(0), Url("/en/lighthouse.html"));
}

// A crawl killed well within a second of its first page keeps what it did by then: batches are
// committed after a fraction of a second of work, so a crawl restarted every second moves on.
TEST_F(IncrementalTest, ACrawlKilledWithinASecondKeepsItsPages) {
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
  // The page cache gets its first page as the first page is indexed.
  for (int i = 0; i < 1200 && !fs::exists(data() / "index" / "cache_1.cpd"); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(800));
  kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status)) << "the crawl finished before it was killed";
  Database tables(DatabasePath(data()).string());
  Statement done(tables, "SELECT count(*) FROM frontier WHERE done = 1");
  ASSERT_TRUE(done.Step());
  EXPECT_GT(done.Int(0), 0) << "nothing was committed in the crawl's first 0.8 s";
}

// Every file of the index folder and of its published block generation with its inode and
// modification time.
std::map<std::string, std::pair<ino_t, int64_t>> IndexFiles(const fs::path& data_dir) {
  std::map<std::string, std::pair<ino_t, int64_t>> files;
  for (const fs::path& folder : {IndexPath(data_dir), PublishedBlocksPath(data_dir)}) {
    for (const auto& entry : fs::directory_iterator(folder)) {
      if (!entry.is_regular_file()) continue;
      struct stat info {};
      EXPECT_EQ(::stat(entry.path().c_str(), &info), 0);
      files[entry.path().filename().string()] = {
          info.st_ino,
          static_cast<int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec};
    }
  }
  return files;
}

// The sample site behind a server that answers conditional requests and counts what it saw.
class ConditionalRecrawlTest : public ::testing::Test {
 protected:
  struct Seen {
    std::set<std::string> asked;  // every address requested
    std::set<std::string> heads;  // addresses probed
    std::set<std::string> full;   // addresses answered with their whole page
    int conditional = 0, not_modified = 0;
  };
  void SetUp() override {
    testing::CopySampleSite(dir_.path() / "site");
    auto server = std::make_unique<httplib::Server>();
    MountStaticSite(*server, dir_.path() / "site");
    AnswerConditionalRequests(*server);
    server->set_logger([this](const httplib::Request& request, const httplib::Response& response) {
      absl::MutexLock lock(&mutex_);
      seen_.asked.insert(request.path);
      if (request.method == "HEAD") seen_.heads.insert(request.path);
      if (request.has_header("If-None-Match")) ++seen_.conditional;
      if (response.status == 304) ++seen_.not_modified;
      if (request.method == "GET" && response.status == 200) seen_.full.insert(request.path);
    });
    site_ = std::make_unique<BackgroundServer>(std::move(server), "127.0.0.1", 0);
  }
  CrawlOptions Options() {
    return testing::TestOptions(site_->base_url() + "/index.html", dir_.path() / "data");
  }
  fs::path data() { return dir_.path() / "data"; }
  // What the server saw since the last call.
  Seen TakeSeen() {
    absl::MutexLock lock(&mutex_);
    return std::exchange(seen_, Seen{});
  }

  TempDir dir_{"conditional"};
  absl::Mutex mutex_;
  Seen seen_ ABSL_GUARDED_BY(mutex_);
  std::unique_ptr<BackgroundServer> site_;
};

TEST_F(ConditionalRecrawlTest, UnchangedSiteIsAnswered304AndRewritesNothing) {
  CrawlStats first = RunCrawl(Options(), nullptr);
  ASSERT_EQ(first.indexed, testing::kSampleSitePages);
  EXPECT_EQ(first.not_modified, 0);
  Seen first_seen = TakeSeen();
  EXPECT_GT(first_seen.heads.size(),
            static_cast<size_t>(testing::kSampleSitePages));  // new pages are probed
  auto files = IndexFiles(data());
  ASSERT_FALSE(files.empty());
  auto answer_before = testing::SearchUrls(data(), "lighthouse");

  // Every page is reached through the kept links of pages that answered 304.
  CrawlStats again = RunCrawl(Options(), nullptr);
  EXPECT_EQ(again.indexed, 0);
  EXPECT_EQ(again.not_modified, testing::kSampleSitePages);
  EXPECT_EQ(again.unchanged, testing::kSampleSitePages);
  Seen seen = TakeSeen();
  // Only the addresses that are no page (a redirect, a missing page) are probed again.
  EXPECT_EQ(seen.heads, (std::set<std::string>{"/missing.html", "/old-news.html"}));
  EXPECT_EQ(seen.conditional,
            testing::kSampleSitePages + 1);  // every page, and the target of the redirect again
  EXPECT_EQ(seen.not_modified, testing::kSampleSitePages + 1);
  EXPECT_EQ(IndexFiles(data()), files);
  HostStore store(DatabasePath(data()).string());
  EXPECT_TRUE(store.terms().DirtyBlocks().empty());
  EXPECT_EQ(testing::SearchUrls(data(), "lighthouse"), answer_before);
}

TEST_F(ConditionalRecrawlTest, OneChangedPageIsTheOnlyOneIndexedAgain) {
  RunCrawl(Options(), nullptr);
  Rewrite(dir_.path() / "site/en/bakery.html", "original sourdough starter",
          "original zeppelin starter");
  TakeSeen();
  CrawlStats changed = RunCrawl(Options(), nullptr);
  EXPECT_EQ(changed.indexed, 1);
  EXPECT_EQ(changed.not_modified, testing::kSampleSitePages - 1);
  EXPECT_EQ(TakeSeen().full, (std::set<std::string>{"/robots.txt", "/en/bakery.html"}));
  EXPECT_EQ(testing::IndexMismatch(data()), "");
  EXPECT_EQ(testing::SearchUrls(data(), "zeppelin"),
            std::vector<std::string>{site_->base_url() + "/en/bakery.html"});

  // The page's new validators are kept: the next run asks with them and gets 304.
  auto files = IndexFiles(data());
  CrawlStats again = RunCrawl(Options(), nullptr);
  EXPECT_EQ(again.not_modified, testing::kSampleSitePages);
  EXPECT_EQ(IndexFiles(data()), files);

  // A page that is gone answers 404 to its conditional request and leaves the index.
  fs::remove(dir_.path() / "site/en/bakery.html");
  CrawlStats removed = RunCrawl(Options(), nullptr);
  EXPECT_EQ(removed.not_modified, testing::kSampleSitePages - 1);
  EXPECT_TRUE(testing::SearchUrls(data(), "zeppelin").empty());
  EXPECT_EQ(testing::IndexMismatch(data()), "");
}

// The links kept from a page's last full answer go through this run's link filters again.
TEST_F(ConditionalRecrawlTest, KeptLinksPassThisRunsFilters) {
  RunCrawl(Options(), nullptr);
  CrawlOptions options = Options();
  options.exclude_link = "/tw/";
  TakeSeen();
  CrawlStats again = RunCrawl(options, nullptr);
  EXPECT_GT(again.not_modified, 0);
  EXPECT_LT(again.not_modified, testing::kSampleSitePages);
  for (const std::string& path : TakeSeen().asked) EXPECT_NE(path.rfind("/tw/", 0), 0u) << path;
}

// A site of `pages` pages, all linked from its index page.
void WriteNumberedSite(const fs::path& root, int pages) {
  fs::create_directories(root);
  std::ofstream index(root / "index.html");
  index << "<html><head><title>Numbers</title></head><body>";
  for (int i = 1; i < pages; ++i) index << "<a href=\"p" << i << ".html\">page " << i << "</a> ";
  index << "</body></html>";
  for (int i = 1; i < pages; ++i) {
    std::ostringstream name;
    name << "p" << i << ".html";
    std::ofstream(root / name.str())
        << "<html><head><title>Page " << i << "</title></head><body><p>Number " << i
        << " of the numbered site.</p></body></html>";
  }
}

// The word index engine reads 100 blocks per word: a folder whose layout would put a page in
// block 101 refuses that page, keeps everything else consistent and says how to get out.
TEST(BlockLayoutTest, FolderRefusesPagesPastTheSearchableBlocks) {
  TempDir dir("layout");
  WriteNumberedSite(dir.path() / "site", 120);
  auto site = ServeStaticSite(dir.path() / "site");
  CrawlOptions options =
      testing::TestOptions(site->base_url() + "/index.html", dir.path() / "small");
  options.block_size = 1;
  for (int run = 0; run < 2; ++run) {
    try {
      RunCrawl(options, nullptr);
      ADD_FAILURE() << "a page past block 100 was accepted";
    } catch (const Error& e) {
      EXPECT_EQ(e.number(), static_cast<int32_t>(ErrorNumber::kOverflow));
      std::string message = e.what();
      EXPECT_NE(message.find("20 new page(s) were not indexed"), std::string::npos) << message;
      EXPECT_NE(message.find("--block-size 2"), std::string::npos) << message;
    }
    HostStore store(DatabasePath(options.data_dir).string());
    EXPECT_EQ(testing::IndexedPageCount(store.path()), 100);
    EXPECT_EQ(testing::HighestBlock(store.path()), kSearchableBlocks);
    EXPECT_EQ(testing::IndexMismatch(options.data_dir), "");
  }
  EXPECT_FALSE(testing::SearchUrls(options.data_dir, "numbered").empty());

  options.data_dir = dir.path() / "larger";
  options.block_size = 2;
  CrawlStats stats = RunCrawl(options, nullptr);
  EXPECT_EQ(stats.indexed, 120);
  EXPECT_EQ(stats.errors, 0);

  EXPECT_EQ(BlockSizeFor(10), kDefaultBlockSize);
  EXPECT_EQ(BlockSizeFor(1000000), kDefaultBlockSize);
  EXPECT_EQ(BlockSizeFor(1000001), 10001);
}

}  // namespace
}  // namespace trovano::host

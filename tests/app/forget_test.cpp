// `trovano forget`: two sites crawled into one folder (their pages sharing an index block and
// words), one of them forgotten. The other answers as in a folder that only ever crawled it, the
// forgotten one's words find nothing, and a crawl of it again answers as a fresh crawl; an
// unknown site or a locked folder changes nothing; a forget stopped at any step leaves the site
// whole or gone, and what the next forget or flush makes of it is the finished forget.
// The suite crawls six small local sites (each crawl loads the dictionary, most of its time)
// and stops one forget at each of its publishing steps: the whole of what the command promises.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "app/crawl/site_list.h"
#include "app/query/answer_json.h"
#include "app/query/search_service.h"
#include "app/store/data_folder.h"
#include "app/store/forget_site.h"
#include "app/store/host_store.h"
#include "host_test_support.h"
#include "indexstore/index_web_manage.h"
#include "shared/error.h"
#include "shared/text.h"

namespace trovano::host {
namespace {

namespace fs = std::filesystem;
using testing::SearchUrls;
using testing::TempDir;

// Pages a site has, its home page included: with the tests' 16 pages a block, the first site
// crawled fills block 1 and part of block 2, the second the rest of block 2 and block 3.
constexpr int kPages = 18;

struct Site {
  std::string own_word;  // in this site's pages only
  std::string own_chinese;
  std::unique_ptr<BackgroundServer> server;
  std::string start_url() const { return server->base_url() + "/index.html"; }
  std::string domain() const { return server->base_url().substr(std::string("http://").size()); }
};

// Each page holds its site's own words and the words every site has, some more often than
// others, so that answers have scores to order.
void WriteSite(const fs::path& root, const Site& site) {
  fs::create_directories(root);
  std::string index = "<html><head><title>" + site.own_word + " home</title></head><body>harbour";
  for (int i = 1; i < kPages; ++i) {
    const std::string number = std::to_string(i);
    index += " <a href=\"p" + number + ".html\">" + site.own_word + " " + number + "</a>";
    std::string body = site.own_word + " page " + number + ".";
    for (int repeat = 0; repeat <= i % 4; ++repeat) body += " harbour";
    if (i % 3 == 0) body += " lighthouse keeper";
    body += " 大熊猫生活在四川。" + site.own_chinese + (i % 2 == 0 ? "很长。" : "。");
    std::ofstream(root / ("p" + number + ".html"))
        << "<html><head><title>" << site.own_word << " " << number << "</title></head><body><p>"
        << body << "</p></body></html>";
  }
  std::ofstream(root / "index.html") << index << "</body></html>";
}

const char* const kQueries[] = {
    "harbour", "大熊猫",     "harbour lighthouse", "page 7",      "zebracorn",
    "长城",    "quokkafish", "西湖龙井",           "keeper 四川", "harbour -lighthouse"};
const char* const kTyped[] = {"harb", "zebr", "quok", "light"};

// The answer as JSON without its times, and without page identifiers when the folders being
// compared numbered the same pages differently.
std::string Comparable(const SearchAnswer& answer, bool with_page_ids) {
  nlohmann::json json = nlohmann::json::parse(testing::AnswerText(answer));
  if (!with_page_ids) {
    for (nlohmann::json& hit : json["results"]) hit.erase("page_id");
  }
  return json.dump();
}

std::vector<std::string> Answers(SearchService& service, bool with_page_ids) {
  std::vector<std::string> answers;
  for (const char* query : kQueries) {
    for (int mode : {0, 1}) {
      answers.push_back(Comparable(service.Search({query, mode, 1, 100}), with_page_ids));
    }
  }
  for (const char* typed : kTyped) {
    SearchRequest request(typed, 0, 1, 100);
    request.typing = true;
    answers.push_back(Comparable(service.Search(request), with_page_ids));
  }
  return answers;
}

std::vector<std::string> Answers(const fs::path& data, bool with_page_ids) {
  SearchService service(data, TROVANO_TEST_SYSTEM_PATH);
  return Answers(service, with_page_ids);
}

// What `trovano sites` says of the folder's sites, but when they were crawled.
std::vector<std::string> SiteLines(const fs::path& data) {
  std::vector<std::string> lines;
  for (const SiteSummary& site : ReadSites(data)) {
    lines.push_back(site.domain + " " + site.start_url + " pages " + std::to_string(site.pages) +
                    " errors " + std::to_string(site.errors) + (site.crawl_open ? " open" : ""));
  }
  return lines;
}

int64_t WebIdOf(const fs::path& data, const Site& site) {
  for (const SiteSummary& summary : ReadSites(data)) {
    if (summary.domain == site.domain()) return summary.web_id;
  }
  return 0;
}

std::vector<std::string> Words(const fs::path& data) {
  Database db(DatabasePath(data).string(), true);
  Statement select(db, "SELECT word FROM words ORDER BY word");
  std::vector<std::string> words;
  while (select.Step()) words.push_back(select.Text(0));
  return words;
}

int32_t HashRecords(const fs::path& data, int64_t web_id) {
  IndexWebManage files;
  files.Config(U16(IndexPath(data).string()));
  return files.HashRecordTotal(static_cast<int32_t>(web_id));
}

void Crawl(const fs::path& data, const Site& site) {
  RunCrawl(testing::TestOptions(site.start_url(), data), nullptr);
}

int ErrorNumberOf(const std::function<void()>& run) {
  try {
    run();
  } catch (const Error& e) {
    return e.number();
  }
  return 0;
}

// The folders the tests start from, crawled once: both sites either way round, and each alone.
class ForgetTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    crawled_ = new TempDir("forget-sites");
    alpha_ = new Site{"zebracorn", "西湖龙井", nullptr};
    beta_ = new Site{"quokkafish", "长城", nullptr};
    WriteSite(crawled_->path() / "alpha", *alpha_);
    WriteSite(crawled_->path() / "beta", *beta_);
    alpha_->server = ServeStaticSite(crawled_->path() / "alpha");
    beta_->server = ServeStaticSite(crawled_->path() / "beta");
    for (const auto& [name, order] :
         {std::pair{"alpha-beta", std::vector{alpha_, beta_}},
          std::pair{"beta-alpha", std::vector{beta_, alpha_}},
          std::pair{"alpha", std::vector{alpha_}}, std::pair{"beta", std::vector{beta_}}}) {
      for (const Site* site : order) Crawl(Crawled(name), *site);
    }
  }
  static void TearDownTestSuite() {
    delete alpha_;
    delete beta_;
    delete crawled_;
  }
  static fs::path Crawled(const std::string& name) { return crawled_->path() / ("data-" + name); }
  // A copy of a crawled folder to change.
  fs::path CopyOf(const std::string& name, const std::string& copy) {
    const fs::path to = dir_.path() / copy;
    fs::remove_all(to);
    fs::copy(Crawled(name), to, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    return to;
  }

  static TempDir* crawled_;
  static Site* alpha_;
  static Site* beta_;
  TempDir dir_{"forget"};
};

TempDir* ForgetTest::crawled_ = nullptr;
Site* ForgetTest::alpha_ = nullptr;
Site* ForgetTest::beta_ = nullptr;

// Both ways round: forgetting the site crawled last leaves the pages numbered as a folder that
// crawled the other alone; forgetting the first leaves the other's pages under their numbers,
// so its answers are compared without them.
TEST_F(ForgetTest, TheOtherSiteAnswersAsIfAloneAndACrawlAgainAsAFreshOne) {
  for (bool forget_first : {false, true}) {
    SCOPED_TRACE(forget_first ? "the first site crawled forgotten" : "the last one forgotten");
    const Site& forgotten = forget_first ? *alpha_ : *beta_;
    const Site& kept = forget_first ? *beta_ : *alpha_;
    const fs::path both = CopyOf("alpha-beta", "both");
    const fs::path alone = Crawled(forget_first ? "beta" : "alpha");
    const fs::path fresh = Crawled(forget_first ? "beta-alpha" : "alpha-beta");
    const int64_t forgotten_id = WebIdOf(both, forgotten), kept_id = WebIdOf(both, kept);
    const int32_t kept_records = HashRecords(both, kept_id);
    ASSERT_EQ(kept_records, kPages);
    SearchService running(both, TROVANO_TEST_SYSTEM_PATH);  // a server open during the forget
    ASSERT_FALSE(SearchUrls(both, forgotten.own_word).empty());

    // By its host one way, by its start address the other.
    const ForgottenSite gone =
        ForgetSite(both, forget_first ? forgotten.domain() : forgotten.start_url());
    EXPECT_EQ(gone.domain, forgotten.domain());
    EXPECT_EQ(gone.start_url, forgotten.start_url());
    EXPECT_EQ(gone.pages, kPages);
    EXPECT_EQ(gone.index_files, 8);  // both families of its two blocks
    EXPECT_EQ(testing::IndexMismatch(both), "");
    EXPECT_EQ(SiteLines(both), SiteLines(alone));
    const std::vector<std::string> alone_answers = Answers(alone, !forget_first);
    EXPECT_EQ(Answers(both, !forget_first), alone_answers);
    EXPECT_EQ(Answers(running, !forget_first), alone_answers);
    EXPECT_EQ(Words(both), Words(alone));
    EXPECT_TRUE(SearchUrls(both, forgotten.own_word).empty());
    EXPECT_TRUE(SearchUrls(both, forgotten.own_chinese).empty());
    EXPECT_EQ(HashRecords(both, forgotten_id), 0);
    EXPECT_FALSE(fs::exists(IndexPath(both) / ("hash_" + std::to_string(forgotten_id) + ".htd")));
    EXPECT_EQ(HashRecords(both, kept_id), kept_records);
    // Block 2 holds pages of both sites and keeps its page cache; the other block of the
    // forgotten site's pages holds no page now, and its cache files are gone.
    EXPECT_TRUE(fs::exists(IndexPath(both) / "cache_2.cps"));
    const std::string own_block = forget_first ? "cache_1" : "cache_3";
    EXPECT_FALSE(fs::exists(IndexPath(both) / (own_block + ".cps")));
    EXPECT_FALSE(fs::exists(IndexPath(both) / (own_block + ".cpd")));

    Crawl(both, forgotten);
    EXPECT_EQ(testing::IndexMismatch(both), "");
    EXPECT_EQ(SiteLines(both), SiteLines(fresh));
    EXPECT_EQ(Answers(both, !forget_first), Answers(fresh, !forget_first));
    EXPECT_EQ(HashRecords(both, WebIdOf(both, forgotten)), kPages);
  }
}

TEST_F(ForgetTest, AnUnknownSiteOrALockedFolderChangesNothing) {
  const fs::path data = CopyOf("alpha-beta", "data");
  const std::vector<std::string> answers = Answers(data, true);
  const std::vector<std::string> sites = SiteLines(data);

  try {
    ForgetSite(data, "http://nowhere.example/");
    ADD_FAILURE() << "an unknown site was forgotten";
  } catch (const Error& e) {
    EXPECT_EQ(e.number(), 5);
    const std::string message = e.what();
    EXPECT_NE(message.find("no site http://nowhere.example/ in " + data.string()),
              std::string::npos)
        << message;
    EXPECT_NE(message.find(alpha_->start_url()), std::string::npos) << message;
    EXPECT_NE(message.find(beta_->start_url()), std::string::npos) << message;
  }
  std::string output;
  EXPECT_EQ(
      testing::RunTrovano({"forget", "nowhere.example", "--data", data.string()}, &output, true),
      3);
  EXPECT_NE(output.find("error 5: no site nowhere.example in "), std::string::npos) << output;
  {
    DataFolderLock crawl_running(data);
    EXPECT_EQ(ErrorNumberOf([&] { ForgetSite(data, alpha_->domain()); }), 75);
    output.clear();
    EXPECT_EQ(
        testing::RunTrovano({"forget", alpha_->domain(), "--data", data.string()}, &output, true),
        3);
    EXPECT_NE(output.find("error 75: another crawl is writing to"), std::string::npos) << output;
  }
  const fs::path no_folder = dir_.path() / "nothing";
  EXPECT_EQ(ErrorNumberOf([&] { ForgetSite(no_folder, alpha_->domain()); }), 53);
  EXPECT_FALSE(fs::exists(no_folder));
  EXPECT_EQ(SiteLines(data), sites);
  EXPECT_EQ(Answers(data, true), answers);
  EXPECT_EQ(testing::IndexMismatch(data), "");

  // What the command prints, as JSON and as text.
  output.clear();
  ASSERT_EQ(testing::RunTrovano({"forget", alpha_->start_url(), "--data", data.string(), "--json"},
                                &output),
            0);
  EXPECT_EQ(nlohmann::json::parse(output), nlohmann::json({{"site", alpha_->domain()},
                                                           {"start_url", alpha_->start_url()},
                                                           {"pages", kPages},
                                                           {"index_files_rewritten", 8}}));
  output.clear();
  ASSERT_EQ(testing::RunTrovano({"forget", beta_->start_url(), "--data", data.string()}, &output),
            0);
  EXPECT_EQ(output, "forgot " + beta_->start_url() + ": " + std::to_string(kPages) +
                        " pages, 8 index files rewritten\n");
  output.clear();
  ASSERT_EQ(testing::RunTrovano({"sites", "--data", data.string()}, &output), 0);
  EXPECT_EQ(output, "no site\n");
}

// Stops the forget (an error, as a full disk gives) at one of the publishing steps.
class StoppingPublish : public PublishOperations {
 public:
  explicit StoppingPublish(int64_t stop_at) : stop_at_(stop_at) {}
  int64_t steps() const { return steps_; }
  void SyncFile(const fs::path& file) override {
    Step();
    PublishOperations::SyncFile(file);
  }
  void Rename(const fs::path& from, const fs::path& to) override {
    Step();
    PublishOperations::Rename(from, to);
  }
  void HardLink(const fs::path& existing, const fs::path& link) override {
    Step();
    PublishOperations::HardLink(existing, link);
  }
  void SymbolicLink(const fs::path& target, const fs::path& link) override {
    Step();
    PublishOperations::SymbolicLink(target, link);
  }
  void SyncDirectory(const fs::path& directory) override {
    Step();
    PublishOperations::SyncDirectory(directory);
  }

 private:
  void Step() {
    if (++steps_ == stop_at_) throw std::runtime_error("stopped");
  }
  int64_t stop_at_;
  int64_t steps_ = 0;
};

TEST_F(ForgetTest, StoppedAtAnyStepTheSiteIsWholeOrGoneAndTheNextRunFinishes) {
  const std::vector<std::string> before = Answers(Crawled("alpha-beta"), true);
  const fs::path finished = CopyOf("alpha-beta", "finished");
  StoppingPublish counting(-1);
  ForgetSite(finished, beta_->domain(), counting);
  const std::vector<std::string> after = Answers(finished, true);
  const std::vector<std::string> sites_after = SiteLines(finished);
  ASSERT_GT(counting.steps(), 3);

  int64_t whole = 0;
  for (int64_t at = 1; at <= counting.steps(); ++at) {
    SCOPED_TRACE("stopped at step " + std::to_string(at));
    const fs::path data = CopyOf("alpha-beta", "stopped");
    StoppingPublish stopping(at);
    EXPECT_THROW(ForgetSite(data, beta_->domain(), stopping), std::runtime_error);
    EXPECT_EQ(testing::IndexMismatch(data, true), "");
    if (SiteLines(data).size() == 2) {
      // Whole, its hash records dropped and its pages marked so: the next forget finishes.
      ++whole;
      EXPECT_EQ(Answers(data, true), before);
      ForgetSite(data, beta_->domain());
    } else {
      // Gone for searchers already: none of its pages is an answer, though the blocks that
      // still hold them count them in what ranking reads until the next flush (the first thing
      // a crawl does) writes them.
      for (const char* query : kQueries) {
        for (const std::string& url : SearchUrls(data, query, 1)) {
          EXPECT_EQ(url.rfind(beta_->server->base_url(), 0), std::string::npos) << query;
        }
      }
      HostStore store(DatabasePath(data).string());
      FlushDirtyBlocks(store, IndexPath(data));
    }
    EXPECT_EQ(testing::IndexMismatch(data), "");
    EXPECT_EQ(SiteLines(data), sites_after);
    EXPECT_EQ(Answers(data, true), after);
  }
  EXPECT_EQ(whole, 2);  // stopped while the hash records were made durable
}

}  // namespace
}  // namespace trovano::host

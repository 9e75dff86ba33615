// Serving snapshots: a folder's name (a `current` link) pointed at a new snapshot moves new
// requests to it while a request holding the old one finishes there; a snapshot that cannot be
// opened leaves the old one serving, and is tried once; requests in a stream through the server
// never fail across switches. Several sites in one server, chosen by Host or site=, each with
// its own answers and CORS; an unknown Host is a 404 or the default site; settings files that
// are not as described are refused.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "app/serve/served_sites.h"
#include "app/store/data_folder_snapshot.h"
#include "host_test_support.h"
#include "shared/error.h"

namespace trovano::host {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// `trovano serve ARGUMENTS --port 0` as its own process, its standard error in a file.
class ServeProcess {
 public:
  ServeProcess(const std::vector<std::string>& arguments, const fs::path& errors) {
    // Everything the child needs is made before the fork: it only redirects and runs.
    std::vector<std::string> command = {TROVANO_PROGRAM,          "serve",  "--system",
                                        TROVANO_TEST_SYSTEM_PATH, "--port", "0"};
    command.insert(command.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& part : command) argv.push_back(part.data());
    argv.push_back(nullptr);
    const int log = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    int out[2];
    EXPECT_EQ(pipe2(out, O_CLOEXEC), 0);
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], STDOUT_FILENO);
      dup2(log, STDERR_FILENO);
      execv(TROVANO_PROGRAM, argv.data());
      _exit(127);
    }
    close(log);
    close(out[1]);
    FILE* lines = fdopen(out[0], "r");
    char line[512] = {};
    if (fgets(line, sizeof line, lines) != nullptr) {
      const std::string text = line;  // "search page: http://127.0.0.1:PORT/   (JSON: ...)"
      const size_t start = text.find("http://");
      if (start != std::string::npos) base_ = text.substr(start, text.find('/', start + 7) - start);
    }
    fclose(lines);
  }
  ~ServeProcess() {
    if (pid_ > 0 && !stopped_) Stop();
  }
  const std::string& base() const { return base_; }
  void Signal(int number) { kill(pid_, number); }
  // SIGTERM; the exit status.
  int Stop() {
    stopped_ = true;
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_ = -1;
  bool stopped_ = false;
  std::string base_;
};

std::string FileText(const fs::path& file) {
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The total of "zeppelin" that the server answers, asking with `host` when given.
int64_t ZeppelinTotal(const std::string& base, const std::string& host = "") {
  httplib::Client client(base);
  client.set_read_timeout(60, 0);
  httplib::Headers headers;
  if (!host.empty()) headers.emplace("Host", host);
  auto answer = client.Get("/api/search?q=zeppelin", headers);
  if (!answer || answer->status != 200) return -1;
  return nlohmann::json::parse(answer->body).value("total", int64_t{-1});
}

// Asks until the answer is `total` or ten seconds have passed; true when it came.
bool AnswersInTime(const std::string& base, int64_t total) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    if (ZeppelinTotal(base) == total) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

class ServedSitesTest : public ::testing::Test {
 protected:
  // Two snapshots of one small site: "old" before its bakery page spoke of a zeppelin, "new"
  // after.
  static void SetUpTestSuite() {
    dir_ = new TempDir("served-sites");
    const fs::path site = dir_->path() / "site";
    fs::create_directories(site);
    Write(site / "index.html",
          "<title>Harbour news</title><body><a href=\"bakery.html\">bakery</a>"
          " the lighthouse keeper walks to the harbour");
    Write(site / "bakery.html", "<title>Bakery</title><body>the sourdough starter of the bakery");
    auto server = ServeStaticSite(site);
    const CrawlOptions options =
        testing::TestOptions(server->base_url() + "/index.html", dir_->path() / "data");
    RunCrawl(options, nullptr);
    SnapshotDataFolder(dir_->path() / "data", old_snapshot());
    Write(site / "bakery.html", "<title>Bakery</title><body>the zeppelin over the bakery");
    RunCrawl(options, nullptr);
    SnapshotDataFolder(dir_->path() / "data", new_snapshot());
  }
  static void TearDownTestSuite() { delete dir_; }
  static void Write(const fs::path& file, const std::string& html) {
    std::ofstream(file, std::ios::binary)
        << "<html><head><meta charset=\"utf-8\">" << html << "</body></html>";
  }
  static fs::path old_snapshot() { return dir_->path() / "snapshot-old"; }
  static fs::path new_snapshot() { return dir_->path() / "snapshot-new"; }
  static int64_t Total(SearchService& service, const std::string& query) {
    return service.Search({query}).total;
  }
  // Points the link `current` at `target`, replacing it in one step as an operator does.
  void PointCurrentAt(const fs::path& target) {
    fs::create_directory_symlink(target, work_.path() / "current.new");
    fs::rename(work_.path() / "current.new", current());
  }
  fs::path current() { return work_.path() / "current"; }
  std::shared_ptr<const SharedDictionaries> Dictionaries() {
    return std::make_shared<const SharedDictionaries>(TROVANO_TEST_SYSTEM_PATH);
  }

  static TempDir* dir_;
  TempDir work_{"served-sites-work"};
};

TempDir* ServedSitesTest::dir_ = nullptr;

TEST_F(ServedSitesTest, ALinkPointedElsewhereMovesNewRequestsAndTheOldFinishes) {
  PointCurrentAt(old_snapshot());
  ServedFolder folder(current(), Dictionaries(), 16);
  EXPECT_EQ(folder.OpenPath(), fs::canonical(old_snapshot()));
  EXPECT_FALSE(folder.ReloadIfMoved());  // nothing moved
  std::shared_ptr<SearchService> in_flight = folder.Current();
  EXPECT_EQ(Total(*in_flight, "zeppelin"), 0);

  PointCurrentAt(new_snapshot());
  std::optional<ServedFolder::Outcome> moved = folder.ReloadIfMoved();
  ASSERT_TRUE(moved);
  EXPECT_TRUE(moved->switched) << moved->message;
  EXPECT_EQ(Total(*folder.Current(), "zeppelin"), 1);
  // The request in flight still answers from the folder it started on, which then closes.
  EXPECT_EQ(Total(*in_flight, "zeppelin"), 0);
  EXPECT_EQ(Total(*in_flight, "sourdough"), 1);
  std::weak_ptr<SearchService> old = in_flight;
  in_flight.reset();
  EXPECT_TRUE(old.expired());
}

// A folder without an index, and one whose tables are not a database: the old one keeps
// serving, the reason is given, and the same broken folder is not tried again every second;
// SIGHUP's reload tries again.
TEST_F(ServedSitesTest, ASnapshotThatFailsToOpenLeavesTheOldOneServing) {
  const fs::path empty = work_.path() / "empty";
  const fs::path garbled = work_.path() / "garbled";
  fs::create_directories(empty);
  fs::create_directories(garbled / "index");
  std::ofstream(garbled / "trovano.db") << "not a database";
  PointCurrentAt(old_snapshot());
  ServedFolder folder(current(), Dictionaries(), 16);
  for (const fs::path& broken : {empty, garbled}) {
    PointCurrentAt(broken);
    std::optional<ServedFolder::Outcome> moved = folder.ReloadIfMoved();
    ASSERT_TRUE(moved) << broken;
    EXPECT_FALSE(moved->switched);
    EXPECT_NE(moved->message.find("still serving " + fs::canonical(old_snapshot()).string()),
              std::string::npos)
        << moved->message;
    EXPECT_FALSE(folder.ReloadIfMoved()) << broken;
    EXPECT_FALSE(folder.Reload().switched);
    EXPECT_EQ(Total(*folder.Current(), "sourdough"), 1);
  }
  PointCurrentAt(new_snapshot());
  ASSERT_TRUE(folder.ReloadIfMoved());
  EXPECT_EQ(Total(*folder.Current(), "zeppelin"), 1);
}

// Clients ask without a pause while the link flips between the snapshots and the server
// follows it: every request is answered 200 with a whole answer, from one snapshot or the
// other, and both are seen.
TEST_F(ServedSitesTest, RequestsNeverFailAcrossSwitches) {
  PointCurrentAt(old_snapshot());
  ServeSettings settings;
  settings.sites.push_back({"site", {}, current(), {}, 0});
  ServedSites sites(settings, TROVANO_TEST_SYSTEM_PATH);
  HttpServer server({}, SitesHandler(sites));
  std::atomic<bool> asking{true};
  std::atomic<int> failed{0};
  std::atomic<int> answered[2] = {0, 0};
  std::vector<std::thread> clients;
  for (int c = 0; c < 3; ++c) {
    clients.emplace_back([&] {
      httplib::Client client("127.0.0.1", server.port());
      while (asking) {
        auto answer = client.Get("/api/search?q=zeppelin");
        if (!answer || answer->status != 200) {
          ++failed;
          continue;
        }
        const int64_t total = nlohmann::json::parse(answer->body).value("total", int64_t{-1});
        if (total == 0 || total == 1) {
          ++answered[total];
        } else {
          ++failed;
        }
      }
    });
  }
  auto quiet = [](const std::string&) {};
  for (int i = 0; i < 6; ++i) {
    PointCurrentAt(i % 2 == 0 ? new_snapshot() : old_snapshot());
    sites.ReloadMoved(quiet);
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
  }
  asking = false;
  for (std::thread& client : clients) client.join();
  EXPECT_EQ(failed, 0);
  EXPECT_GT(answered[0], 0);
  EXPECT_GT(answered[1], 0);
}

// The program itself: SIGHUP moves it to the folder its link names now, the link alone is
// followed too, a broken folder leaves the old one serving with the reason on standard error,
// and SIGTERM still ends it with status 0.
TEST_F(ServedSitesTest, TheServerMovesOnSigHupAndWhenItsLinkMoves) {
  PointCurrentAt(old_snapshot());
  const fs::path errors = work_.path() / "errors";
  ServeProcess serve({"--data", current().string()}, errors);
  ASSERT_FALSE(serve.base().empty()) << FileText(errors);
  EXPECT_EQ(ZeppelinTotal(serve.base()), 0);
  PointCurrentAt(new_snapshot());
  serve.Signal(SIGHUP);
  EXPECT_TRUE(AnswersInTime(serve.base(), 1)) << FileText(errors);
  PointCurrentAt(old_snapshot());  // no signal: the link watch follows it
  EXPECT_TRUE(AnswersInTime(serve.base(), 0)) << FileText(errors);

  fs::create_directories(work_.path() / "empty");
  PointCurrentAt(work_.path() / "empty");
  serve.Signal(SIGHUP);
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  EXPECT_EQ(ZeppelinTotal(serve.base()), 0);
  EXPECT_EQ(serve.Stop(), 0);
  const std::string said = FileText(errors);
  EXPECT_NE(said.find("serving " + fs::canonical(new_snapshot()).string() + " in place of " +
                      fs::canonical(old_snapshot()).string()),
            std::string::npos)
      << said;
  EXPECT_NE(said.find("still serving " + fs::canonical(old_snapshot()).string()), std::string::npos)
      << said;
}

class ManySitesTest : public ServedSitesTest {
 protected:
  // Site "old" answers for old.example and allows https://old.example; "new" likewise.
  ServeSettings Settings(const std::string& default_site) {
    ServeSettings settings;
    settings.sites.push_back({"old", {"old.example"}, old_snapshot(), {"https://old.example"}, 16});
    settings.sites.push_back(
        {"new", {"new.example", "www.new.example"}, new_snapshot(), {"https://new.example"}, 16});
    settings.default_site = default_site;
    return settings;
  }
};

TEST_F(ManySitesTest, HostOrSiteChoosesTheSiteWithItsOwnAnswersAndCors) {
  ServedSites sites(Settings(""), TROVANO_TEST_SYSTEM_PATH);
  HttpServer server({}, SitesHandler(sites));
  httplib::Client client("127.0.0.1", server.port());
  struct Case {
    std::string host, target, origin;
    int status;
    int64_t total;        // of "zeppelin", when answered
    std::string allowed;  // Access-Control-Allow-Origin ("" none)
  } cases[] = {
      {"old.example", "/api/search?q=zeppelin", "https://old.example", 200, 0,
       "https://old.example"},
      {"new.example:8080", "/api/search?q=zeppelin", "https://new.example", 200, 1,
       "https://new.example"},
      {"WWW.New.Example.", "/api/search?q=zeppelin", "", 200, 1, ""},
      // Each site allows its own origin only.
      {"old.example", "/api/search?q=zeppelin", "https://new.example", 200, 0, ""},
      {"new.example", "/api/search?q=zeppelin", "https://old.example", 200, 1, ""},
      // site= names the site whatever the Host says.
      {"old.example", "/api/search?q=zeppelin&site=new", "", 200, 1, ""},
      {"elsewhere.example", "/api/search?q=zeppelin&site=old", "", 200, 0, ""},
      // Neither names a site, and there is no default.
      {"elsewhere.example", "/api/search?q=zeppelin", "", 404, 0, ""},
      {"old.example", "/api/search?q=zeppelin&site=../data", "", 404, 0, ""},
      {"", "/api/search?q=zeppelin", "", 404, 0, ""},
  };
  for (const Case& c : cases) {
    httplib::Headers headers;
    if (!c.host.empty()) headers.emplace("Host", c.host);
    if (!c.origin.empty()) headers.emplace("Origin", c.origin);
    auto answer = client.Get(c.target.c_str(), headers);
    ASSERT_TRUE(answer) << c.host << c.target;
    EXPECT_EQ(answer->status, c.status) << c.host << c.target;
    if (c.status == 200) {
      EXPECT_EQ(nlohmann::json::parse(answer->body).value("total", int64_t{-1}), c.total)
          << c.host << c.target;
    }
    EXPECT_EQ(answer->get_header_value("Access-Control-Allow-Origin"), c.allowed)
        << c.host << c.target << " " << c.origin;
  }
}

TEST_F(ManySitesTest, AnUnknownHostGoesToTheDefaultSiteWhenThereIsOne) {
  ServedSites sites(Settings("new"), TROVANO_TEST_SYSTEM_PATH);
  HttpRequest request;
  request.headers.emplace_back("Host", "elsewhere.example");
  ASSERT_NE(sites.Pick(request), nullptr);
  EXPECT_EQ(sites.Pick(request)->settings.name, "new");
}

TEST_F(ManySitesTest, TheServerReadsItsSitesFromASettingsFile) {
  const fs::path file = work_.path() / "sites.json";
  std::ofstream(file) << R"({"sites": [
      {"name": "old", "hosts": ["old.example"], "data": ")"
                      << old_snapshot().string() << R"("},
      {"name": "new", "hosts": ["new.example"], "data": ")"
                      << new_snapshot().string() << R"("}]})";
  const fs::path errors = work_.path() / "errors";
  ServeProcess serve({"--sites", file.string()}, errors);
  ASSERT_FALSE(serve.base().empty()) << FileText(errors);
  EXPECT_EQ(ZeppelinTotal(serve.base(), "old.example"), 0);
  EXPECT_EQ(ZeppelinTotal(serve.base(), "new.example"), 1);
  EXPECT_EQ(ZeppelinTotal(serve.base(), "elsewhere.example"), -1);  // 404
  EXPECT_EQ(serve.Stop(), 0);
}

TEST_F(ManySitesTest, SettingsFilesNotAsDescribedAreRefused) {
  const fs::path file = work_.path() / "sites.json";
  auto write = [&](const std::string& text) { std::ofstream(file) << text; };
  write(R"({"default_site": "a", "sites": [
      {"name": "a", "hosts": ["A.example"], "data": "a-data", "allow_origins": ["https://a.example"],
       "answer_cache": 0},
      {"name": "b", "data": "/srv/b"}]})");
  ServeSettings read = ReadServeSettings(file);
  ASSERT_EQ(read.sites.size(), 2u);
  EXPECT_EQ(read.sites[0].hosts, std::vector<std::string>{"a.example"});
  EXPECT_EQ(read.sites[0].data, work_.path() / "a-data");
  EXPECT_EQ(read.sites[0].answer_cache, 0u);
  EXPECT_EQ(read.sites[1].data, fs::path("/srv/b"));
  EXPECT_EQ(read.sites[1].answer_cache, kDefaultAnswerCacheEntries);
  EXPECT_EQ(read.default_site, "a");

  const char* refused[] = {
      "not json",
      "[]",
      R"({"sites": []})",
      R"({"sites": [{"name": "a"}]})",
      R"({"sites": [{"data": "x"}]})",
      R"({"sites": [{"name": "../a", "data": "x"}]})",
      R"({"sites": [{"name": "a", "data": "x", "hosts": "a.example"}]})",
      R"({"sites": [{"name": "a", "data": "x", "answer_cache": -1}]})",
      R"({"sites": [{"name": "a", "data": "x", "colour": "red"}]})",
      R"({"sites": [{"name": "a", "data": "x"}, {"name": "a", "data": "y"}]})",
      R"({"sites": [{"name": "a", "data": "x", "hosts": ["h"]},
                    {"name": "b", "data": "y", "hosts": ["H"]}]})",
      R"({"default_site": "c", "sites": [{"name": "a", "data": "x"}]})",
  };
  for (const char* text : refused) {
    write(text);
    try {
      ReadServeSettings(file);
      ADD_FAILURE() << text;
    } catch (const Error& e) {
      EXPECT_EQ(e.number(), static_cast<int32_t>(ErrorNumber::kInvalidArgument)) << text;
    }
  }
}

}  // namespace
}  // namespace trovano::host

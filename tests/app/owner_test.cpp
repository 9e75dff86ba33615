// What the site's owner gets from a running server: the request log (its lines, a failing
// handler, a reopen at SIGHUP), the search log and its bounds, the opened-result reports, the
// stats of a scripted visitor session on the sample site (the command's table and JSON, and the
// stats page behind its token).
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>

#include "app/analytics/search_log.h"
#include "app/analytics/search_stats.h"
#include "app/crawl/crawl_report.h"
#include "app/crawl/site_list.h"
#include "app/query/search_service.h"
#include "app/serve/access_log.h"
#include "app/serve/http_server.h"
#include "app/serve/owner_routes.h"
#include "app/serve/web_server.h"
#include "host_test_support.h"
#include "shared/error.h"

namespace trovano::host {
namespace {

namespace fs = std::filesystem;
using testing::RunTrovano;
using testing::TempDir;

// Checks what a server and a crawl leave for the site's owner, at three levels. Single functions
// are called directly with made-up requests, tokens, outcomes and times. The report and site tests
// crawl small folders served on local ports, then compare what is read from the data folder with
// what the command prints. The visitor tests share one crawl of the sample site: one sends
// requests to a server inside the test process and reads the stats from the search log, the other
// runs `trovano serve` as a child and reads its access log from a pipe and from files.
std::vector<std::string> Lines(const fs::path& file) {
  std::ifstream in(file);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(AccessLogTest, LinesHoldTheRequestReEncodedAndTheAnswersSize) {
  auto when = std::chrono::system_clock::from_time_t(0);
  std::string time = LogTime(when);
  // The length is compared, not the text, so the check does not depend on the time zone the log
  // writes.
  EXPECT_EQ(time.size(), std::string("01/Jan/1970:00:00:00 +0000").size()) << time;
  struct Case {
    HttpRequest request;
    HttpResponse response;
    std::string line;
  };
  // The last field of a line is the size of the body: "12345" gives 5. An empty body gives "-",
  // and so does a HEAD request, although its response object holds a body.
  const Case cases[] = {
      {{"GET", "/api/search", {{"q", "lighthouse"}, {"page", "2"}}, {}},
       {200, "", "12345", {}},
       "\"GET /api/search?q=lighthouse&page=2 HTTP/1.1\" 200 5"},
      // Quotes, blanks, line ends and UTF-8 of the decoded arguments never reach the line raw.
      {{"GET", "/a b\"", {{"q", "龙 \"井\"\r\nx"}}, {}},
       {404, "", "", {}},
       "\"GET /a%20b%22?q=%E9%BE%99%20%22%E4%BA%95%22%0D%0Ax HTTP/1.1\" 404 -"},
      {{"HEAD", "/", {}, {}}, {200, "", "body not sent", {}}, "\"HEAD / HTTP/1.1\" 200 -"},
  };
  for (const Case& c : cases) {
    // The three leading dashes stand in the host, identity and user fields of the common log
    // format.
    EXPECT_EQ(AccessLogLine(c.request, c.response, when), "- - - [" + time + "] " + c.line);
  }
}

TEST(AccessLogTest, AFailingHandlerIsLoggedAndAnswered500WithoutDetail) {
  TempDir dir("access-log");
  fs::path file = dir.path() / "access.log";
  AccessLog log(file.string());
  // The wrapper turns the exception into an ordinary response, so the caller gets a 500 and the
  // log a line, while the exception's text stays out of the body.
  HttpHandler handler = LoggedHandler(
      [](const HttpRequest&) -> HttpResponse { throw std::runtime_error("secret detail"); }, &log);
  HttpResponse answer = handler({"GET", "/x", {}, {}});
  EXPECT_EQ(answer.status, 500);
  EXPECT_EQ(answer.body.find("secret"), std::string::npos);
  // The log object is still open here, so the line has to be in the file by the time the handler
  // returns.
  std::vector<std::string> lines = Lines(file);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("\"GET /x HTTP/1.1\" 500 15"), std::string::npos) << lines[0];
}

TEST(OwnerRoutesTest, TokensAreReadFromEitherSchemeAndComparedWhole) {
  // The scheme's name is matched without regard to case. From a Basic header the password part is
  // the token, whatever the user name is, even an empty one.
  EXPECT_EQ(AuthorizationToken("Bearer s3cret"), "s3cret");
  EXPECT_EQ(AuthorizationToken("basic b3duZXI6czNjcmV0"), "s3cret");  // owner:s3cret
  EXPECT_EQ(AuthorizationToken("Basic OnMzY3JldA=="), "s3cret");      // :s3cret
  // A refusal is the empty string, the same for a missing header, a scheme without a value, text
  // that is not base64 and an unknown scheme.
  for (const char* refused : {"", "Bearer", "Basic", "Basic !!!!", "Basic czNjcmV0", "Digest x"}) {
    EXPECT_EQ(AuthorizationToken(refused), "") << refused;
  }
  EXPECT_TRUE(TokenMatches("s3cret", "s3cret"));
  // Near misses: nothing, one character short, a blank or a line end too many, and another case.
  for (const char* wrong : {"", "s3cre", "s3cret ", "S3cret", "s3cret\n"}) {
    EXPECT_FALSE(TokenMatches(wrong, "s3cret")) << wrong;
  }
  // An empty token matches nothing, not even itself. AuthorizationToken returns "" for a refused
  // header, so a server without a token must not take that as a match.
  EXPECT_FALSE(TokenMatches("", ""));
}

TEST(SearchLogTest, KeepsTheNewestRecordsWithinItsBounds) {
  TempDir dir("search-log");
  fs::path file = dir.path() / "analytics.db";
  int64_t now = std::time(nullptr);
  {
    // The inner block destroys the log before the file is read. With up to 100 records allowed to
    // wait and no Flush called, the test relies on the destructor writing those still pending.
    SearchLog log(file, {.keep_days = 10, .max_rows = 3, .max_pending = 100});
    // Eleven days old, one more than keep_days allows.
    log.Searched("too old", 1, 1, now - 11 * 86400);
    // Four searches against a limit of three rows: "one", the oldest of them, has to go.
    for (const char* query : {"one", "two", "three", "four"}) log.Searched(query, 1, 1);
    // An overlong query and address. The query ends in a two-byte character, so a cut by bytes
    // could split it; the opening must be recorded all the same.
    log.Opened(std::string(300, 'x') + "ä", "http://example.org/" + std::string(3000, 'y'), 1);
  }
  // The period of 3650 days is far wider than keep_days, so the old search would show up here if
  // the log had kept it.
  SearchStats stats = ReadSearchStats(file, 3650, now + 1);
  EXPECT_EQ(stats.searches, 3);
  std::vector<std::string> kept;
  for (const QueryStats& row : stats.top) kept.push_back(row.query);
  EXPECT_EQ(kept, (std::vector<std::string>{"four", "three", "two"}));
  EXPECT_EQ(stats.opened, 1);
  // A missing file is an error, not a period without searches.
  EXPECT_THROW(ReadSearchStats(dir.path() / "missing.db", 30, now), Error);
}

TEST(CrawlReportTest, ListsEachAddressNotIndexedByReasonWithThePagesLinkingToIt) {
  TempDir dir("broken-links");
  fs::path site = dir.path() / "site";
  fs::create_directories(site / "private");
  auto write = [&](const std::string& name, const std::string& body) {
    std::ofstream(site / name, std::ios::binary) << body;
  };
  write("robots.txt", "User-agent: *\nDisallow: /private/\n");
  write("index.html",
        "<html><head><title>Home</title></head><body>home page of the test site "
        "<a href=\"about.html\">about</a> <a href=\"missing.html\">gone</a> "
        "<a href=\"private/secret.html\">secret</a> <a href=\"big.html\">big</a></body></html>");
  write("about.html",
        "<html><head><title>About</title></head><body>about the test site "
        "<a href=\"missing.html\">gone again</a></body></html>");
  write("private/secret.html", "<html><body>secret</body></html>");
  // Over 8000 bytes against the max_bytes of 4000 set below; the other pages stay well under that
  // limit.
  write("big.html", "<html><body>" + std::string(8000, 'x') + "</body></html>");
  auto server = ServeStaticSite(site);
  std::string base = server->base_url();
  CrawlOptions options = testing::TestOptions(base + "/index.html", dir.path() / "data");
  options.max_bytes = 4000;
  RunCrawl(options, nullptr);

  CrawlReport report = ReadCrawlReport(dir.path() / "data");
  // Counted by address, not by link: missing.html is linked from two pages and counts once.
  EXPECT_EQ(report.reasons, (std::map<std::string, int64_t>{
                                {"not found", 1}, {"refused by robots.txt", 1}, {"too large", 1}}));
  ASSERT_EQ(report.failed.size(), 3u);
  // The failures come grouped by reason, in the same order as the map's keys. The linking pages
  // are sorted too: about.html stands before index.html, though the crawl began at index.html.
  EXPECT_EQ(report.failed[0].url, base + "/missing.html");
  EXPECT_EQ(report.failed[0].linked_from,
            (std::vector<std::string>{base + "/about.html", base + "/index.html"}));
  EXPECT_EQ(report.failed[1].url, base + "/private/secret.html");
  EXPECT_EQ(report.failed[1].linked_from, std::vector<std::string>{base + "/index.html"});
  EXPECT_EQ(report.failed[2].url, base + "/big.html");
  EXPECT_EQ(ReasonCounts(report), "not found 1, refused by robots.txt 1, too large 1");

  std::string output;
  ASSERT_EQ(RunTrovano({"report", "--json", "--data", (dir.path() / "data").string()}, &output), 0);
  // The command's JSON is compared with the report read in this process, so the two ways to the
  // same data cannot drift apart.
  EXPECT_EQ(nlohmann::json::parse(output), CrawlReportJson(report));
  output.clear();
  ASSERT_EQ(RunTrovano({"report", "--data", (dir.path() / "data").string()}, &output), 0);
  EXPECT_NE(output.find("not found: 1\n  " + base +
                        "/missing.html  (error: HTTP 404)\n    linked "
                        "from " +
                        base + "/about.html\n"),
            std::string::npos)
      << output;
}

TEST(SiteListTest, ListsEachSiteAndWarnsOfAKnownHostOnAnotherPort) {
  TempDir dir("sites");
  fs::path site = dir.path() / "site";
  fs::create_directories(site);
  std::ofstream(site / "index.html") << "<html><head><title>Home</title></head><body>home "
                                        "<a href=\"a.html\">a</a> <a href=\"gone.html\">x</a>";
  std::ofstream(site / "a.html") << "<html><head><title>A</title></head><body>page a";
  auto first = ServeStaticSite(site);
  auto second = ServeStaticSite(site);
  fs::path data = dir.path() / "data";
  // The first site is crawled in this process to make it known; the second goes through the
  // command, because the warning is looked for in its output.
  RunCrawl(testing::TestOptions(first->base_url() + "/index.html", data), nullptr);
  std::string output;
  ASSERT_EQ(RunTrovano({"index", second->base_url() + "/index.html", "--data", data.string(),
                        "--system", TROVANO_TEST_SYSTEM_PATH, "--delay", "0"},
                       &output, true),
            0)
      << output;
  // The warning does not stop the crawl: the command has exited 0, and both sites are listed
  // below.
  EXPECT_NE(output.find("warning: " + second->base_url() +
                        "/index.html is on the host of the "
                        "known site " +
                        first->base_url() + "/index.html"),
            std::string::npos)
      << output;
  EXPECT_NE(output.find("not indexed: not found 1 (trovano report lists them)"), std::string::npos)
      << output;

  std::vector<SiteSummary> sites = ReadSites(data);
  ASSERT_EQ(sites.size(), 2u);
  // Each site has index.html and a.html as pages and gone.html as its one error.
  for (const SiteSummary& summary : sites) {
    EXPECT_EQ(summary.pages, 2) << summary.domain;
    EXPECT_EQ(summary.errors, 1) << summary.domain;
    EXPECT_GT(summary.last_indexed, 0);
    EXPECT_FALSE(summary.crawl_open);
  }
  output.clear();
  ASSERT_EQ(RunTrovano({"sites", "--json", "--data", data.string()}, &output), 0);
  EXPECT_EQ(nlohmann::json::parse(output), SitesJson(sites));

  const std::pair<const char*, bool> starts[] = {
      {"http://example.org/", false},     {"https://example.org/x", true},
      {"http://example.org:8080/", true}, {"http://example.org:80/", false},
      {"http://www.example.org/", false}, {"http://[::1]:8080/", false},
  };
  // The fields after the first three keep their defaults; the warning has to manage with these.
  std::vector<SiteSummary> known = {{1, "example.org", "http://example.org/index.html"}};
  for (const auto& [start, warned] : starts) {
    EXPECT_EQ(!SimilarSiteWarning(known, start).empty(), warned) << start;
  }
}

TEST(CrawlReportTest, OutcomesMapToTheirReasons) {
  // An empty reason means the address is no failure, as for a followed redirect. The number after
  // HTTP matters: 404 and 410 are "not found", 503 is an "HTTP error", and the refused probe is
  // "not a page" although its text holds "HTTP 200". "error: redirect loop" must not be taken for
  // a plain "redirect:".
  const std::pair<const char*, const char*> cases[] = {
      {"indexed", ""},
      {"unchanged", ""},
      {"redirect: http://a/b", ""},
      {"error: HTTP 404", "not found"},
      {"error: gone (HTTP 410), removed", "not found"},
      {"error: HTTP 503", "HTTP error"},
      {"error: timed out after 30 s", "timed out"},
      {"error: HEAD request timed out (limit 30 s)", "timed out"},
      {"error: page larger than 100 bytes", "too large"},
      {"error: probe refused the address (HTTP 200, image/png)", "not a page"},
      {"error: redirect loop back to http://a/", "redirect loop"},
      {"error: Could not resolve host", "unreachable"},
      {"skipped: robots.txt disallows /x for bot", "refused by robots.txt"},
      {"skipped: content type application/zip", "not a page"},
      {"skipped: redirect to http://other/ (another site or a filtered address)",
       "redirected off the site"},
      {"skipped: page keyword", "filtered"},
  };
  for (const auto& [outcome, reason] : cases) EXPECT_EQ(FailureReason(outcome), reason) << outcome;
}

// The sample site crawled as the demo crawls it, served with a search log.
class VisitorSessionTest : public ::testing::Test {
 protected:
  // Runs once for all the tests of the class, as the crawl is the costly part. The site's server
  // ends with this function, so the tests work from the data folder alone. dir_ has to be set
  // first, because data() reads it.
  static void SetUpTestSuite() {
    dir_ = new TempDir("visitors");
    auto site = ServeStaticSite(TROVANO_SAMPLE_SITE);
    RunCrawl(testing::TestOptions(site->base_url() + "/index.html", data()), nullptr);
    service_ = new SearchService(data(), TROVANO_TEST_SYSTEM_PATH);
  }
  // The service goes before the folder, since it was opened on the data inside it.
  static void TearDownTestSuite() {
    delete service_;
    delete dir_;
  }
  static fs::path data() { return dir_->path() / "data"; }

  static TempDir* dir_;
  static SearchService* service_;
};

TempDir* VisitorSessionTest::dir_ = nullptr;
SearchService* VisitorSessionTest::service_ = nullptr;

// Makes a new client for each request. The result is false when no answer came at all, which is
// different from an answer with an error status.
httplib::Result Get(int port, const std::string& target, const httplib::Headers& headers = {}) {
  httplib::Client client("127.0.0.1", port);
  client.set_read_timeout(60, 0);
  return client.Get(target.c_str(), headers);
}

// Uses EXPECT because the fatal ASSERT macros cannot be used in a function that returns a value.
// Without an answer it returns -1, which no real total equals.
int64_t Total(int port, const std::string& target) {
  auto answer = Get(port, target);
  EXPECT_TRUE(answer && answer->status == 200) << target;
  return answer ? nlohmann::json::parse(answer->body)["total"].get<int64_t>() : -1;
}

TEST_F(VisitorSessionTest, ScriptedSessionGivesTheExpectedStats) {
  fs::path file = dir_->path() / "session.db";
  // Declared before the server, so the server, whose handler holds a pointer to the log, is
  // destroyed first.
  SearchLog log(file);
  OwnerTools owner{&log, file, "s3cret"};
  HttpServer server({}, SearchHandler(*service_, {}, owner));
  int port = server.port();

  // Three searches of "lighthouse" (one of them differs in case and blanks, one is the search
  // page's), its second page (not a new search), one result opened; two searches that find
  // nothing; a search while typing (not recorded); a search opened from the widget.
  int64_t lighthouse = Total(port, "/api/search?q=lighthouse");
  ASSERT_GT(lighthouse, 0);
  EXPECT_EQ(Total(port, "/api/search?q=%20Lighthouse"), lighthouse);
  auto page = Get(port, "/?q=lighthouse");
  ASSERT_TRUE(page);
  EXPECT_NE(page->body.find("data-query=\"lighthouse\""), std::string::npos);
  EXPECT_NE(page->body.find("data-rank=\"1\""), std::string::npos);
  Total(port, "/api/search?q=lighthouse&page=2&limit=1");
  int64_t panda = Total(port, "/api/search?q=%E5%A4%A7%E7%86%8A%E7%8C%AB");  // 大熊猫
  ASSERT_GT(panda, 0);
  EXPECT_EQ(Total(port, "/api/search?q=zebracorn"), 0);
  EXPECT_EQ(Total(port, "/api/search?q=zebracorn"), 0);
  Total(port, "/api/search?q=lig&typing=1");
  std::string open_lighthouse =
      "/api/opened?q=lighthouse&url=http%3A%2F%2Fsite%2Fen%2Flighthouse.html&rank=1";
  EXPECT_EQ(Get(port, open_lighthouse)->status, 204);
  // No search for this query was sent to the server. The report carries results=7, and the stats
  // below count it both as one search with 7 results and as one opening.
  EXPECT_EQ(Get(port, "/api/opened?q=%E9%BE%99%E4%BA%95&url=http%3A%2F%2Fsite%2Fa&rank=2&results=7")
                ->status,
            204);
  // Reports that are dropped, each still answered 204.
  for (const char* dropped : {"/api/opened?q=x&url=javascript%3Aalert(1)&rank=1",
                              "/api/opened?q=&url=http%3A%2F%2Fsite%2F&rank=1",
                              "/api/opened?q=x&url=http%3A%2F%2Fsite%2F&rank=0",
                              "/api/opened?q=x&url=http%3A%2F%2Fsite%2F&rank=two",
                              "/api/opened?q=%FF&url=http%3A%2F%2Fsite%2F&rank=1"}) {
    EXPECT_EQ(Get(port, dropped)->status, 204) << dropped;
  }
  // The stats are read from the file by another process, so records still held in memory have to
  // be written first.
  log.Flush();

  std::string L = std::to_string(lighthouse), P = std::to_string(panda);
  // The widths 8, 7 and 6 line up with the heading. The numbers take 29 characters of the 64 in
  // ordinary use, and the query is added outside the buffer, so its length does not matter.
  auto row = [](int64_t searches, const std::string& results, int64_t opened,
                const std::string& query) {
    char line[64];
    snprintf(line, sizeof line, "  %8lld  %7s  %6lld  ", static_cast<long long>(searches),
             results.c_str(), static_cast<long long>(opened));
    return line + query + "\n";
  };
  const std::string heading = "  searches  results  opened  query\n";
  // The seven searches are 3 for lighthouse, 2 for zebracorn, 1 for 大熊猫 and 1 for 龙井. Two openings
  // out of seven give 28.6%. zebracorn is missing from the last table because it had no result
  // that could have been opened.
  std::string expected =
      "last 30 days: 7 searches, 2 results opened, click-through 28.6%\n"
      "\ntop queries\n" +
      heading + row(3, L, 1, "lighthouse") + row(2, "0", 0, "zebracorn") + row(1, P, 0, "大熊猫") +
      row(1, "7", 1, "龙井") + "\nqueries with no result\n" + heading +
      row(2, "0", 0, "zebracorn") + "\nqueries whose results were never opened\n" + heading +
      row(1, P, 0, "大熊猫");
  std::string text;
  ASSERT_EQ(RunTrovano({"stats", "--search-log", file.string()}, &text), 0);
  EXPECT_EQ(text, expected);

  std::string json_text;
  ASSERT_EQ(
      RunTrovano({"stats", "--search-log", file.string(), "--json", "--days", "1"}, &json_text), 0);
  // One day still covers the whole session, so the counts equal those of the 30-day table.
  nlohmann::json json = nlohmann::json::parse(json_text);
  EXPECT_EQ(json["days"], 1);
  EXPECT_EQ(json["searches"], 7);
  EXPECT_EQ(json["opened"], 2);
  // A fraction here, where the table prints a percentage.
  EXPECT_NEAR(json["click_through"].get<double>(), 2.0 / 7.0, 1e-9);
  EXPECT_EQ(json["top_queries"][0],
            (nlohmann::json{
                {"query", "lighthouse"}, {"searches", 3}, {"results", lighthouse}, {"opened", 1}}));
  EXPECT_EQ(json["no_result"].size(), 1u);
  EXPECT_EQ(json["never_opened"][0]["query"], "大熊猫");

  // The stats page: only with the token, never from the address.
  EXPECT_EQ(Get(port, "/stats")->status, 401);
  // The right token in the address is refused like a missing one.
  EXPECT_EQ(Get(port, "/stats?token=s3cret")->status, 401);
  EXPECT_EQ(Get(port, "/stats", {{"Authorization", "Bearer wrong"}})->status, 401);
  // The same header value as in the token test above, where it yields "s3cret".
  auto html = Get(port, "/stats", {{"Authorization", "Basic b3duZXI6czNjcmV0"}});
  ASSERT_TRUE(html);
  EXPECT_EQ(html->status, 200);
  EXPECT_NE(html->body.find("<td>zebracorn</td><td>2</td><td>0</td><td>0</td>"), std::string::npos);
  auto page_json = Get(port, "/stats?format=json&days=1", {{"Authorization", "Bearer s3cret"}});
  ASSERT_TRUE(page_json);
  // The page and the command must give the same JSON for the same period.
  EXPECT_EQ(nlohmann::json::parse(page_json->body), json);

  // With an empty token the stats page does not exist: the answer is 404, not 401, and an empty
  // Bearer value does not open it.
  HttpServer without_token({}, SearchHandler(*service_, {}, OwnerTools{&log, file, ""}));
  EXPECT_EQ(Get(without_token.port(), "/stats", {{"Authorization", "Bearer "}})->status, 404);
}

// Starts `trovano serve ARGUMENTS --port 0` with its standard output on a pipe; returns its
// process and sets `base` from the line that names the address.
pid_t StartServe(const std::vector<std::string>& arguments, FILE** output, std::string* base) {
  int out[2];
  EXPECT_EQ(pipe(out), 0);
  pid_t child = fork();
  if (child == 0) {
    // The child's standard output becomes the write end of the pipe; the read end belongs to the
    // parent.
    dup2(out[1], STDOUT_FILENO);
    close(out[0]);
    // execv takes pointers to non-const characters but does not change the strings, hence the
    // casts.
    std::vector<char*> argv{const_cast<char*>(TROVANO_PROGRAM), const_cast<char*>("serve")};
    for (const std::string& part : arguments) argv.push_back(const_cast<char*>(part.c_str()));
    argv.push_back(const_cast<char*>("--port"));
    argv.push_back(const_cast<char*>("0"));
    argv.push_back(nullptr);
    execv(TROVANO_PROGRAM, argv.data());
    _exit(127);
  }
  // The parent must give up its copy of the write end. Otherwise a child that died early would
  // never bring the end of the pipe, and fgets below would wait forever.
  close(out[1]);
  *output = fdopen(out[0], "r");
  char line[512] = {};
  // Blocks until the server prints its first line. With --port 0 this line is how the test learns
  // the port.
  if (fgets(line, sizeof line, *output) != nullptr) {
    std::string text = line;  // "search page: http://127.0.0.1:PORT/   (JSON: ...)"
    size_t start = text.find("http://");
    if (start != std::string::npos) *base = text.substr(start, text.find('/', start + 7) - start);
  }
  return child;
}

// Waits for the process without a time limit. Death by a signal gives false, just as a nonzero
// status does, so the server has to handle SIGTERM and exit 0.
bool StoppedCleanly(pid_t child) {
  kill(child, SIGTERM);
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST_F(VisitorSessionTest, ServeLogsEachRequestAndReopensTheLogOnHangup) {
  const std::vector<std::string> common = {"--data", data().string(), "--system",
                                           TROVANO_TEST_SYSTEM_PATH, "--no-search-log"};
  FILE* output = nullptr;
  std::string base;
  std::vector<std::string> to_stdout = common;
  // "-" sends the access log to standard output, the same pipe that carried the address line.
  // StartServe has read that line, so the next one is the first request's.
  to_stdout.insert(to_stdout.end(), {"--access-log", "-"});
  pid_t serve = StartServe(to_stdout, &output, &base);
  ASSERT_FALSE(base.empty());
  httplib::Client client(base);
  client.set_read_timeout(60, 0);
  // One request after the other, so the lines come in this order.
  ASSERT_TRUE(client.Get("/api/search?q=lighthouse"));
  ASSERT_TRUE(client.Get("/nowhere"));
  char line[1024];
  ASSERT_NE(fgets(line, sizeof line, output), nullptr);
  // The pattern ends after the status and a blank, as the size of the answer depends on the
  // results.
  EXPECT_NE(std::string(line).find("\"GET /api/search?q=lighthouse HTTP/1.1\" 200 "),
            std::string::npos)
      << line;
  ASSERT_NE(fgets(line, sizeof line, output), nullptr);
  EXPECT_NE(std::string(line).find("\"GET /nowhere HTTP/1.1\" 404 "), std::string::npos) << line;
  // Stopped while the pipe is still open: had the read end been closed first, a late write by the
  // server could end it with SIGPIPE.
  EXPECT_TRUE(StoppedCleanly(serve));
  fclose(output);

  fs::path file = dir_->path() / "access.log";
  fs::path rotated = dir_->path() / "access.log.1";
  std::vector<std::string> to_file = common;
  to_file.insert(to_file.end(), {"--access-log", file.string()});
  serve = StartServe(to_file, &output, &base);
  ASSERT_FALSE(base.empty());
  httplib::Client second(base);
  second.set_read_timeout(60, 0);
  ASSERT_TRUE(second.Get("/?q=one"));
  // A rename leaves the server's open file as it is, so lines go on to the moved file until the
  // log is opened anew. This is how log rotation works.
  fs::rename(file, rotated);
  ASSERT_TRUE(second.Get("/?q=two"));  // still to the moved file
  kill(serve, SIGHUP);
  // The signal is handled at some later moment. The file showing up again under its old name is
  // the sign that the log was reopened; without this wait of up to two seconds "three" could still
  // land in the moved file.
  for (int i = 0; i < 200 && !fs::exists(file); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(second.Get("/?q=three"));
  // The server has ended before the files are read, so no line is still to come.
  EXPECT_TRUE(StoppedCleanly(serve));
  fclose(output);
  std::vector<std::string> before = Lines(rotated), after = Lines(file);
  // "one" and "two" are in the moved file and "three" alone in the new one: no request is lost or
  // logged twice around the reopening.
  ASSERT_EQ(before.size(), 2u);
  ASSERT_EQ(after.size(), 1u);
  EXPECT_NE(before[1].find("/?q=two "), std::string::npos);
  EXPECT_NE(after[0].find("/?q=three "), std::string::npos);
}

}  // namespace
}  // namespace trovano::host

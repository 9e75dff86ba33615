// robots.txt as the crawler reads it: groups, agents, patterns and the longest match (the
// standard's own examples among them), then a whole crawl against robots.txt answers of every
// kind: a plain file, one behind redirects, a 1 MB file, 404 and 503.
#include <gtest/gtest.h>
#include <httplib.h>

#include <functional>
#include <mutex>

#include "app/crawl/robots.h"
#include "app/crawl/robots_fetch.h"
#include "app/serve/web_server.h"
#include "app/store/host_store.h"
#include "host_test_support.h"

namespace trovano::host {
namespace {

using testing::TempDir;

// An agent obeys only its own group: "foobot" is refused /publications/ although the "*" group
// allows it, and quxbot, whose group is empty, may fetch everything. Some rules have no blank
// after the colon and must still be read.
constexpr const char* kStandardExample =
    "User-Agent: *\n"
    "Disallow: *.gif$\n"
    "Disallow: /example/\n"
    "Allow: /publications/\n"
    "\n"
    "User-Agent: foobot\n"
    "Disallow:/\n"
    "Allow:/example/page.html\n"
    "Allow:/example/allowed.gif\n"
    "\n"
    "User-Agent: barbot\n"
    "User-Agent: bazbot\n"
    "Disallow: /example/page.html\n"
    "\n"
    "User-Agent: quxbot\n";

// No group here is for "*", so an agent not named, such as "z", is free to fetch anything.
// ExampleBot is named in two groups, and its cases need rules from both: /foo from the first, /baz
// from the second.
constexpr const char* kGroups =
    "user-agent: a\ndisallow: /c\n\n"
    "user-agent: b\ndisallow: /d\n\n"
    "user-agent: e\nuser-agent: f\ndisallow: /g\n\n"
    "user-agent: h\n\n"
    "user-agent: ExampleBot\ndisallow: /foo\ndisallow: /bar\n\n"
    "user-agent: ExampleBot\ndisallow: /baz\n";

// Each row is parsed afresh for its agent and asked about one path. Rows differ in one detail at a
// time, so a failing row points at the reading rule that broke.
TEST(RobotsRulesTest, Table) {
  struct Case {
    // A plain pointer, so a text built at run time must outlive the table.
    const char* robots;
    const char* agent;
    const char* path;
    bool allowed;
  };
  // 600 * 1024 is 614,400 bytes, more than the 512,000 of 500 KiB, so the rule after this comment
  // line starts beyond the part that counts.
  const std::string big_comment(600 * 1024, '#');
  // Kept in a named string because the last two rows hold its c_str(). The early rule shows that a
  // file over the limit is still obeyed up to the limit, not dropped whole.
  const std::string late_rule =
      "User-agent: *\nDisallow: /early/\n" + big_comment + "\nDisallow: /late/\n";
  const Case cases[] = {
      // The standard's example file.
      {kStandardExample, "FooBot/2.0", "/example/page.html", true},
      {kStandardExample, "foobot", "/example/allowed.gif", true},
      {kStandardExample, "foobot", "/publications/", false},
      {kStandardExample, "barbot", "/example/page.html", false},
      {kStandardExample, "bazbot", "/example/page.html", false},
      {kStandardExample, "bazbot", "/example/other.html", true},
      {kStandardExample, "quxbot", "/example/page.html", true},  // its group has no rule
      {kStandardExample, "OtherBot", "/images/a.gif", false},
      {kStandardExample, "OtherBot", "/images/a.gif?size=2", true},  // "$" ends the address
      {kStandardExample, "OtherBot", "/example/", false},
      {kStandardExample, "OtherBot", "/publications/a.html", true},
      {kStandardExample, "OtherBot", "/about.html", true},
      // Groups: several agents share one, groups of one agent merge, an agent with no group
      // and no "*" group obeys nothing.
      {kGroups, "e", "/g/1", false},
      {kGroups, "f", "/g/1", false},
      {kGroups, "a", "/d", true},
      {kGroups, "h", "/c", true},
      {kGroups, "ExampleBot", "/foo", false},
      {kGroups, "ExampleBot", "/baz/1", false},
      {kGroups, "z", "/c", true},
      // The longest match decides, Allow on a tie; "*" and "$".
      {"User-Agent : foobot\nAllow : /example/page/\nDisallow : /example/page/disallowed.gif\n",
       "foobot", "/example/page/disallowed.gif", false},
      {"User-Agent : foobot\nAllow : /example/page/\nDisallow : /example/page/disallowed.gif\n",
       "foobot", "/example/page/a.gif", true},
      {"User-agent: *\nDisallow: /a\nAllow: /a\n", "x", "/a", true},
      {"User-agent: *\nDisallow: /this/*/exactly\n", "x", "/this/a/b/exactly", false},
      {"User-agent: *\nDisallow: /this/path/exactly$\n", "x", "/this/path/exactly/more", true},
      {"User-agent: *\nDisallow: /this/path/exactly$\n", "x", "/this/path/exactly", false},
      {"User-agent: *\nDisallow: /fish*.php\n", "x", "/fishheads/catfish.php?p=1", false},
      {"User-agent: *\nDisallow: /*.php$\n", "x", "/filename.php?p=1", true},
      {"User-agent: *\nDisallow: /*a*b*c$\n", "x", "/xaxbxc", false},
      {"User-agent: *\nDisallow: /*a*b*c$\n", "x", "/xaxbxcd", true},
      {"User-agent: *\nDisallow: /*ab*ba$\n", "x", "/aba", true},  // the parts may not overlap
      {"User-agent: *\nDisallow: /private/*\nAllow: /private/*.html\n", "x", "/private/a.html",
       true},
      // Percent-encoding: one form for the path and the rule.
      {"User-agent: *\nDisallow: /foo/bar?baz=https://foo.bar\n", "x",
       "/foo/bar?baz=https%3A%2F%2Ffoo.bar", false},
      {"User-agent: *\nDisallow: /foo/bar/\xE3\x83\x84\n", "x", "/foo/bar/%E3%83%84", false},
      {"User-agent: *\nDisallow: /foo/bar/%e3%83%84\n", "x", "/foo/bar/\xE3\x83\x84", false},
      {"User-agent: *\nDisallow: /foo/bar/%62%61%7A\n", "x", "/foo/bar/baz", false},
      {"User-agent: *\nDisallow: /a%2A\n", "x", "/ab", true},  // an encoded "*" is no wildcard
      {"User-agent: *\nDisallow: /a%2Ab\n", "x", "/a*b", false},
      {"User-agent: *\nDisallow: /a$b\n", "x", "/a%24b", false},  // "$" inside is a character
      // Comments, blank rules, line ends, a byte-order mark, an empty agent, other lines.
      {"User-agent: * # every crawler\nDisallow: /p # a comment\n", "x", "/p", false},
      {"User-agent: *\nDisallow:\n", "x", "/a", true},
      {"\xEF\xBB\xBFUser-agent: *\nDisallow: /private/\n", "TrovanoBot/0.1", "/private/a", false},
      {"User-agent: *\rDisallow: /private/\r", "TrovanoBot/0.1", "/private/a", false},
      {"User-agent: *\r\nDisallow: /private/\r\n", "TrovanoBot/0.1", "/private/a", false},
      {"User-agent: *\nDisallow: /private/\n\nUser-agent:\nDisallow:\n", "TrovanoBot/0.1",
       "/private/a", false},
      {"User-agent: Trovano\nDisallow: /\n", "TrovanoBot/0.1", "/a", true},  // no substring
      {"User-agent: TrovanoBot/2.0\nDisallow: /\n", "TrovanoBot/0.1", "/a", false},
      {"User-agent: *\nSitemap: /map.xml\nDisallow: /s\n", "x", "/s", false},
      {"Disallow: /\n", "x", "/a", true},  // a rule outside any group
      {"nonsense without a colon\n", "x", "/a", true},
      // Only the first 500 KiB count.
      {late_rule.c_str(), "x", "/early/a", false},
      {late_rule.c_str(), "x", "/late/a", true},
  };
  for (const Case& c : cases) {
    // The message shows only the first 200 characters of the file, since one text in the table is
    // over 600 KB.
    EXPECT_EQ(RobotsRules(c.robots, c.agent).Allowed(c.path), c.allowed)
        << c.agent << " " << c.path << " in\n"
        << std::string(c.robots).substr(0, 200);
  }
  // Rules made from no file allow everything, while DisallowAll refuses even the root.
  EXPECT_TRUE(RobotsRules().Allowed("/anything"));
  EXPECT_FALSE(RobotsRules::DisallowAll().Allowed("/"));
  // The query stays part of the path because rules are matched against it too, and an address with
  // no path counts as "/". The origin keeps its port.
  EXPECT_EQ(PathOf("http://x.y:8080/a/b?c=1"), "/a/b?c=1");
  EXPECT_EQ(PathOf("http://x.y"), "/");
  EXPECT_EQ(OriginOf("http://x.y:8080/a/b"), "http://x.y:8080");
}

TEST(RobotsRulesTest, AnswerStatuses) {
  // Builds a fetch result without a network. An error text is set only when ok is false, the case
  // where no HTTP status arrived and status is 0.
  auto answer = [](bool ok, long status, std::string body, bool truncated = false) {
    FetchResult result;
    result.ok = ok;
    result.status = status;
    result.body = std::move(body);
    result.truncated = truncated;
    if (!ok) result.error = "connection refused";
    return result;
  };
  const std::string rules = "User-agent: *\nDisallow: /p/\n";
  struct Case {
    FetchResult answer;
    // Two paths tell the outcomes apart. Obeyed rules refuse /p/a and allow /other; a 404 or 403
    // allows both, though its body holds the rules; a 503 or a failed connection refuses both and
    // must also give a reason.
    bool p_allowed, other_allowed, refused;
  } cases[] = {
      {answer(true, 200, rules), false, true, false},
      {answer(true, 404, rules), true, true, false},
      {answer(true, 403, rules), true, true, false},
      {answer(true, 503, rules), false, false, true},
      {answer(false, 0, ""), false, false, true},
      // A cut file loses its last, partial line ("Disallow: /" of "Disallow: /other").
      {answer(true, 200, rules + "Disallow: /", true), false, true, false},
  };
  for (const Case& c : cases) {
    // In the truncated row the body ends in "Disallow: /". Taken as a whole rule it would refuse
    // /other as well, so the expected true for /other proves that the partial line was dropped.
    SiteRobots robots = RobotsFromAnswer(c.answer, "TrovanoBot/0.1");
    EXPECT_EQ(robots.rules.Allowed("/p/a"), c.p_allowed) << c.answer.status;
    EXPECT_EQ(robots.rules.Allowed("/other"), c.other_allowed) << c.answer.status;
    EXPECT_EQ(!robots.refusal.empty(), c.refused) << c.answer.status;
  }
}

// A site whose robots.txt answer each test sets; /index.html links to /open.html and
// /private/secret.html.
class RobotsCrawlTest : public ::testing::Test {
 protected:
  // The pattern /robots.* also catches /robots1, /robots2 and so on, so one handler serves every
  // hop of a redirect chain. The routes are all set before the server is handed to the
  // BackgroundServer.
  void SetUp() override {
    auto server = std::make_unique<httplib::Server>();
    server->Get(R"(/robots.*)", [this](const httplib::Request& q, httplib::Response& r) {
      // Requests run on the server's threads while the test thread replaces robots_. Holding the
      // lock during the call keeps the function from being swapped while it runs.
      std::lock_guard<std::mutex> lock(mutex_);
      robots_(q.path, r);
    });
    auto page = [](const std::string& title, const std::string& links) {
      return "<html><head><title>" + title + "</title></head><body><p>" + title +
             " tells of kingfishers.</p>" + links + "</body></html>";
    };
    // The handler copies page, a local of SetUp, because it is called after SetUp has returned.
    server->Get("/index.html", [page](const httplib::Request&, httplib::Response& r) {
      r.set_content(
          page("Home", "<a href=\"/open.html\">o</a> <a href=\"/private/secret.html\">s</a>"),
          "text/html");
    });
    server->Get("/open.html", [page](const httplib::Request&, httplib::Response& r) {
      r.set_content(page("Open", ""), "text/html");
    });
    server->Get("/private/secret.html", [page](const httplib::Request&, httplib::Response& r) {
      r.set_content(page("Secret", ""), "text/html");
    });
    site_ = std::make_unique<BackgroundServer>(std::move(server), "127.0.0.1", 0);
  }

  // Must be called before the first Crawl: robots_ starts empty, and calling an empty
  // std::function throws.
  void Robots(std::function<void(const std::string&, httplib::Response&)> answer) {
    std::lock_guard<std::mutex> lock(mutex_);
    robots_ = std::move(answer);
  }

  // The name becomes a data folder of its own, so one crawl's frontier and index do not carry over
  // into the next.
  CrawlStats Crawl(const std::string& name) {
    CrawlOptions options =
        testing::TestOptions(site_->base_url() + "/index.html", dir_.path() / name);
    return RunCrawl(options, nullptr);
  }

  // Looks up what the named crawl recorded for an address. The frontier is keyed by the full
  // address, hence the base URL in front; an address the crawl never recorded gives "(not
  // visited)".
  std::string Outcome(const std::string& name, const std::string& path) {
    HostStore store(DatabasePath(dir_.path() / name).string());
    Database tables(store.path());
    Statement s(tables, "SELECT outcome FROM frontier WHERE url = ?");
    s.Bind(1, site_->base_url() + path);
    return s.Step() ? s.Text(0) : std::string("(not visited)");
  }

  std::mutex mutex_;
  std::function<void(const std::string&, httplib::Response&)> robots_;
  TempDir dir_{"robots"};
  // Declared last so that it is destroyed first, before robots_ and mutex_, which its handler
  // reaches through this.
  std::unique_ptr<BackgroundServer> site_;
};

TEST_F(RobotsCrawlTest, EveryKindOfAnswer) {
  const std::string disallow = "User-agent: *\nDisallow: /private/\n";
  struct Case {
    std::string name;
    std::function<void(const std::string&, httplib::Response&)> answer;
    // The site has three pages: 3 means no rule applied, 2 that /private/ was kept out, and 0 that
    // the whole site was refused.
    int64_t indexed;
    bool refused;
  };
  const std::vector<Case> cases = {
      {"plain",
       [&](const std::string&, httplib::Response& r) { r.set_content(disallow, "text/plain"); }, 2,
       false},
      {"redirected",
       [&](const std::string& path, httplib::Response& r) {
         // Five hops: /robots.txt -> /robots1 -> ... -> /robots5, which answers.
         int hop = path == "/robots.txt" ? 0 : std::stoi(path.substr(7));
         // "/robots" is seven characters, so "/robots3" gives hop 3. /robots.txt is handled apart
         // because std::stoi would throw on ".txt".
         if (hop == 5) {
           r.set_content(disallow, "text/plain");
           return;
         }
         // Hops 0, 2 and 4 answer 301, hops 1 and 3 answer 302, so both statuses are followed
         // within one chain.
         r.status = hop % 2 == 0 ? 301 : 302;
         r.set_header("Location", "/robots" + std::to_string(hop + 1));
       },
       2, false},
      {"endless redirects",
       [&](const std::string& path, httplib::Response& r) {
         // This chain has no end. The expected count of 3 means that a robots.txt never reached is
         // treated like a missing one, not like a 503.
         int hop = path == "/robots.txt" ? 0 : std::stoi(path.substr(7));
         r.status = 302;
         r.set_header("Location", "/robots" + std::to_string(hop + 1));
       },
       3, false},
      {"1 MB",
       [&](const std::string&, httplib::Response& r) {
         // The 1,048,576 "#" characters push the second rule past the first 500 KiB. If it were
         // obeyed, /open.html would be lost too and the count would be 1, not 2.
         r.set_content("User-agent: *\nDisallow: /private/\n" + std::string(1 << 20, '#') +
                           "\nDisallow: /open.html\n",
                       "text/plain");
       },
       2, false},
      {"404", [](const std::string&, httplib::Response& r) { r.status = 404; }, 3, false},
      {"503", [](const std::string&, httplib::Response& r) { r.status = 503; }, 0, true},
  };
  for (const Case& c : cases) {
    Robots(c.answer);
    CrawlStats stats = Crawl(c.name);
    EXPECT_EQ(stats.indexed, c.indexed) << c.name;
    EXPECT_EQ(!stats.robots_refusal.empty(), c.refused) << c.name << ": " << stats.robots_refusal;
    // A count of 2 alone would not say which page was left out, so the frontier must name the
    // secret page and the rule's reason.
    if (c.indexed == 2) {
      EXPECT_EQ(Outcome(c.name, "/private/secret.html"),
                "skipped: robots.txt disallows /private/secret.html for TrovanoBot/0.1")
          << c.name;
    }
  }
  // Relies on the 503 row being the last of the table, as its answer is still set here. The new
  // folder name gives a fresh crawl, whose start failure must name the status.
  EXPECT_NE(Crawl("503 again").start_failure.find("robots.txt answered HTTP 503"),
            std::string::npos);
}

}  // namespace
}  // namespace trovano::host

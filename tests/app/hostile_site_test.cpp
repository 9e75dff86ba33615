// A site that misbehaves in every way a crawl meets: huge pages, binary files served as HTML,
// a damaged PDF, redirect loops, endless generated links, invalid encodings, server errors. The
// crawl goes on, counts each bad page as an error with its reason, and leaves a consistent index.
#include <gtest/gtest.h>
#include <httplib.h>

#include "app/sample_site/sample_site_server.h"
#include "app/serve/web_server.h"
#include "app/store/host_store.h"
#include "host_test_support.h"

namespace trovano::host {
namespace {

using testing::TempDir;

// The start page links straight to each bad page, so one failure can't hide another; only
// loop2.html and the later generated pages are reached through other pages. The server takes a
// free port, so tests build addresses from base_url().
std::unique_ptr<BackgroundServer> HostileSite() {
  auto server = std::make_unique<httplib::Server>();
  server->Get("/index.html", [](const httplib::Request&, httplib::Response& r) {
    r.set_content(
        "<html><head><title>Hostile home</title></head><body><p>Welcome to the hostile "
        "test site with many broken pages.</p>"
        "<a href=\"big.html\">big</a> <a href=\"binary.html\">binary</a> "
        "<a href=\"broken.pdf\">broken PDF</a> "
        "<a href=\"loop1.html\">loop</a> <a href=\"gen.php?page=1\">generated</a> "
        "<a href=\"bad-bytes.html\">bad bytes</a> <a href=\"error.html\">error</a> "
        "<a href=\"ok.html\">ok</a> <a href=\"http://other.example/x.html\">other site</a>"
        "</body></html>",
        "text/html");
  });
  server->Get("/big.html", [](const httplib::Request&, httplib::Response& r) {
    r.set_content("<html><body>" + std::string(20 * 1024 * 1024, 'a') + "</body></html>",
                  "text/html");
  });
  server->Get("/binary.html", [](const httplib::Request&, httplib::Response& r) {
    // The length is given because the literal holds zero bytes, and the constructor without it
    // would stop at the first one.
    std::string bytes("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0", 18);
    r.set_content(bytes + std::string(1000, '\0'), "text/html");
  });
  // The first lines of a PDF, cut off before its objects and cross-reference table.
  server->Get("/broken.pdf", [](const httplib::Request&, httplib::Response& r) {
    r.set_content("%PDF-1.4\n%\x93\x8c\x8b\x9e\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R",
                  "application/pdf");
  });
  server->Get("/loop1.html", [](const httplib::Request& q, httplib::Response& r) {
    r.status = 302;
    // The absolute address needs the port, which this handler learns from the Host header.
    // loop2.html answers with a relative one, so the loop passes through both forms.
    r.set_header("Location", "http://" + q.get_header_value("Host") + "/loop2.html");
    r.set_content("moved", "text/html");
  });
  server->Get("/loop2.html", [](const httplib::Request&, httplib::Response& r) {
    r.status = 302;
    r.set_header("Location", "loop1.html");
    r.set_content("moved", "text/html");
  });
  server->Get("/gen.php", [](const httplib::Request& q, httplib::Response& r) {
    // A missing or non-numeric page counts as 0. The link holds only a query, so it stays on
    // gen.php: page 1 links to ?page=2, and so on without end.
    int page = std::atoi(q.get_param_value("page").c_str());
    r.set_content("<html><head><title>Generated " + std::to_string(page) +
                      "</title></head><body><p>Endless calendar page number " +
                      std::to_string(page) + " of the generated archive.</p><a href=\"?page=" +
                      std::to_string(page + 1) + "\">next</a></body></html>",
                  "text/html");
  });
  server->Get("/bad-bytes.html", [](const httplib::Request&, httplib::Response& r) {
    // The page claims UTF-8 but holds bytes that can't occur in it (FF FE), a lead byte followed
    // by "(", a three-byte sequence without its last byte, and a lone continuation byte. The words
    // around them must stay searchable.
    r.set_content(
        "<html><head><meta charset=utf-8><title>Bad \xff\xfe bytes</title></head>"
        "<body><p>Broken \xc3\x28 sequence \xe4\xb8 and \x81 gbk halves "
        "in an otherwise readable paragraph about kangaroos.</p></body></html>",
        "text/html");
  });
  server->Get("/error.html", [](const httplib::Request&, httplib::Response& r) {
    r.status = 500;
    r.set_content("boom", "text/html");
  });
  server->Get("/ok.html", [](const httplib::Request&, httplib::Response& r) {
    r.set_content(
        "<html><head><title>Fine page</title></head><body><p>A perfectly "
        "ordinary page about platypus habitats along the river.</p></body></html>",
        "text/html");
  });
  return std::make_unique<BackgroundServer>(std::move(server), "127.0.0.1", 0);
}

TEST(HostileSiteTest, CrawlGoesOnAndCountsEveryBadPage) {
  TempDir dir("hostile");
  auto site = HostileSite();
  CrawlOptions options = testing::TestOptions(site->base_url() + "/index.html", dir.path());
  // The page limit is what ends the chain of generated pages. The byte limit is 2 MiB, a tenth of
  // what big.html sends.
  options.max_pages = 30;
  options.max_bytes = 2 * 1024 * 1024;
  CrawlStats stats = RunCrawl(options, nullptr);
  EXPECT_EQ(stats.fetched + stats.errors + stats.skipped >= 30, true);
  EXPECT_GE(stats.errors, 3);  // too large, binary, server error
  EXPECT_EQ(testing::IndexMismatch(dir.path()), "");
  // at(0) throws when the search finds nothing, so a missing page fails the test instead of
  // reading past the end of the list.
  EXPECT_EQ(testing::SearchUrls(dir.path(), "platypus").at(0), site->base_url() + "/ok.html");
  EXPECT_EQ(testing::SearchUrls(dir.path(), "kangaroos").at(0),
            site->base_url() + "/bad-bytes.html");

  HostStore store(DatabasePath(dir.path()).string());
  auto outcome = [&](const std::string& path) {
    Database s_tables(store.path());
    Statement s(s_tables, "SELECT outcome FROM frontier WHERE url = ?");
    s.Bind(1, site->base_url() + path);
    return s.Step() ? s.Text(0) : std::string("(not visited)");
  };
  EXPECT_NE(outcome("/big.html").find("larger than"), std::string::npos) << outcome("/big.html");
  EXPECT_NE(outcome("/binary.html").find("binary"), std::string::npos) << outcome("/binary.html");
  // rfind with position 0 tests only the start of the text, so the outcome must begin with these
  // words, while the rest of the reason may vary.
  EXPECT_EQ(outcome("/broken.pdf").rfind("error: PDF could not be read: damaged", 0), 0u)
      << outcome("/broken.pdf");
  EXPECT_NE(outcome("/error.html").find("error"), std::string::npos);
  // The loop is recorded under loop1.html, the address the start page linked to.
  EXPECT_NE(outcome("/loop1.html").find("redirect loop"), std::string::npos)
      << outcome("/loop1.html");
  // The start page links to this address, but the crawl must not leave its own site, so no page
  // may be stored for it.
  EXPECT_FALSE(store.pages().PageByUrl("http://other.example/x.html"));
  // The endless archive stops at the page limit; the run stays open to be resumed.
  EXPECT_GT(stats.queued, 0);
}

TEST(HostileSiteTest, UnreachableSiteIsAnErrorNotACrash) {
  TempDir dir("unreachable");
  // This relies on nothing listening on port 9 of the local machine. The short timeout below
  // bounds the wait if the connection hangs instead of being refused.
  CrawlOptions options = testing::TestOptions("http://127.0.0.1:9/index.html", dir.path());
  options.timeout_seconds = 2;
  CrawlStats stats = RunCrawl(options, nullptr);
  EXPECT_EQ(stats.indexed, 0);
  // The start address is the only one known, so its failure is the only error, and the empty index
  // must still be consistent.
  EXPECT_EQ(stats.errors, 1);
  EXPECT_EQ(testing::IndexMismatch(dir.path()), "");
}

TEST(HostileSiteTest, SampleSiteServerRefusesControlCharactersInThePath) {
  auto site = ServeSampleSite(TROVANO_SAMPLE_SITE);
  httplib::Client client("127.0.0.1", site->port());
  // The escapes decode to a zero byte, a line break and DEL. A zero byte could cut
  // "tea.html\0.txt" down to a real file name, and in the last path resolving ".." would drop the
  // bad segment, so the refusal can't depend on the resolved path alone.
  for (const char* path : {"/news/tea.html%00.txt", "/news/tea.html%00", "/news%0d%0a/tea.html",
                           "/news/tea.html%7f", "/%00/../news/tea.html"}) {
    auto answer = client.Get(path);
    // The answer is empty when the request itself failed, so the test must stop here before
    // reading its status.
    ASSERT_TRUE(answer) << path;
    EXPECT_EQ(answer->status, 400) << path;
  }
  // The same page without control characters is served, which shows that the refusals above come
  // from the characters and not from a missing file.
  auto page = client.Get("/news/tea.html");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
}

}  // namespace
}  // namespace trovano::host

// Links as the crawl reads them from real pages: the href value whatever attributes precede
// it, and the page's <base href> when it points into the same site.
#include <gtest/gtest.h>
#include <httplib.h>

#include "app/serve/web_server.h"
#include "app/store/host_store.h"
#include "host_test_support.h"

namespace trovano::host {
namespace {

using testing::TempDir;

// Serves a small site built from fragments of HTML, crawls it within the test process and checks
// which addresses reached the index. Page registers one address whose handler builds the document,
// and LinkSite lays the pages out so that each target is linked from one place; finding it in the
// store therefore proves that its link was read and resolved as expected. The store is opened
// after RunCrawl has returned.
void Page(httplib::Server* server, const std::string& path, const std::string& head,
          const std::string& body) {
  server->Get(path, [head, body, path](const httplib::Request& q, httplib::Response& r) {
    std::string host = "http://" + q.get_header_value("Host");
    // Copies, because the captured strings are const in the handler and each request starts again
    // from the placeholder.
    std::string h = head, b = body;
    for (std::string* text : {&h, &b}) {
      for (size_t at = text->find("HOST"); at != std::string::npos; at = text->find("HOST")) {
        text->replace(at, 4, host);
      }
    }
    r.set_content("<html><head><title>Page " + path + "</title>" + h + "</head><body><p>" +
                      "Ordinary words about wombats on page " + path + ".</p>" + b +
                      "</body></html>",
                  "text/html");
  });
}

std::unique_ptr<BackgroundServer> LinkSite() {
  auto server = std::make_unique<httplib::Server>();
  // The links vary in quoting (double, single, none), in the case of HREF and in the attribute
  // before it. Taking the first attribute's value would queue "_top".
  Page(server.get(), "/index.html", "",
       "<a target=\"_top\" href=\"one.html\">1</a> <a class='x' href='two.html'>2</a> "
       "<a title=t HREF=three.html>3</a> <a href=\"docs/index.html\">docs</a> "
       "<a href=\"away/index.html\">away</a>");
  for (const char* path : {"/one.html", "/two.html", "/three.html"})
    Page(server.get(), path, "", "");
  // A same-site base: relative links resolve against it.
  Page(server.get(), "/docs/index.html", "<base href=\"HOST/guide/\">",
       "<a href=\"start.html\">start</a>");
  Page(server.get(), "/guide/start.html", "", "");
  // A base on another site or with another scheme is ignored.
  Page(server.get(), "/away/index.html",
       "<base href=\"http://other.example/\"><base href=\"/guide/\">",
       "<a href=\"local.html\">local</a>");
  Page(server.get(), "/away/local.html", "", "");
  return std::make_unique<BackgroundServer>(std::move(server), "127.0.0.1", 0);
}

TEST(LinksTest, HrefAfterOtherAttributesAndSameSiteBase) {
  TempDir dir("links");
  auto site = LinkSite();
  CrawlOptions options = testing::TestOptions(site->base_url() + "/index.html", dir.path());
  CrawlStats stats = RunCrawl(options, nullptr);
  // A wrongly resolved link would lead to an address the site does not serve and show up here as
  // an error.
  EXPECT_EQ(stats.errors, 0) << stats.last_error;

  HostStore store(DatabasePath(dir.path()).string());
  for (const char* path :
       {"/one.html", "/two.html", "/three.html", "/guide/start.html", "/away/local.html"}) {
    EXPECT_TRUE(store.pages().PageByUrl(site->base_url() + path)) << path;
  }
  // Where "start.html" would lead if the base were ignored.
  EXPECT_FALSE(store.pages().PageByUrl(site->base_url() + "/docs/start.html"));
  EXPECT_FALSE(store.pages().PageByUrl("http://other.example/local.html"));
  Database s_tables(store.path());
  // In LIKE an underscore matches any one character, so this finds "top" after at least one
  // character; no page of the site has it in its address.
  Statement s(s_tables, "SELECT count(*) FROM frontier WHERE url LIKE '%_top%'");
  ASSERT_TRUE(s.Step());
  EXPECT_EQ(s.Int(0), 0);
  EXPECT_EQ(testing::IndexMismatch(dir.path()), "");
}

}  // namespace
}  // namespace trovano::host

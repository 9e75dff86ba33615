// Redirects as a browser follows them: every redirect status, with or without a Content-Type,
// a Location resolved against the address asked for, a bounded chain, never off the site; and
// an address whose HEAD request hangs reported as a time-out.
#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <thread>

#include "app/serve/web_server.h"
#include "app/store/host_store.h"
#include "host_test_support.h"

namespace trovano::host {
namespace {

using testing::TempDir;

void Page(httplib::Response& r, const std::string& title) {
  r.set_content("<html><head><title>" + title + "</title></head><body><p>The page called " + title +
                    " tells about otters and their rivers.</p></body></html>",
                "text/html");
}

// `status` to `location`, with a "text/html" body only when `typed`.
void Redirect(httplib::Response& r, int status, const std::string& location, bool typed) {
  r.status = status;
  r.set_header("Location", location);
  if (typed) r.set_content("moved", "text/html");
}

std::unique_ptr<BackgroundServer> RedirectingSite() {
  auto server = std::make_unique<httplib::Server>();
  // A folder asked for without its slash, as static servers answer: no Content-Type, no body.
  server->Get("/dir", [](const httplib::Request&, httplib::Response& r) {
    Redirect(r, 301, "/dir/", false);
  });
  server->Get("/dir/", [](const httplib::Request&, httplib::Response& r) {
    r.set_content(
        "<html><head><title>Folder</title></head><body><p>The folder page links on."
        "</p><a href=\"inside.html\">inside</a></body></html>",
        "text/html");
  });
  server->Get("/dir/inside.html",
              [](const httplib::Request&, httplib::Response& r) { Page(r, "Inside"); });
  // /s/STATUS/typed|bare -> /t/STATUS/typed|bare, a root-relative Location from a subfolder.
  server->Get(R"(/s/(\d+)/(typed|bare))", [](const httplib::Request& q, httplib::Response& r) {
    Redirect(r, std::stoi(q.matches[1]), "/t/" + q.matches[1].str() + "/" + q.matches[2].str(),
             q.matches[2] == "typed");
  });
  server->Get(R"(/t/(\d+)/(typed|bare))", [](const httplib::Request& q, httplib::Response& r) {
    Page(r, "Target " + q.matches[1].str() + " " + q.matches[2].str());
  });
  // An endless chain, and a redirect to another site.
  server->Get(R"(/chain/(\d+))", [](const httplib::Request& q, httplib::Response& r) {
    Redirect(r, 302, "/chain/" + std::to_string(std::stoi(q.matches[1]) + 1), false);
  });
  server->Get("/away", [](const httplib::Request&, httplib::Response& r) {
    Redirect(r, 301, "http://other.example/page.html", false);
  });
  // A HEAD request that never gets an answer in time; the GET would answer at once.
  server->Get("/hangs.html", [](const httplib::Request& q, httplib::Response& r) {
    if (q.method == "HEAD") std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    Page(r, "Hangs");
  });
  return std::make_unique<BackgroundServer>(std::move(server), "127.0.0.1", 0);
}

class RedirectsTest : public ::testing::Test {
 protected:
  CrawlStats Crawl(const std::string& path) {
    CrawlOptions options = testing::TestOptions(site_->base_url() + path, dir_.path());
    options.timeout_seconds = 1;
    return RunCrawl(options, nullptr);
  }
  std::string Outcome(const std::string& path) {
    HostStore store(DatabasePath(dir_.path()).string());
    Database s_tables(store.path());
    Statement s(s_tables, "SELECT outcome FROM frontier WHERE url = ?");
    s.Bind(1, site_->base_url() + path);
    return s.Step() ? s.Text(0) : std::string("(not visited)");
  }

  std::unique_ptr<BackgroundServer> site_ = RedirectingSite();
  TempDir dir_{"redirects"};
};

TEST_F(RedirectsTest, StartFolderWithoutItsSlashIndexesTheSite) {
  CrawlStats stats = Crawl("/dir");
  EXPECT_EQ(stats.indexed, 2);
  EXPECT_EQ(stats.start_failure, "");
  EXPECT_EQ(Outcome("/dir"), "redirect: " + site_->base_url() + "/dir/");
  EXPECT_EQ(Outcome("/dir/"), "indexed");
  EXPECT_EQ(Outcome("/dir/inside.html"), "indexed");
  EXPECT_EQ(testing::IndexMismatch(dir_.path()), "");
}

TEST_F(RedirectsTest, EveryRedirectStatusWithOrWithoutAType) {
  for (const char* status : {"301", "302", "303", "307", "308"}) {
    for (const char* kind : {"typed", "bare"}) {
      std::string from = std::string("/s/") + status + "/" + kind;
      std::string to = std::string("/t/") + status + "/" + kind;
      CrawlStats stats = Crawl(from);
      EXPECT_EQ(stats.indexed, 1) << from;
      EXPECT_EQ(Outcome(from), "redirect: " + site_->base_url() + to);
      EXPECT_EQ(Outcome(to), "indexed") << from;
    }
  }
}

TEST_F(RedirectsTest, EndlessChainAndOtherSiteAreRefusedWithTheirReason) {
  CrawlStats chain = Crawl("/chain/1");
  EXPECT_EQ(chain.indexed, 0);
  EXPECT_NE(Outcome("/chain/1").find("more than 10 redirects"), std::string::npos)
      << Outcome("/chain/1");
  EXPECT_NE(chain.start_failure.find("more than 10 redirects"), std::string::npos);

  CrawlStats away = Crawl("/away");
  EXPECT_EQ(away.indexed, 0);
  EXPECT_NE(away.start_failure.find("redirect to http://other.example/page.html"),
            std::string::npos)
      << away.start_failure;
}

TEST_F(RedirectsTest, HungHeadRequestIsATimeOut) {
  CrawlStats stats = Crawl("/hangs.html");
  EXPECT_EQ(stats.indexed, 0);
  EXPECT_NE(Outcome("/hangs.html").find("HEAD request timed out"), std::string::npos)
      << Outcome("/hangs.html");
}

}  // namespace
}  // namespace trovano::host

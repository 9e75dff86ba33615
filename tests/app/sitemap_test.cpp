// Sitemaps: the Sitemap: lines of robots.txt, the reader (namespaces, indexes, gzip, dates,
// malformed input, entities that must not be expanded), and a crawl that finds a page only a
// sitemap lists and, crawling again, does not ask for the pages whose lastmod is older than
// their last indexing.
#include <gtest/gtest.h>
#include <zlib.h>

#include <fstream>

#include "app/crawl/crawler.h"
#include "app/crawl/sitemap.h"
#include "host_test_support.h"
#include "shared/error.h"

namespace trovano::host {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// Compresses the whole text in one call. The output buffer is sized with deflateBound, so a single
// deflate with Z_FINISH can reach Z_STREAM_END, and the unused tail is then cut off by total_out.
std::string Gzip(const std::string& text) {
  z_stream stream{};
  // Adding 16 to the window bits makes zlib write a gzip header and trailer instead of its own
  // zlib wrapper.
  EXPECT_EQ(
      deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY),
      Z_OK);
  std::string out(deflateBound(&stream, text.size()), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  stream.avail_in = static_cast<uInt>(text.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

// Takes pairs of address and lastmod and writes them as they are, without escaping, so a caller
// must already have written & as &amp;. An empty lastmod leaves the element out altogether.
std::string UrlSet(const std::vector<std::pair<std::string, std::string>>& entries) {
  std::string xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<urlset xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\">\n";
  for (const auto& [loc, lastmod] : entries) {
    xml += "  <url><loc>" + loc + "</loc>" +
           (lastmod.empty() ? "" : "<lastmod>" + lastmod + "</lastmod>") + "</url>\n";
  }
  return xml + "</urlset>\n";
}

// The field name matches in any case, with or without a space after the colon, and a carriage
// return or trailing # remark is not part of the address. A relative address, the name "sitemaps"
// and an empty value give nothing.
TEST(SitemapTest, RobotsLinesNameTheSitemaps) {
  EXPECT_EQ(SitemapAddresses("User-agent: *\nDisallow: /x\nSitemap: http://a.org/s.xml\r\n"
                             "SITEMAP:https://a.org/t.xml.gz # the news\n"
                             "Sitemap: /relative.xml\nsitemaps: http://a.org/no.xml\nSitemap:"),
            (std::vector<std::string>{"http://a.org/s.xml", "https://a.org/t.xml.gz"}));
}

TEST(SitemapTest, ReadsPageListsAndIndexesPlainOrCompressed) {
  std::string xml = UrlSet({{"http://a.org/a.html", "2026-12-18"},
                            {" http://a.org/b.html\n", "2026-12-18T05:41:51+08:00"},
                            {"http://a.org/c.html?x=1&amp;y=2", "yesterday"}});
  // The same expectations run on both forms, so the caller need not say whether the bytes are
  // compressed.
  for (const std::string& bytes : {xml, Gzip(xml)}) {
    Sitemap sitemap = ParseSitemap(bytes);
    ASSERT_EQ(sitemap.pages.size(), 3u);
    EXPECT_TRUE(sitemap.sitemaps.empty());
    EXPECT_EQ(sitemap.pages[0].loc, "http://a.org/a.html");
    // A date without a time means midnight UTC: 20805 days after 1970-01-01, times 86400.
    EXPECT_EQ(sitemap.pages[0].lastmod, 1797552000);
    EXPECT_EQ(sitemap.pages[1].loc, "http://a.org/b.html");
    // The offset is subtracted to reach UTC: 05:41:51 at +08:00 is 21:41:51 on the day before,
    // 8289 seconds short of midnight.
    EXPECT_EQ(sitemap.pages[1].lastmod, 1797552000 + 5 * 3600 + 41 * 60 + 51 - 8 * 3600);
    EXPECT_EQ(sitemap.pages[2].loc, "http://a.org/c.html?x=1&y=2");
    // A lastmod that cannot be read becomes 0 and the page stays in the list.
    EXPECT_EQ(sitemap.pages[2].lastmod, 0);
  }
  Sitemap index = ParseSitemap(
      "<sitemapindex xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\"><sitemap>"
      "<loc>http://a.org/s1.xml.gz</loc></sitemap><sitemap><loc></loc></sitemap></sitemapindex>");
  // The second sitemap element has an empty loc and is dropped.
  ASSERT_EQ(index.sitemaps.size(), 1u);
  EXPECT_EQ(index.sitemaps[0].loc, "http://a.org/s1.xml.gz");
  EXPECT_TRUE(index.pages.empty());
}

TEST(SitemapTest, RefusesWhatIsNoSitemapAndExpandsNoEntity) {
  // In turn: a url element left unclosed, the two gzip magic bytes with no valid stream after
  // them, and text that is no XML.
  for (const std::string& bad : {std::string("<urlset><url><loc>http://a.org/</loc></urlset>"),
                                 std::string("\x1f\x8b junk"), std::string("plain text")}) {
    EXPECT_THROW(ParseSitemap(bad), Error) << bad;
  }
  // An external entity is not read, an internal one not substituted into addresses.
  Sitemap sitemap = ParseSitemap(
      "<?xml version=\"1.0\"?><!DOCTYPE urlset [<!ENTITY secret SYSTEM \"file:///etc/passwd\">"
      "<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">]>"
      "<urlset><url><loc>http://a.org/&secret;</loc></url><url><loc>http://a.org/&b;</loc></url>"
      "</urlset>");
  for (const SitemapEntry& entry : sitemap.pages) {
    EXPECT_EQ(entry.loc.find("root"), std::string::npos);
    // Expanded, &b; would be ten times ten letters, making the address 113 characters with its
    // 13-character prefix.
    EXPECT_LT(entry.loc.size(), 40u) << entry.loc;
  }
}

TEST(SitemapTest, DatesInW3cForms) {
  // Fractions of a second are dropped, and a negative offset is added, so -01:30 gives 5400 more.
  // Month 13, hour 25, a space in place of T, an offset without its colon and an empty text all
  // give 0, the same value as 1970-01-01 itself.
  const std::pair<const char*, int64_t> cases[] = {
      {"1970-01-01", 0},
      {"2026-12-18", 1797552000},
      {"2026-12-18T05:41Z", 1797552000 + 5 * 3600 + 41 * 60},
      {"2026-12-18T05:41:51.25Z", 1797552000 + 5 * 3600 + 41 * 60 + 51},
      {"2026-12-18T05:41:51-01:30", 1797552000 + 5 * 3600 + 41 * 60 + 51 + 5400},
      {"2026-13-01", 0},
      {"2026-12-18T25:00Z", 0},
      {"2026-12-18 05:41", 0},
      {"2026-12-18T05:41:51+0800", 0},
      {"", 0},
  };
  for (const auto& [text, seconds] : cases) EXPECT_EQ(W3cDateTime(text), seconds) << text;
}

TEST(SitemapTest, CrawlFindsSitemapOnlyPagesAndSkipsUnchangedOnesAfterwards) {
  TempDir dir("sitemaps");
  fs::path site = dir.path() / "site";
  fs::create_directories(site / "maps");
  // Binary mode keeps the gzip bytes intact, and the temporary stream closes at the end of the
  // statement, so each file is complete before the crawl asks for it.
  auto write = [&](const std::string& name, const std::string& body) {
    std::ofstream(site / name, std::ios::binary) << body;
  };
  // The server starts before the files exist because robots.txt and the sitemaps must contain its
  // base address.
  auto server = ServeStaticSite(site);
  std::string base = server->base_url();
  write("robots.txt", "User-agent: *\nDisallow: /private/\nSitemap: " + base + "/maps/index.xml\n");
  write("maps/index.xml",
        "<sitemapindex xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\"><sitemap><loc>" +
            base + "/maps/pages.xml.gz</loc></sitemap></sitemapindex>");
  // The year 2000 lies before any indexing this test does and 2999 after it, which decides what
  // the second crawl skips. The last entry is on another host and is not among the three counted
  // below.
  write("maps/pages.xml.gz", Gzip(UrlSet({{base + "/index.html", "2000-01-01"},
                                          {base + "/orphan.html", "2000-01-01"},
                                          {base + "/fresh.html", "2999-01-01"},
                                          {"http://elsewhere.example/x.html", ""}})));
  write("index.html", "<html><head><title>Home</title></head><body>the home page</body></html>");
  write("orphan.html",
        "<html><head><title>Quokka</title></head><body>a quokka page nothing links to</body>");
  write("fresh.html", "<html><head><title>Fresh</title></head><body>always changing</body>");

  CrawlOptions options = testing::TestOptions(base + "/index.html", dir.path() / "data");
  CrawlStats first = RunCrawl(options, nullptr);
  EXPECT_EQ(first.from_sitemaps, 3);
  EXPECT_EQ(first.indexed, 3);
  // Nothing has been indexed yet, so even the old dates hold no page back.
  EXPECT_EQ(first.sitemap_unchanged, 0);
  EXPECT_EQ(testing::SearchUrls(dir.path() / "data", "quokka"),
            std::vector<std::string>{base + "/orphan.html"});

  // The same data folder is used again, so this run can compare each lastmod with the time the
  // first one indexed the page.
  CrawlStats second = RunCrawl(options, nullptr);
  EXPECT_EQ(second.sitemap_unchanged, 2);  // index.html and orphan.html, not fresh.html
  // The two skipped pages count as unchanged too, together with fresh.html, which is fetched but
  // has the same content as before.
  EXPECT_EQ(second.unchanged, 3);
  EXPECT_EQ(second.fetched, first.fetched - 2);
  // A page that was skipped keeps its place in the index.
  EXPECT_EQ(testing::SearchUrls(dir.path() / "data", "quokka"),
            std::vector<std::string>{base + "/orphan.html"});
}

}  // namespace
}  // namespace trovano::host

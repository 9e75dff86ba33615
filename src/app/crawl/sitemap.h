#pragma once
// Sitemaps: the addresses a site lists for crawlers, with the time each last changed. Read from
// the `Sitemap:` lines of the robots.txt body the crawl fetched and from /sitemap.xml; a sitemap
// is either a list of pages (<urlset>) or a list of further sitemaps (<sitemapindex>), plain XML
// or gzip-compressed.
//
// Bounded: at most kMaxSitemapBytes of XML (after decompression) and kMaxSitemapEntries
// addresses per sitemap; the XML parser reads no network resource, expands no external entity
// and keeps libxml2's limits on nesting and entity expansion.
//
// Threads: pure functions. Errors: ParseSitemap throws trovano::Error 13 for bytes that are
// neither a sitemap nor its gzip form (what was read before a fault is not returned).

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace trovano::host {

inline constexpr size_t kMaxSitemapBytes = 50 * 1024 * 1024;
inline constexpr size_t kMaxSitemapEntries = 50000;
// Sitemap files a crawl reads at most (indexes and the sitemaps they list together).
inline constexpr size_t kMaxSitemapFiles = 50;

// The values of the `Sitemap:` lines (field name in any case), in their order, those that are
// absolute http(s) addresses.
std::vector<std::string> SitemapAddresses(std::string_view robots_body);

struct SitemapEntry {
  std::string loc;
  int64_t lastmod = 0;  // seconds since the epoch (UTC), 0 when absent or not a date
};

struct Sitemap {
  std::vector<SitemapEntry> pages;     // <url> entries of a <urlset>
  std::vector<SitemapEntry> sitemaps;  // <sitemap> entries of a <sitemapindex>
};

Sitemap ParseSitemap(std::string_view bytes);

// The page entries of a site's sitemaps: those `robots_body` names and `origin`/sitemap.xml,
// sitemap indexes followed, at most kMaxSitemapFiles files read and `max_pages` entries
// returned (the first address of each page only). `fetch` gives a sitemap's bytes, or nothing
// when it could not be read; bytes that are no sitemap are passed over.
using SitemapFetcher = std::function<std::optional<std::string>(const std::string& url)>;
std::vector<SitemapEntry> CollectSitemapPages(const std::string& origin,
                                              std::string_view robots_body,
                                              const SitemapFetcher& fetch, size_t max_pages);

// A W3C date-time ("2026-12-18", "2026-12-18T05:41:51Z", "...+08:00", fractions) in seconds
// since the epoch, or 0 when it is none.
int64_t W3cDateTime(std::string_view text);

}  // namespace trovano::host

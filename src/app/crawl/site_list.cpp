/*
 * Summarises the known sites from the database and prints them as a text table or JSON. ReadSites
 * fills the summaries in a single query; the other functions work on that list alone and never
 * open the database. SimilarSiteWarning compares a start address with the list to spot one host
 * listed under two origins.
 */
#include "app/crawl/site_list.h"

#include <cstdio>
#include <ctime>

#include "app/store/data_folder.h"
#include "app/store/sqlite.h"
#include "shared/error.h"

namespace trovano::host {
namespace {

// ReadSites reads these columns by position, so their order must match its calls. Counting in
// subqueries keeps a site with no pages in the list, with zeros, and stops pages and frontier rows
// from multiplying each other.
constexpr const char* kSites = R"sql(
SELECT s.web_id, s.domain, s.start_url,
       (SELECT count(*) FROM pages p WHERE p.web_id = s.web_id AND p.status = 'indexed'),
       (SELECT count(*) FROM frontier f WHERE f.web_id = s.web_id AND f.outcome LIKE 'error:%'),
       (SELECT coalesce(max(indexed_at), 0) FROM pages p WHERE p.web_id = s.web_id),
       EXISTS (SELECT 1 FROM runs r WHERE r.web_id = s.web_id)
FROM sites s ORDER BY s.domain
)sql";

struct Origin {
  std::string scheme;
  std::string host;  // without the port
  std::string port;  // "" when the default
};

Origin OriginOf(const std::string& url) {
  Origin origin;
  size_t colon = url.find("://");
  if (colon == std::string::npos) return origin;
  origin.scheme = url.substr(0, colon);
  std::string authority = url.substr(colon + 3, url.find_first_of("/?#", colon + 3) - colon - 3);
  size_t port = authority.rfind(':');
  // A "]" after the last colon means the colon belongs to an IPv6 address: "[::1]" has no port,
  // "[::1]:8080" has 8080.
  if (port != std::string::npos && authority.find(']', port) == std::string::npos) {
    origin.port = authority.substr(port + 1);
    authority.resize(port);
  }
  if ((origin.scheme == "http" && origin.port == "80") ||
      (origin.scheme == "https" && origin.port == "443")) {
    origin.port.clear();
  }
  origin.host = authority;
  return origin;
}

std::string IsoTime(int64_t seconds) {
  // 0 is what the query gives for a site with no indexed time; the empty text becomes "-" in the
  // table and null in the JSON.
  if (seconds == 0) return "";
  std::time_t time = static_cast<std::time_t>(seconds);
  std::tm utc{};
  gmtime_r(&time, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

}  // namespace

std::vector<SiteSummary> ReadSites(const std::filesystem::path& data_dir) {
  Database db(ExistingDatabasePath(data_dir).string(), true);
  db.SetBusyTimeout(Database::kBusyTimeoutMilliseconds);
  ReadSnapshot snapshot(db);
  Statement select(db, kSites);
  std::vector<SiteSummary> sites;
  while (select.Step()) {
    sites.push_back({select.Int(0), select.Text(1), select.Text(2), select.Int(3), select.Int(4),
                     select.Int(5), select.Int(6) != 0});
  }
  return sites;
}

std::string SimilarSiteWarning(const std::vector<SiteSummary>& sites,
                               const std::string& start_url) {
  Origin wanted = OriginOf(start_url);
  for (const SiteSummary& site : sites) {
    Origin known = OriginOf(site.start_url);
    if (known.host != wanted.host) continue;
    if (known.scheme == wanted.scheme && known.port == wanted.port) continue;
    return "warning: " + start_url + " is on the host of the known site " + site.start_url +
           " with another port or scheme: if both serve the same pages, every result will be " +
           "there twice (trovano sites lists the sites)";
  }
  return "";
}

std::string SitesText(const std::vector<SiteSummary>& sites) {
  if (sites.empty()) return "no site\n";
  std::string text = "   pages  errors  last indexed          site\n";
  char line[96];
  for (const SiteSummary& site : sites) {
    std::string when = IsoTime(site.last_indexed);
    // Only the fixed columns go through the buffer: even two 20-character numbers and the time fit
    // in 96 bytes. The address has no bounded length and is appended to the string instead.
    snprintf(line, sizeof line, "%8lld  %6lld  %-20s  ", static_cast<long long>(site.pages),
             static_cast<long long>(site.errors), when.empty() ? "-" : when.c_str());
    text += line + site.start_url + (site.crawl_open ? "  (crawl interrupted)" : "") + "\n";
  }
  return text;
}

nlohmann::json SitesJson(const std::vector<SiteSummary>& sites) {
  nlohmann::json list = nlohmann::json::array();
  for (const SiteSummary& site : sites) {
    std::string when = IsoTime(site.last_indexed);
    list.push_back({{"site", site.domain},
                    {"start_url", site.start_url},
                    {"pages", site.pages},
                    {"errors", site.errors},
                    {"last_indexed", when.empty() ? nlohmann::json() : nlohmann::json(when)},
                    {"crawl_open", site.crawl_open}});
  }
  return list;
}

}  // namespace trovano::host

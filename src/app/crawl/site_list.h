#pragma once
// The sites of a data folder, for `trovano sites`, and the warning a crawl gives when its start
// address names a known site's host on another port or with another scheme (the same pages
// would be indexed twice).
//
// Threads: pure functions over a database file read on the calling thread. Errors:
// trovano::Error 75 when the database cannot be opened or read, 2 when there is none.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace trovano::host {

struct SiteSummary {
  int64_t web_id = 0;
  std::string domain;        // host[:port], as the crawl keys the site
  std::string start_url;     // of its first crawl
  int64_t pages = 0;         // indexed
  int64_t errors = 0;        // addresses its last crawl could not fetch or index (errors only)
  int64_t last_indexed = 0;  // seconds since the epoch of its latest indexed page, 0: none
  bool crawl_open = false;   // a run was interrupted and resumes at the next crawl
};

std::vector<SiteSummary> ReadSites(const std::filesystem::path& data_dir);

// "" or the warning for a crawl from `start_url` when a known site has the same host with
// another port or scheme.
std::string SimilarSiteWarning(const std::vector<SiteSummary>& sites, const std::string& start_url);

// A table for the terminal, and the same as JSON: [{site, start_url, pages, errors,
// last_indexed (ISO 8601 UTC, or null), crawl_open}].
std::string SitesText(const std::vector<SiteSummary>& sites);
nlohmann::json SitesJson(const std::vector<SiteSummary>& sites);

}  // namespace trovano::host

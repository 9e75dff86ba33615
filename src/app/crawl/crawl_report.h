#pragma once
// The broken-link report: every address the last crawl of each site in a data folder could not
// index, with the reason and the indexed pages that link to it. Read from the crawl frontier
// (which keeps the outcome of every address of a site's latest run) and from the links kept
// for each page, so it needs nothing the crawl does not store already.
//
// Threads: pure functions over a database file read on the calling thread. Errors:
// trovano::Error 75 when the database cannot be opened or read, 2 when there is none.

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace trovano::host {

// The reason an address was not indexed, from the outcome its crawl recorded: "not found",
// "HTTP error", "timed out", "too large", "refused by robots.txt", "not a page", "redirect
// loop", "redirected off the site", "filtered", "unreachable"; "" for an outcome that is no failure
// (indexed, unchanged, a redirect followed).
std::string FailureReason(std::string_view outcome);

struct FailedAddress {
  std::string url;
  std::string reason;
  std::string outcome;                   // as the crawl recorded it
  std::vector<std::string> linked_from;  // indexed pages holding a link to it, sorted
};

struct CrawlReport {
  std::map<std::string, int64_t> reasons;  // addresses per reason
  std::vector<FailedAddress> failed;       // by reason, then address
};

// Of every site, or of the addresses that begin with `prefix` ("http://host:port/") only.
CrawlReport ReadCrawlReport(const std::filesystem::path& data_dir, std::string_view prefix = {});

// The report as text (each reason with its count, then its addresses, each with the pages that
// link to it), and as JSON: {reasons: {reason: count}, failed: [{url, reason, outcome,
// linked_from}]}.
std::string CrawlReportText(const CrawlReport& report);
nlohmann::json CrawlReportJson(const CrawlReport& report);

// "not found 2, refused by robots.txt 1" (empty when nothing failed), for the crawl's summary.
std::string ReasonCounts(const CrawlReport& report);

}  // namespace trovano::host

/*
 * Reports which addresses a crawl failed to index, why, and which pages link to them.
 * ReadCrawlReport collects the failures from the database, sorts them by reason and counts each
 * reason; the other public functions render that report as text, JSON or a one-line summary.
 * FailureReason maps a stored outcome to a short reason, and an empty reason means the outcome is
 * not a failure.
 */
#include "app/crawl/crawl_report.h"

#include <algorithm>
#include <unordered_map>

#include "app/store/data_folder.h"
#include "app/store/link_list.h"
#include "app/store/sqlite.h"
#include "shared/error.h"

namespace trovano::host {
namespace {

bool Holds(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

// The reason of an "error: ..." outcome.
std::string ErrorReason(std::string_view what) {
  // The first match wins, so specific tests come before general ones: "HTTP 404" gives "not found"
  // here, while "HTTP 503" falls through to the plain "HTTP " test and gives "HTTP error".
  if (Holds(what, "HTTP 404") || Holds(what, "HTTP 410")) return "not found";
  if (Holds(what, "timed out")) return "timed out";
  if (Holds(what, "larger than")) return "too large";
  if (Holds(what, "probe refused")) return "not a page";
  if (Holds(what, "HTTP ")) return "HTTP error";
  if (Holds(what, "redirect")) return "redirect loop";
  return "unreachable";
}

// The reason of a "skipped: ..." outcome.
std::string SkipReason(std::string_view what) {
  if (what.starts_with("robots.txt")) return "refused by robots.txt";
  if (what.starts_with("content type")) return "not a page";
  if (what.starts_with("redirect")) return "redirected off the site";
  return "filtered";
}

}  // namespace

std::string FailureReason(std::string_view outcome) {
  // 7 and 9 are the lengths of the prefixes, so the helpers see only what follows; SkipReason
  // relies on this, as it tests how the rest begins.
  if (outcome.starts_with("error: ")) return ErrorReason(outcome.substr(7));
  if (outcome.starts_with("skipped: ")) return SkipReason(outcome.substr(9));
  return "";
}

CrawlReport ReadCrawlReport(const std::filesystem::path& data_dir, std::string_view prefix) {
  Database db(ExistingDatabasePath(data_dir).string(), true);
  db.SetBusyTimeout(Database::kBusyTimeoutMilliseconds);
  // Keeps both queries below on one state of the database, even if a crawl writes between them.
  ReadSnapshot snapshot(db);
  CrawlReport report;
  // Maps a failed address to its position in `report.failed`. The positions hold only until the
  // sort at the end, so the linking pages must be filled in before it.
  std::unordered_map<std::string, size_t> index;
  Statement outcomes(db, "SELECT url, outcome FROM frontier WHERE done = 1 ORDER BY url");
  while (outcomes.Step()) {
    std::string outcome = outcomes.Text(1);
    std::string reason = FailureReason(outcome);
    // An empty prefix lets every address through. Filtered addresses are not counted in `reasons`
    // either.
    if (reason.empty() || !outcomes.Text(0).starts_with(prefix)) continue;
    index[outcomes.Text(0)] = report.failed.size();
    report.failed.push_back({outcomes.Text(0), reason, outcome, {}});
    ++report.reasons[reason];
  }
  // Without failures there is nothing to look up, so decoding the links of every page is skipped.
  if (!report.failed.empty()) {
    Statement links(db, "SELECT p.url, l.links FROM page_links l JOIN pages p USING (page_id)");
    while (links.Step()) {
      std::string page = links.Text(0);
      for (const std::string& link : DecodeLinks(page, links.Blob(1))) {
        // Links match by exact text; those to addresses that did not fail are ignored.
        auto found = index.find(link);
        if (found != index.end()) report.failed[found->second].linked_from.push_back(page);
      }
    }
  }
  for (FailedAddress& failed : report.failed) {
    // std::unique removes only neighbouring duplicates, hence the sort first; a page that links
    // twice to the same address is then listed once.
    std::sort(failed.linked_from.begin(), failed.linked_from.end());
    failed.linked_from.erase(std::unique(failed.linked_from.begin(), failed.linked_from.end()),
                             failed.linked_from.end());
  }
  // Stable, so addresses within one reason keep the URL order of the query. CrawlReportText needs
  // equal reasons side by side to print each heading once.
  std::stable_sort(
      report.failed.begin(), report.failed.end(),
      [](const FailedAddress& a, const FailedAddress& b) { return a.reason < b.reason; });
  return report;
}

std::string CrawlReportText(const CrawlReport& report) {
  if (report.failed.empty()) return "every address the crawl found was indexed\n";
  std::string text;
  std::string reason;
  for (const FailedAddress& failed : report.failed) {
    if (failed.reason != reason) {
      reason = failed.reason;
      text += (text.empty() ? "" : "\n") + reason + ": " +
              std::to_string(report.reasons.at(reason)) + "\n";
    }
    text += "  " + failed.url + "  (" + failed.outcome + ")\n";
    for (const std::string& page : failed.linked_from) text += "    linked from " + page + "\n";
  }
  return text;
}

nlohmann::json CrawlReportJson(const CrawlReport& report) {
  // Started as an explicit array, and `reasons` as an explicit object, so an empty report gives []
  // and {} instead of null.
  nlohmann::json failed = nlohmann::json::array();
  for (const FailedAddress& address : report.failed) {
    failed.push_back({{"url", address.url},
                      {"reason", address.reason},
                      {"outcome", address.outcome},
                      {"linked_from", address.linked_from}});
  }
  nlohmann::json reasons = nlohmann::json::object();
  for (const auto& [reason, count] : report.reasons) reasons[reason] = count;
  return {{"reasons", reasons}, {"failed", failed}};
}

std::string ReasonCounts(const CrawlReport& report) {
  std::string text;
  // Reasons follow the container's own order; one reason counted 3 times gives "not found 3", and
  // no failures give an empty string.
  for (const auto& [reason, count] : report.reasons) {
    text += (text.empty() ? "" : ", ") + reason + " " + std::to_string(count);
  }
  return text;
}

}  // namespace trovano::host

/*
 * Registers the owner's reporting subcommands and prepares what a server records. Each subcommand
 * binds its options to a shared Args, and its callback reads the data, builds the whole text and
 * writes it to stdout, passing any exception to Fail. OpenRecords resolves the stats token and
 * opens the search log, whose default path comes from SearchLogPath, the same function `stats`
 * reads through, so writer and reader agree on the file. The two crawl helpers only write to
 * stderr and let no std::exception out, so they cannot fail a crawl.
 */
#include "app/cli/owner_commands.h"

#include <CLI/CLI.hpp>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <functional>

#include "app/analytics/search_stats.h"
#include "app/cli/command_support.h"
#include "app/crawl/crawl_report.h"
#include "app/crawl/site_list.h"
#include "app/query/answer_json.h"
#include "app/store/data_folder.h"
#include "shared/error.h"

namespace trovano::host {
namespace fs = std::filesystem;
namespace {

// Cuts trailing blanks and the carriage return that a file with CRLF line ends leaves after
// getline. Leading blanks stay part of the token.
std::string TrimmedLine(std::string line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) {
    line.pop_back();
  }
  return line;
}

// Without a file the environment value is taken as it is, untrimmed, and an empty result means no
// token was given. With a file only its first line counts: a file of zero bytes makes getline fail
// and gives the first error, while a blank first line gives the second.
std::string StatsToken(const std::string& file) {
  if (file.empty()) {
    const char* from_environment = std::getenv("TROVANO_STATS_TOKEN");
    return from_environment != nullptr ? from_environment : "";
  }
  std::ifstream in(file);
  std::string token;
  if (!in || !std::getline(in, token)) {
    throw Error(ErrorNumber::kFileNotFound, "cannot read the stats token from " + file);
  }
  token = TrimmedLine(token);
  if (token.empty())
    throw Error(ErrorNumber::kInvalidArgument, "the stats token is empty: " + file);
  return token;
}

void AddStats(CLI::App& app) {
  struct Args {
    std::string data = "trovano-data", search_log;
    int64_t days = 30, rows = 20;
    bool json = false;
  };
  // The options write into *args when the command line is parsed, after this function has
  // returned. The callback's copy of the shared_ptr keeps the struct alive until then.
  auto args = std::make_shared<Args>();
  CLI::App* cmd = app.add_subcommand(
      "stats", "what visitors searched: top queries, no result, never opened, click-through");
  cmd->add_option("--data", args->data, "data folder")->capture_default_str();
  cmd->add_option("--search-log", args->search_log,
                  "the search log (by default DATA-analytics.db beside the data folder)");
  cmd->add_option("--days", args->days, "the last N days, 1 to 3650")->capture_default_str();
  cmd->add_option("--rows", args->rows, "queries in each list, 1 to 10000")->capture_default_str();
  cmd->add_flag("--json", args->json, "print JSON");
  cmd->callback([args] {
    try {
      CheckRange("--days", args->days, 1, 3650);
      CheckRange("--rows", args->rows, 1, 10000);
      SearchStats stats = ReadSearchStats(SearchLogPath(args->data, args->search_log), args->days,
                                          std::time(nullptr), args->rows);
      // The text is complete before any of it is written, so a failure while building it leaves
      // stdout empty. fwrite with the length also prints percent signs and zero bytes unchanged.
      std::string text = args->json ? JsonText(StatsJson(stats), 2) + "\n" : StatsText(stats);
      fwrite(text.data(), 1, text.size(), stdout);
    } catch (const std::exception& e) {
      Fail(e);
    }
  });
}

// A command that reads the data folder and prints what it found, as text or with --json as JSON.
void AddFolderReport(CLI::App& app, const std::string& name, const std::string& description,
                     std::function<std::string(const fs::path& data, bool json)> read) {
  struct Args {
    std::string data = "trovano-data";
    bool json = false;
  };
  auto args = std::make_shared<Args>();
  CLI::App* cmd = app.add_subcommand(name, description);
  cmd->add_option("--data", args->data, "data folder")->capture_default_str();
  cmd->add_flag("--json", args->json, "print JSON");
  // `read` is moved into the callback because it is called during parsing, when the parameter no
  // longer exists.
  cmd->callback([args, read = std::move(read)] {
    try {
      std::string text = read(args->data, args->json);
      fwrite(text.data(), 1, text.size(), stdout);
    } catch (const std::exception& e) {
      Fail(e);
    }
  });
}

void AddReport(CLI::App& app) {
  AddFolderReport(app, "report",
                  "every address the last crawl could not index, by reason, with the pages that "
                  "link to it",
                  [](const fs::path& data, bool json) {
                    CrawlReport report = ReadCrawlReport(data);
                    return json ? JsonText(CrawlReportJson(report), 2) + "\n"
                                : CrawlReportText(report);
                  });
}

void AddSites(CLI::App& app) {
  AddFolderReport(app, "sites",
                  "the sites of the data folder: pages, errors of the last crawl, last indexed",
                  [](const fs::path& data, bool json) {
                    std::vector<SiteSummary> sites = ReadSites(data);
                    return json ? JsonText(SitesJson(sites), 2) + "\n" : SitesText(sites);
                  });
}

}  // namespace

void WarnOfSimilarSite(const fs::path& data_dir, const std::string& start_url) {
  // Before the first crawl there is no database, hence no known site to compare with.
  if (!fs::exists(DatabasePath(data_dir))) return;
  try {
    std::string warning = SimilarSiteWarning(ReadSites(data_dir), start_url);
    if (!warning.empty()) fprintf(stderr, "%s\n", warning.c_str());
  } catch (const std::exception&) {
    // The crawl itself says what is wrong with the folder.
  }
}

void PrintFailureCounts(const fs::path& data_dir, const std::string& start_url) {
  size_t path = start_url.find('/', start_url.find("://") + 3);
  try {
    std::string counts = ReasonCounts(ReadCrawlReport(data_dir, start_url.substr(0, path) + "/"));
    if (!counts.empty()) {
      fprintf(stderr, "not indexed: %s (trovano report lists them)\n", counts.c_str());
    }
  } catch (const std::exception& e) {
    fprintf(stderr, "warning: cannot count what was not indexed: %s\n", e.what());
  }
}

// A given path is returned unchanged. Otherwise the folder is made absolute and normalised first,
// so that "." or "x/.." also yields a real folder name: /srv/data/ becomes /srv/data, and the log
// is /srv/data-analytics.db, a sibling of the folder and not a file in it.
fs::path SearchLogPath(const fs::path& data_dir, const std::string& given) {
  if (!given.empty()) return given;
  fs::path folder = fs::absolute(data_dir).lexically_normal();
  if (!folder.has_filename()) folder = folder.parent_path();  // "DATA/" names DATA
  return folder.parent_path() / (folder.filename().string() + "-analytics.db");
}

// The options keep references into *records, so it must outlive the parsing of the command line.
void AddServeRecordOptions(CLI::App* cmd, ServeRecords* records) {
  cmd->add_option("--access-log", records->access_log,
                  "write one line per request (Common Log Format) to FILE, or - for standard "
                  "output; the file is reopened on SIGHUP");
  cmd->add_option("--search-log", records->search_log,
                  "record searches and opened results in FILE (by default DATA-analytics.db "
                  "beside the data folder; read by trovano stats)");
  cmd->add_flag("--no-search-log", records->no_search_log, "record no search");
  cmd->add_option("--stats-token-file", records->stats_token_file,
                  "serve /stats to requests carrying the token this file holds (by default "
                  "$TROVANO_STATS_TOKEN; without either, no stats page)");
}

// The token is read before anything else, so a bad token file is an error even with
// --no-search-log. That flag also wins over --search-log, as the function returns before a path is
// worked out.
OpenedRecords OpenRecords(const fs::path& data_dir, const ServeRecords& records) {
  OpenedRecords opened;
  opened.owner.stats_token = StatsToken(records.stats_token_file);
  if (records.no_search_log) return opened;
  fs::path file = SearchLogPath(data_dir, records.search_log);
  try {
    opened.search_log = std::make_unique<SearchLog>(file);
    // `owner` only borrows the log that `search_log` owns. Moving OpenedRecords leaves the
    // SearchLog where it is, so the pointer stays valid, but the unique_ptr must live as long as
    // `owner` is used.
    opened.owner.search_log = opened.search_log.get();
    opened.owner.search_log_file = file;
  } catch (const std::exception& e) {
    // The constructor threw before `owner` was touched, so the result still carries the token but
    // no log.
    fprintf(stderr, "warning: searches are not recorded: %s\n", e.what());
  }
  return opened;
}

void AddOwnerCommands(CLI::App& app) {
  AddStats(app);
  AddReport(app);
  AddSites(app);
}

}  // namespace trovano::host

#pragma once
// What the site's owner runs besides crawling and serving: `trovano stats` (the search log's
// report), `trovano report` (the broken-link report), `trovano sites`, and the options of `serve`
// and `demo` that say what the server records (the request log, the search log, the stats page's
// token).
//
// Threads: the program's main thread. Errors: see command_support.h.

#include <filesystem>
#include <memory>
#include <string>

#include "app/analytics/search_log.h"
#include "app/serve/owner_routes.h"

namespace CLI {
class App;
}

namespace trovano::host {

// What a server records: the request log ("" none, "-" standard output, else a file), the
// search log (by default DATA-analytics.db beside the data folder DATA, so that the folder
// itself is only read), the file holding the stats token.
struct ServeRecords {
  std::string access_log;
  std::string search_log;
  bool no_search_log = false;
  std::string stats_token_file;
};

void AddServeRecordOptions(CLI::App* cmd, ServeRecords* records);

// The search log's file for a data folder and the --search-log option.
std::filesystem::path SearchLogPath(const std::filesystem::path& data_dir,
                                    const std::string& given);

// Opens what `records` asks for over the data folder. A search log that cannot be opened is
// no failure: a warning says so and nothing is recorded. The stats token comes from
// --stats-token-file, else from the environment variable TROVANO_STATS_TOKEN; a token file
// that cannot be read, or holds an empty token, is an error (trovano::Error).
struct OpenedRecords {
  std::unique_ptr<SearchLog> search_log;
  OwnerTools owner;
};
OpenedRecords OpenRecords(const std::filesystem::path& data_dir, const ServeRecords& records);

// On stderr: the warning of a crawl from `start_url` whose host is a known site's with another
// port or scheme (site_list.h).
void WarnOfSimilarSite(const std::filesystem::path& data_dir, const std::string& start_url);

// On stderr: how many addresses of the last crawl from `start_url` (those of its origin) were not
// indexed, per reason.
void PrintFailureCounts(const std::filesystem::path& data_dir, const std::string& start_url);

// `trovano stats`, `trovano report` and `trovano sites`.
void AddOwnerCommands(CLI::App& app);

}  // namespace trovano::host

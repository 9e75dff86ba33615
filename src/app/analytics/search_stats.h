#pragma once
// What the search log says over the last days, for the site's owner: the most searched
// queries, the queries that found nothing, the queries whose results nobody opened, and
// click-through (opened results per search).
//
// Queries are counted together when they differ only in ASCII case and spaces at either end.
// A search is one first page of an answer: later pages of the same answer are not counted
// again. Opened results count toward their query in the same days.
//
// Threads: pure functions over a file read on the calling thread. Errors: trovano::Error 75
// when the file cannot be opened or read.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace trovano::host {

struct QueryStats {
  std::string query;
  int64_t searches = 0;
  int64_t results = 0;  // of the latest search
  int64_t opened = 0;
};

struct SearchStats {
  int64_t days = 0;
  int64_t searches = 0;
  int64_t opened = 0;
  std::vector<QueryStats> top;           // most searched first
  std::vector<QueryStats> no_result;     // most searched first
  std::vector<QueryStats> never_opened;  // with results, none opened; most searched first
};

// The stats of the `days` days up to `now` (seconds since the epoch), at most `rows` queries
// in each list (ties in the order of the query text).
SearchStats ReadSearchStats(const std::filesystem::path& file, int64_t days, int64_t now,
                            int64_t rows = 20);

// Opened results per search, 0 when there was no search.
double ClickThrough(const SearchStats& stats);
// "last 30 days: 7 searches, 2 results opened, click-through 28.6%" (no line end).
std::string StatsSummary(const SearchStats& stats);

// A plain-text table for the terminal, and the same as JSON: {days, searches, opened,
// click_through, top_queries, no_result, never_opened}, each list [{query, searches, results,
// opened}].
std::string StatsText(const SearchStats& stats);
nlohmann::json StatsJson(const SearchStats& stats);

}  // namespace trovano::host

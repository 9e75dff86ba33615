/*
 * Turns the log's two tables into totals and three ranked query lists, then renders them as text
 * or JSON. ReadSearchStats runs five queries over the same time window while holding one snapshot;
 * the lists share a single SQL body and differ only in the condition added to it. The rendering
 * functions work on the finished SearchStats alone and never touch the database.
 */
#include "app/analytics/search_stats.h"

#include <cstdio>

#include "app/store/sqlite.h"
#include "shared/error.h"

namespace trovano::host {
namespace {

// Every query of the days ?1 (exclusive) to ?2 with its searches, the result count of its
// latest search and the results opened for it; a list's condition and order follow.
constexpr const char* kQueries = R"sql(
WITH s AS (SELECT lower(trim(query)) AS q, count(*) AS n, max(id), results FROM searches
           WHERE at > ?1 AND at <= ?2 AND page = 1 GROUP BY q),
     o AS (SELECT lower(trim(query)) AS q, count(*) AS n FROM opened
           WHERE at > ?1 AND at <= ?2 GROUP BY q)
SELECT s.q, s.n, s.results, coalesce(o.n, 0) AS opened FROM s LEFT JOIN o ON o.q = s.q
)sql";

// Appends `condition` to the SQL as it stands, so it must be a fixed string from this code; values
// go in through Bind. In kQueries the bare `results` column beside max(id) takes its value from
// the row with the highest id, an SQLite rule, which is how the latest search's count is found. A
// query that was opened but not searched in the window does not appear, since the join starts from
// the searches.
std::vector<QueryStats> List(Database& db, const char* condition, int64_t from, int64_t to,
                             int64_t rows) {
  std::string sql = std::string(kQueries) + condition + " ORDER BY s.n DESC, s.q LIMIT ?3";
  Statement select(db, sql.c_str());
  select.Bind(1, from).Bind(2, to).Bind(3, rows);
  std::vector<QueryStats> list;
  while (select.Step()) {
    list.push_back({select.Text(0), select.Int(1), select.Int(2), select.Int(3)});
  }
  return list;
}

int64_t Count(Database& db, const char* sql, int64_t from, int64_t to) {
  Statement count(db, sql);
  count.Bind(1, from).Bind(2, to);
  return count.Step() ? count.Int(0) : 0;
}

// Starting from an explicit array makes an empty list come out as [] and not as null.
nlohmann::json ListJson(const std::vector<QueryStats>& list) {
  nlohmann::json rows = nlohmann::json::array();
  for (const QueryStats& row : list) {
    rows.push_back({{"query", row.query},
                    {"searches", row.searches},
                    {"results", row.results},
                    {"opened", row.opened}});
  }
  return rows;
}

void AppendList(std::string* text, const char* heading, const std::vector<QueryStats>& list) {
  *text += std::string("\n") + heading + "\n";
  if (list.empty()) {
    *text += "  (none)\n";
    return;
  }
  *text += "  searches  results  opened  query\n";
  // Numbers that fit their columns make a 29-character prefix; snprintf cuts longer ones at the
  // buffer's end. The query is joined on afterwards as a string, so its length does not matter
  // here.
  char line[64];
  for (const QueryStats& row : list) {
    snprintf(line, sizeof line, "  %8lld  %7lld  %6lld  ", static_cast<long long>(row.searches),
             static_cast<long long>(row.results), static_cast<long long>(row.opened));
    *text += line + row.query + "\n";
  }
}

}  // namespace

SearchStats ReadSearchStats(const std::filesystem::path& file, int64_t days, int64_t now,
                            int64_t rows) {
  if (!std::filesystem::exists(file)) {
    throw Error(ErrorNumber::kFileNotFound,
                "no search log at " + file.string() + " (trovano serve writes it)");
  }
  Database db(file.string(), true);
  db.SetBusyTimeout(Database::kBusyTimeoutMilliseconds);
  SearchStats stats;
  stats.days = days;
  // For 30 days this is 2,592,000 seconds before `now`. The start is excluded and the end
  // included, so two adjoining windows never count a record twice.
  int64_t from = now - days * 86400;
  ReadSnapshot snapshot(db);
  stats.searches =
      Count(db, "SELECT count(*) FROM searches WHERE at > ?1 AND at <= ?2 AND page = 1", from, now);
  // Counts every opened result in the window, also those whose search fell before it, so this can
  // exceed the sum over the lists.
  stats.opened = Count(db, "SELECT count(*) FROM opened WHERE at > ?1 AND at <= ?2", from, now);
  stats.top = List(db, "", from, now, rows);
  stats.no_result = List(db, " WHERE s.results = 0", from, now, rows);
  stats.never_opened = List(db, " WHERE s.results > 0 AND opened = 0", from, now, rows);
  return stats;
}

// A fraction, not a percentage. It can pass 1, as one search may lead to several opened results: 5
// opened over 2 searches gives 2.5.
double ClickThrough(const SearchStats& stats) {
  return stats.searches == 0
             ? 0.0
             : static_cast<double>(stats.opened) / static_cast<double>(stats.searches);
}

std::string StatsSummary(const SearchStats& stats) {
  // The fixed words take 55 characters and three 64-bit numbers at most 20 each, which leaves room
  // for the percentage.
  char summary[160];
  snprintf(summary, sizeof summary,
           "last %lld days: %lld searches, %lld results opened, click-through %.1f%%",
           static_cast<long long>(stats.days), static_cast<long long>(stats.searches),
           static_cast<long long>(stats.opened), 100.0 * ClickThrough(stats));
  return summary;
}

std::string StatsText(const SearchStats& stats) {
  std::string text = StatsSummary(stats) + "\n";
  AppendList(&text, "top queries", stats.top);
  AppendList(&text, "queries with no result", stats.no_result);
  AppendList(&text, "queries whose results were never opened", stats.never_opened);
  return text;
}

// Here click_through stays a fraction: 2 opened over 7 searches gives about 0.2857, where the
// summary prints 28.6%.
nlohmann::json StatsJson(const SearchStats& stats) {
  return {{"days", stats.days},
          {"searches", stats.searches},
          {"opened", stats.opened},
          {"click_through", ClickThrough(stats)},
          {"top_queries", ListJson(stats.top)},
          {"no_result", ListJson(stats.no_result)},
          {"never_opened", ListJson(stats.never_opened)}};
}

}  // namespace trovano::host

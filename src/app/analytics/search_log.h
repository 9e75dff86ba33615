#pragma once
// The search log: each answered search (the query as searched, its result count, the answer's
// page, the time) and each result a visitor opened (the query, the page's address, its rank),
// written to a SQLite file of its own, never into the data folder's tables. No visitor
// address, cookie or other identity is ever recorded.
//
// Bounded: records older than `keep_days` are deleted, and each table keeps at most `max_rows`
// of the newest records (with the defaults, about 150 MB at most); a query is clipped to 256
// bytes and an address to 2,048 (at a character's boundary).
//
// Recording never waits for the disk: records are queued and a writer thread stores them in
// one transaction about once a second; when more than `max_pending` wait (a disk that stalls),
// further ones are dropped and counted.
//
// Threads: Searched, Opened, Flush and dropped may be called from any thread at once.
// Errors: the constructor throws trovano::Error 75 when the file cannot be opened or created;
// a failed write is reported on stderr and its records dropped.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string_view>

#include "app/store/sqlite.h"

namespace trovano::host {

struct SearchLogLimits {
  int64_t keep_days = 400;
  int64_t max_rows = 1'000'000;
  size_t max_pending = 10'000;
};

// The schema of the log's file, created when missing (shared with the reader).
void CreateSearchLogTables(Database& db);

class SearchLog {
 public:
  explicit SearchLog(const std::filesystem::path& file, SearchLogLimits limits = {});
  ~SearchLog();  // stores what is queued
  SearchLog(const SearchLog&) = delete;
  SearchLog& operator=(const SearchLog&) = delete;

  // `at` is the time in seconds since the epoch (0: now).
  void Searched(std::string_view query, int64_t results, int64_t page, int64_t at = 0);
  void Opened(std::string_view query, std::string_view url, int64_t rank, int64_t at = 0);
  // Stores what is queued now, before returning.
  void Flush();
  int64_t dropped() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace trovano::host

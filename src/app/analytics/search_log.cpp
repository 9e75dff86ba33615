/*
 * Takes records of searches and opened results from calling threads and stores them in SQLite from
 * one background thread, so callers wait on a mutex but not on the disk. Searched and Opened stamp
 * and clip a record and Queue appends it to `pending`; Run swaps the whole queue out, and Store
 * inserts and prunes in one transaction. Flush and the destructor steer the writer through
 * counters and a flag under the same mutex. The thread starts only after Impl is fully built, and
 * must be joined before Impl goes away.
 */
#include "app/analytics/search_log.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include <absl/base/thread_annotations.h>
#include <absl/synchronization/mutex.h>

#include "shared/error.h"

namespace trovano::host {
namespace {

constexpr const char* kSchema = R"sql(
PRAGMA journal_mode = WAL;
PRAGMA synchronous = NORMAL;
CREATE TABLE IF NOT EXISTS searches (
  id INTEGER PRIMARY KEY,
  at INTEGER NOT NULL,
  query TEXT NOT NULL,
  results INTEGER NOT NULL,
  page INTEGER NOT NULL);
CREATE INDEX IF NOT EXISTS searches_at ON searches (at);
CREATE TABLE IF NOT EXISTS opened (
  id INTEGER PRIMARY KEY,
  at INTEGER NOT NULL,
  query TEXT NOT NULL,
  url TEXT NOT NULL,
  rank INTEGER NOT NULL);
CREATE INDEX IF NOT EXISTS opened_at ON opened (at);
)sql";

constexpr size_t kQueryBytes = 256;
constexpr size_t kUrlBytes = 2048;

// The first `limit` bytes of `text` at most, cut before a UTF-8 continuation byte.
std::string_view ClipUtf8(std::string_view text, size_t limit) {
  if (text.size() <= limit) return text;
  // text[end] is the first byte left out. With limit 256 and a three-byte character at bytes 255
  // to 257, byte 256 is a continuation byte, so the cut moves back to 255 and drops the character
  // whole.
  size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

int64_t NowOr(int64_t at) {
  return at != 0 ? at : static_cast<int64_t>(std::time(nullptr));
}

// One queued record of either table (`url` empty for a search).
struct Record {
  int64_t at;
  std::string query;
  std::string url;
  int64_t number;  // results of a search, rank of an opened result
  int64_t page;    // 1 and up for a search, 0 for an opened result
};

}  // namespace

void CreateSearchLogTables(Database& db) {
  db.Exec(kSchema);
}

struct SearchLog::Impl {
  SearchLogLimits limits;
  Database db;
  absl::Mutex mutex;
  absl::CondVar wake;
  std::vector<Record> pending ABSL_GUARDED_BY(mutex);
  bool stopping ABSL_GUARDED_BY(mutex) = false;
  int64_t flushes_asked ABSL_GUARDED_BY(mutex) = 0;
  int64_t flushes_done ABSL_GUARDED_BY(mutex) = 0;
  int64_t dropped ABSL_GUARDED_BY(mutex) = 0;
  std::thread writer;  // the only user of `db` once constructed

  Impl(const std::filesystem::path& file, SearchLogLimits given)
      : limits(given), db(file.string()) {
    // SQLite can fall back to opening a write-protected file read-only without an error, so this
    // is asked explicitly, before the schema is written.
    if (sqlite3_db_readonly(db.handle(), "main") == 1) {
      throw Error(ErrorNumber::kPathFileAccess, "cannot write the search log " + file.string());
    }
    db.SetBusyTimeout(Database::kBusyTimeoutMilliseconds);
    CreateSearchLogTables(db);
  }

  void Queue(Record record) {
    absl::MutexLock lock(&mutex);
    // A full queue refuses the new record and keeps the older ones. A batch being stored has
    // already left `pending`, so up to twice max_pending records can be in memory.
    if (pending.size() >= limits.max_pending) {
      ++dropped;
      return;
    }
    pending.push_back(std::move(record));
  }

  // Runs on the writer thread without the mutex. Exceptions must end here: one that left the
  // thread function would terminate the process. A failed batch is not retried.
  void Store(const std::vector<Record>& records) {
    try {
      Transaction transaction(db);
      Statement search(db, "INSERT INTO searches (at, query, results, page) VALUES (?, ?, ?, ?)");
      Statement opened(db, "INSERT INTO opened (at, query, url, rank) VALUES (?, ?, ?, ?)");
      for (const Record& record : records) {
        // `page` alone picks the table, so a search must carry a page of 1 or more.
        Statement& insert = record.page > 0 ? search : opened;
        insert.Bind(1, record.at).Bind(2, record.query);
        if (record.page > 0) {
          insert.Bind(3, record.number).Bind(4, record.page);
        } else {
          insert.Bind(3, record.url).Bind(4, record.number);
        }
        insert.Run();
      }
      Prune();
      transaction.Commit();
    } catch (const std::exception& e) {
      fprintf(stderr, "the search log lost %zu records: %s\n", records.size(), e.what());
    }
  }

  // Deletes what is past the age and row bounds: both are range deletes on an index.
  void Prune() {
    // With 400 days the cut lies 34,560,000 seconds back.
    int64_t oldest = static_cast<int64_t>(std::time(nullptr)) - limits.keep_days * 86400;
    for (const char* table : {"searches", "opened"}) {
      std::string by_age = std::string("DELETE FROM ") + table + " WHERE at < ?";
      Statement(db, by_age.c_str()).Bind(1, oldest).Run();
      // With a highest id of 1,000,005 and max_rows 1,000,000, ids up to 5 go. In an empty table
      // max(id) is NULL, so the comparison matches nothing.
      std::string by_count = std::string("DELETE FROM ") + table +
                             " WHERE id <= (SELECT max(id) FROM " + table + ") - ?";
      Statement(db, by_count.c_str()).Bind(1, limits.max_rows).Run();
    }
  }

  // The writer thread: stores what is queued about once a second, at once when a flush is
  // asked, and a last time when stopping.
  void Run() {
    for (;;) {
      std::vector<Record> batch;
      int64_t asked = 0;
      bool stop = false;
      {
        absl::MutexLock lock(&mutex);
        // A flush or stop asked while the last batch was being stored signalled nobody, so both
        // are checked before waiting.
        if (!stopping && flushes_asked == flushes_done) {
          wake.WaitWithTimeout(&mutex, absl::Seconds(1));
        }
        batch.swap(pending);
        // Read under the same lock as the swap: every record queued before these flushes were
        // asked is in this batch or an earlier one.
        asked = flushes_asked;
        stop = stopping;
      }
      if (!batch.empty()) Store(batch);
      {
        absl::MutexLock lock(&mutex);
        // Set after a failed store too, so Flush does not wait forever.
        flushes_done = asked;
      }
      // Flush callers and the writer share one condition variable, so all are woken and each
      // checks its own condition again.
      wake.SignalAll();
      if (stop) return;
    }
  }
};

SearchLog::SearchLog(const std::filesystem::path& file, SearchLogLimits limits)
    : impl_(std::make_unique<Impl>(file, limits)) {
  impl_->writer = std::thread([this] { impl_->Run(); });
}

SearchLog::~SearchLog() {
  {
    absl::MutexLock lock(&impl_->mutex);
    impl_->stopping = true;
  }
  impl_->wake.SignalAll();
  impl_->writer.join();
}

void SearchLog::Searched(std::string_view query, int64_t results, int64_t page, int64_t at) {
  impl_->Queue({NowOr(at), std::string(ClipUtf8(query, kQueryBytes)), "", results, page});
}

void SearchLog::Opened(std::string_view query, std::string_view url, int64_t rank, int64_t at) {
  impl_->Queue({NowOr(at), std::string(ClipUtf8(query, kQueryBytes)),
                std::string(ClipUtf8(url, kUrlBytes)), rank, 0});
}

void SearchLog::Flush() {
  absl::MutexLock lock(&impl_->mutex);
  // The ticket is this call's number: with ticket 3 it waits until flushes_done reaches 3,
  // whichever batch gets it there.
  int64_t ticket = ++impl_->flushes_asked;
  impl_->wake.SignalAll();
  while (impl_->flushes_done < ticket) impl_->wake.Wait(&impl_->mutex);
}

int64_t SearchLog::dropped() const {
  absl::MutexLock lock(&impl_->mutex);
  return impl_->dropped;
}

}  // namespace trovano::host

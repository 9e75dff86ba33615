#pragma once
// The crawl frontier in trovano.db: each site's current run and the addresses it has queued,
// in the order the crawl takes them, with the outcome of each one done. An interrupted run
// resumes from it: a run stays open until FinishRun.
//
// Ownership: part of a HostStore (host_store.h), which owns the connection and the statement
// cache this frontier borrows. Each site's next sequence number, queued count and the addresses
// Enqueue has seen are kept in memory once read: only this store may change a site's frontier
// while it is open (the crawl holds the data folder's lock), and a transaction that rolls back
// ends the run.
// Thread safety: used by its store's thread only.
// Errors: trovano::Error 75 when the database cannot be read or written.

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>

#include "app/store/sqlite.h"

namespace trovano::host {

struct FrontierEntry {
  std::string url;
  int64_t depth = 0;
};

class Frontier {
 public:
  explicit Frontier(StatementCache& statements) : statements_(statements) {}

  bool HasOpenRun(int64_t web_id);
  // Opens a new run for the site, its frontier emptied.
  void StartRun(int64_t web_id, const std::string& start_url);
  void FinishRun(int64_t web_id);
  // Adds an address unless the run already knows it. Returns true when it was added.
  bool Enqueue(int64_t web_id, const std::string& url, int64_t depth);
  // Queues an address again at the end, also one this run has done (a page that was another
  // name of one that changed since).
  void Requeue(int64_t web_id, const std::string& url, int64_t depth);
  std::optional<FrontierEntry> NextQueued(int64_t web_id);
  // The next `count` queued addresses, in the order the crawl takes them.
  std::vector<FrontierEntry> NextQueued(int64_t web_id, int64_t count);
  void MarkDone(int64_t web_id, const std::string& url, const std::string& outcome);
  int64_t QueuedCount(int64_t web_id);

  // Forgets what it keeps in memory of the frontier; the store calls it once Migrate has
  // rewritten the tables.
  void Forget();

 private:
  // A figure of a site read once by `sql` (its one argument the site) and kept in `kept`.
  int64_t& KeptFigure(std::unordered_map<int64_t, int64_t>& kept, int64_t web_id, const char* sql);
  // The sequence number the site's next new address gets / its addresses not yet done, read
  // from the table on first use and kept up to date by StartRun, Enqueue and MarkDone.
  int64_t& NextSeq(int64_t web_id);
  int64_t& Queued(int64_t web_id);

  StatementCache& statements_;
  std::unordered_map<int64_t, int64_t> next_seq_;
  std::unordered_map<int64_t, int64_t> queued_;
  // Per site, the addresses Enqueue has seen in the frontier (added, or found there) since the
  // store opened: most links of a page lead to addresses already queued, and this answers for
  // them without a statement. Cleared with the frontier rows it mirrors (StartRun; Forget after
  // Migrate).
  absl::flat_hash_map<int64_t, absl::flat_hash_set<std::string>> in_frontier_;
};

}  // namespace trovano::host

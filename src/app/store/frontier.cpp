/*
 * Keeps the crawl queue in table rows and holds in memory what would otherwise take a query for
 * each link. An address enters through Enqueue with a rising sequence number, is handed out by
 * NextQueued in that order, and stays as a done row after MarkDone, so a later Enqueue still finds
 * it. The kept figures must move in step with the rows, so Enqueue, Requeue and MarkDone adjust
 * them only when their statement changed a row.
 */
#include "app/store/frontier.h"

#include <ctime>
#include <utility>

namespace trovano::host {

bool Frontier::HasOpenRun(int64_t web_id) {
  auto s = statements_.Prepared("SELECT 1 FROM runs WHERE web_id = ?");
  s->Bind(1, web_id);
  return s->Step();
}

void Frontier::StartRun(int64_t web_id, const std::string& start_url) {
  auto clear = statements_.Prepared("DELETE FROM frontier WHERE web_id = ?");
  clear->Bind(1, web_id).Run();
  auto s = statements_.Prepared(
      "INSERT OR REPLACE INTO runs(web_id, start_url, started_at) VALUES(?, ?, ?)");
  s->Bind(1, web_id).Bind(2, start_url).Bind(3, static_cast<int64_t>(std::time(nullptr))).Run();
  next_seq_[web_id] = 1;
  queued_[web_id] = 0;
  // Left in place, the old addresses would make Enqueue refuse links whose rows are now gone.
  in_frontier_.erase(web_id);
}

void Frontier::FinishRun(int64_t web_id) {
  auto s = statements_.Prepared("DELETE FROM runs WHERE web_id = ?");
  s->Bind(1, web_id).Run();
}

int64_t& Frontier::KeptFigure(std::unordered_map<int64_t, int64_t>& kept, int64_t web_id,
                              const char* sql) {
  auto known = kept.find(web_id);
  if (known != kept.end()) return known->second;
  auto s = statements_.Prepared(sql);
  s->Bind(1, web_id).Step();
  // Callers hold this reference while other sites are added; an unordered_map does not move its
  // elements when it grows.
  return kept[web_id] = s->Int(0);
}

int64_t& Frontier::NextSeq(int64_t web_id) {
  return KeptFigure(next_seq_, web_id,
                    "SELECT coalesce(max(seq), 0) + 1 FROM frontier WHERE web_id = ?");
}

bool Frontier::Enqueue(int64_t web_id, const std::string& url, int64_t depth) {
  absl::flat_hash_set<std::string>& seen = in_frontier_[web_id];
  if (seen.contains(url)) return false;
  // Both figures are read before the insert: a first read after it would already include the new
  // row, and the increments would count it twice.
  int64_t& next_seq = NextSeq(web_id);
  int64_t& queued = Queued(web_id);
  auto s = statements_.Prepared(
      "INSERT OR IGNORE INTO frontier(web_id, url, depth, seq) VALUES(?, ?, ?, ?)");
  s->Bind(1, web_id).Bind(2, url).Bind(3, depth).Bind(4, next_seq).Run();
  seen.insert(url);
  if (statements_.Changes() == 0) return false;
  ++next_seq;
  ++queued;
  return true;
}

void Frontier::Requeue(int64_t web_id, const std::string& url, int64_t depth) {
  if (Enqueue(web_id, url, depth)) return;
  int64_t& next_seq = NextSeq(web_id);
  // An address still waiting matches no row here and keeps its place in the queue.
  auto s = statements_.Prepared(
      "UPDATE frontier SET done = 0, seq = ? WHERE web_id = ? AND url = ? AND done = 1");
  s->Bind(1, next_seq).Bind(2, web_id).Bind(3, url).Run();
  if (statements_.Changes() == 0) return;
  ++next_seq;
  ++Queued(web_id);
}

std::optional<FrontierEntry> Frontier::NextQueued(int64_t web_id) {
  std::vector<FrontierEntry> next = NextQueued(web_id, 1);
  if (next.empty()) return std::nullopt;
  return std::move(next.front());
}

// Reading does not claim an entry: the same addresses come back until MarkDone.
std::vector<FrontierEntry> Frontier::NextQueued(int64_t web_id, int64_t count) {
  auto s = statements_.Prepared(
      "SELECT url, depth FROM frontier WHERE web_id = ? AND done = 0 ORDER BY seq LIMIT ?");
  s->Bind(1, web_id).Bind(2, count);
  std::vector<FrontierEntry> next;
  while (s->Step()) next.push_back(FrontierEntry{s->Text(0), s->Int(1)});
  return next;
}

void Frontier::MarkDone(int64_t web_id, const std::string& url, const std::string& outcome) {
  // Read before the update: with 5 waiting, a first read after it would give 4, and the decrement
  // 3.
  int64_t& queued = Queued(web_id);
  // Queued -> done changes the count; an address already done only gets its new outcome.
  auto first = statements_.Prepared(
      "UPDATE frontier SET done = 1, outcome = ? WHERE web_id = ? AND url = ? AND done = 0");
  first->Bind(1, outcome).Bind(2, web_id).Bind(3, url).Run();
  if (statements_.Changes() > 0) {
    --queued;
    return;
  }
  auto again = statements_.Prepared("UPDATE frontier SET outcome = ? WHERE web_id = ? AND url = ?");
  again->Bind(1, outcome).Bind(2, web_id).Bind(3, url).Run();
}

int64_t& Frontier::Queued(int64_t web_id) {
  return KeptFigure(queued_, web_id, "SELECT count(*) FROM frontier WHERE web_id = ? AND done = 0");
}

int64_t Frontier::QueuedCount(int64_t web_id) {
  return Queued(web_id);
}

void Frontier::Forget() {
  next_seq_.clear();
  queued_.clear();
  in_frontier_.clear();
}

}  // namespace trovano::host

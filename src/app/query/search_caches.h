#pragma once
// What a searcher keeps between queries while the tables stay as they are: the looked-up terms,
// the groups' postings (GroupPostings) and whole answers. Everything kept is worked out from one
// commit of the tables (a searcher makes new caches with each new CorpusStatistics), so a query
// finds here exactly what it would work out itself.
//
// Threads: every member may be called from several threads at once. The lock is held only to
// find or insert an entry; entries are handed out as std::shared_ptr, so a query reads its
// terms and groups (ranking, snippets) outside any lock, and emptying a full cache never frees
// what a running query still reads. Two queries missing the same entry may both work it out:
// the first inserted is kept and given to both.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <absl/base/call_once.h>
#include <absl/base/thread_annotations.h>
#include <absl/synchronization/mutex.h>

#include "app/query/group_postings.h"
#include "app/query/search_service.h"

namespace trovano::host {

// A term as the index holds it: its word identifier (none when never indexed), its highest
// block and every page holding it.
struct StoredTerm {
  std::optional<int64_t> word_id;
  int64_t highest_block = -1;
  TermPageList list;
  std::vector<uint8_t> families_by_block;  // see TermTable::TermPages
};

// A group's postings as the cache keeps them. Their best places and counts by language
// (GroupPostings::reach_order, language_counts) are filled once, by the first query that ranks
// the group alone; the pages and shares never change.
class CachedGroup {
 public:
  // `words`: the words of the index the group stands for beside its own term (a completion).
  explicit CachedGroup(GroupPostings postings, std::vector<std::string> words = {})
      : postings_(std::move(postings)), words_(std::move(words)) {}
  CachedGroup(const CachedGroup&) = delete;
  CachedGroup& operator=(const CachedGroup&) = delete;

  // The pages and shares (not the summary: read it through Summarised).
  const GroupPostings& postings() const { return postings_; }
  const std::vector<std::string>& words() const { return words_; }
  // The postings with every place ordered by its TitleReach under `weights` and their indexed
  // pages counted by language (`languages` + 1 counts, by PageTraits::language), filled on the
  // first call; a call made meanwhile waits for it.
  const GroupPostings& Summarised(const RankingWeights& weights, size_t languages);
  // The pages as a bitmap, made on the first call, when it is worth it (PageBits::WorthIt);
  // null otherwise.
  const PageBits* Bits();

 private:
  GroupPostings postings_;
  std::vector<std::string> words_;
  absl::once_flag summarised_;
  absl::once_flag bits_made_;
  std::optional<PageBits> bits_;
};

class SearchCaches {
 public:
  // Up to `answer_entries` answers are kept (0: none).
  explicit SearchCaches(size_t answer_entries) : answer_entries_(answer_entries) {}
  SearchCaches(const SearchCaches&) = delete;
  SearchCaches& operator=(const SearchCaches&) = delete;

  // The cached entry, or null.
  std::shared_ptr<const StoredTerm> FindTerm(const std::string& term) const;
  std::shared_ptr<CachedGroup> FindGroup(const std::string& key) const;
  // Keeps the entry unless one is kept under the name already; gives the kept one.
  std::shared_ptr<const StoredTerm> AddTerm(const std::string& term, StoredTerm stored);
  std::shared_ptr<CachedGroup> AddGroup(const std::string& key, GroupPostings postings,
                                        std::vector<std::string> words = {});

  // The answer kept for the request key, if any.
  std::optional<SearchAnswer> FindAnswer(const std::string& key) const;
  // Keeps the answer (every kept answer is dropped first when as many as allowed are kept).
  void AddAnswer(const std::string& key, const SearchAnswer& answer);

  // Empties the term and group caches when they hold too many terms or too many bytes of page
  // lists; called as a query starts, so that one query's own entries are kept however large.
  void TrimWhenFull();

 private:
  mutable absl::Mutex mu_;
  std::unordered_map<std::string, std::shared_ptr<const StoredTerm>> terms_ ABSL_GUARDED_BY(mu_);
  std::unordered_map<std::string, std::shared_ptr<CachedGroup>> groups_ ABSL_GUARDED_BY(mu_);
  size_t posting_bytes_ ABSL_GUARDED_BY(mu_) = 0;  // of the terms' and groups' page lists
  const size_t answer_entries_;
  std::unordered_map<std::string, SearchAnswer> answers_ ABSL_GUARDED_BY(mu_);
};

}  // namespace trovano::host

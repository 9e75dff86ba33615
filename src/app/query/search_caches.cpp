/*
 * Keeps terms, group postings and whole answers for later queries, in three maps under one mutex.
 * The adders sum the page lists' sizes into posting_bytes_, which only TrimWhenFull resets, while
 * answers are limited by number. A group's summary and bitmap are made on demand under their own
 * once flags, outside that mutex.
 */
#include "app/query/search_caches.h"

#include "app/query/scorer.h"

namespace trovano::host {
namespace {

constexpr size_t kTermCacheEntries = 4096;
// The looked-up terms' and groups' pages a searcher keeps between queries, at most about this
// many bytes (a query's own are kept while it runs, however large).
constexpr size_t kCachedPostingBytes = size_t{256} << 20;

size_t BytesOf(const StoredTerm& term) {
  return term.list.pages.size() * (sizeof(int64_t) + sizeof(FieldCounts));
}

}  // namespace

const GroupPostings& CachedGroup::Summarised(const RankingWeights& weights, size_t languages) {
  // Only the first call's arguments take effect, so every caller must pass the same weights and
  // language count.
  absl::call_once(summarised_, [&] {
    postings_.reach_order = PlacesByReach(
        postings_, [&](const GroupShare& share) { return TitleReach(weights, share); });
    // Languages are numbered from 1: with 3 of them there are 4 counts, and language 3 uses the
    // last.
    postings_.language_counts.assign(languages + 1, 0);
    for (const GroupShare& share : postings_.shares) {
      if (share.page.indexed) ++postings_.language_counts[share.page.language];
    }
  });
  return postings_;
}

const PageBits* CachedGroup::Bits() {
  absl::call_once(bits_made_, [&] {
    if (PageBits::WorthIt(postings_.pages)) bits_.emplace(postings_.pages);
  });
  return bits_ ? &*bits_ : nullptr;
}

std::shared_ptr<const StoredTerm> SearchCaches::FindTerm(const std::string& term) const {
  absl::MutexLock lock(&mu_);
  auto found = terms_.find(term);
  return found == terms_.end() ? nullptr : found->second;
}

std::shared_ptr<CachedGroup> SearchCaches::FindGroup(const std::string& key) const {
  absl::MutexLock lock(&mu_);
  auto found = groups_.find(key);
  return found == groups_.end() ? nullptr : found->second;
}

std::shared_ptr<const StoredTerm> SearchCaches::AddTerm(const std::string& term,
                                                        StoredTerm stored) {
  auto entry = std::make_shared<const StoredTerm>(std::move(stored));
  absl::MutexLock lock(&mu_);
  auto [at, added] = terms_.emplace(term, entry);
  // Counted only when inserted, or a duplicate would raise the sum above what the maps hold.
  if (added) posting_bytes_ += BytesOf(*entry);
  return at->second;
}

std::shared_ptr<CachedGroup> SearchCaches::AddGroup(const std::string& key, GroupPostings postings,
                                                    std::vector<std::string> words) {
  auto entry = std::make_shared<CachedGroup>(std::move(postings), std::move(words));
  absl::MutexLock lock(&mu_);
  auto [at, added] = groups_.emplace(key, entry);
  if (added) posting_bytes_ += entry->postings().Bytes();
  return at->second;
}

std::optional<SearchAnswer> SearchCaches::FindAnswer(const std::string& key) const {
  absl::MutexLock lock(&mu_);
  auto found = answers_.find(key);
  if (found == answers_.end()) return std::nullopt;
  // A copy, so the caller can set its own times without changing the kept answer.
  return found->second;
}

void SearchCaches::AddAnswer(const std::string& key, const SearchAnswer& answer) {
  if (answer_entries_ == 0) return;
  absl::MutexLock lock(&mu_);
  // With 2 entries allowed, a third answer drops both and is then kept alone.
  if (answers_.size() >= answer_entries_) answers_.clear();
  answers_.emplace(key, answer);
}

void SearchCaches::TrimWhenFull() {
  absl::MutexLock lock(&mu_);
  // Either limit is enough: 4096 terms empty both maps however small their lists. They go together
  // because posting_bytes_ is one sum for the two.
  if (terms_.size() < kTermCacheEntries && posting_bytes_ <= kCachedPostingBytes) return;
  terms_.clear();
  groups_.clear();
  posting_bytes_ = 0;
}

}  // namespace trovano::host

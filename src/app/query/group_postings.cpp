/*
 * Merges the page lists of a group's word and characters into one ascending list and scores each
 * page of it as it goes. The merged list is walked once, with a PageCursor on each source list
 * moving along in step, which works only because all these lists ascend. Pages and shares stay
 * parallel: the same place in both means the same page. Two finished groups can be combined the
 * same way, and the places of one can be ordered by a caller's measure.
 */
#include "app/query/group_postings.h"

#include <algorithm>
#include <optional>
#include <utility>

namespace trovano::host {

size_t PageCursor::Seek(int64_t page_id) {
  const PageList& pages = *pages_;
  const size_t n = pages.size();
  // Walking a list along itself, or a denser one, finds the page right here.
  if (at_ < n && pages[at_] == page_id) return at_++;
  // A miss leaves at_ on the first higher page, so nothing is skipped: in 3, 7, 9 Seek(5) gives
  // kAbsent and stops at 7, and Seek(7) then gives 1. A hit steps past the page, so asking for it
  // twice in a row gives kAbsent the second time.
  at_ = static_cast<size_t>(GallopTo(pages.data() + at_, pages.data() + n, page_id) - pages.data());
  if (at_ == n || pages[at_] != page_id) return kAbsent;
  return at_++;
}

std::vector<uint32_t> PlacesByReach(const GroupPostings& group,
                                    const std::function<double(const GroupShare&)>& reach) {
  // Sorted as (reach, place) pairs, which a sort moves through memory in order, rather than
  // places whose comparison reads the shares out of order.
  std::vector<std::pair<double, uint32_t>> reaches(group.pages.size());
  for (size_t i = 0; i < reaches.size(); ++i) {
    reaches[i] = {reach(group.shares[i]), static_cast<uint32_t>(i)};
  }
  // Places ascend with page identifiers, so equal reaches keep the pages' order.
  std::sort(reaches.begin(), reaches.end(), [](const auto& a, const auto& b) {
    // `reach` must not give NaN, which would break the strict ordering std::sort relies on.
    return a.first != b.first ? a.first > b.first : a.second < b.second;
  });
  std::vector<uint32_t> places(reaches.size());
  for (size_t i = 0; i < places.size(); ++i) places[i] = reaches[i].second;
  return places;
}

GroupPostings BuildGroupPostings(const RankingWeights& weights, const TermPageList* word,
                                 const std::vector<const TermPageList*>& characters,
                                 const PageFactsOf& facts_of) {
  GroupPostings group;
  if (!characters.empty()) {
    // The pages holding every character, the rarest characters first.
    std::vector<const PageList*> lists;
    for (const TermPageList* c : characters) lists.push_back(&c->pages);
    std::sort(lists.begin(), lists.end(),
              [](const PageList* a, const PageList* b) { return a->size() < b->size(); });
    group.pages = *lists.front();
    // An intersection never grows, so starting from the shortest list bounds every later step by
    // its length.
    for (size_t i = 1; i < lists.size() && !group.pages.empty(); ++i) {
      group.pages = Intersect(group.pages, *lists[i]);
    }
    if (word) group.pages = Unite(word->pages, group.pages);
  } else if (word) {
    group.pages = word->pages;
  }
  // The new shares start at score 0, which a page without norms keeps when it holds the word.
  group.shares.resize(group.pages.size());

  std::optional<PageCursor> word_cursor;
  if (word) word_cursor.emplace(&word->pages);
  std::vector<PageCursor> character_cursors;
  for (const TermPageList* c : characters) character_cursors.emplace_back(&c->pages);
  for (size_t i = 0; i < group.pages.size(); ++i) {
    const int64_t page_id = group.pages[i];
    const PageFacts facts = facts_of(page_id);
    const LengthNorms* norms = facts.norms;
    GroupShare& share = group.shares[i];
    share.page = facts.traits;
    // The word is asked first, so a page holding both the word and its characters is scored by the
    // word alone. The character cursors then stay behind and catch up at their next Seek.
    size_t at = word_cursor ? word_cursor->Seek(page_id) : PageCursor::kAbsent;
    if (at != PageCursor::kAbsent) {
      if (norms) share.score = FieldScore(weights, word->idf, word->counts[at], *norms);
      share.in_title = word->counts[at].Get(Field::kTitle) > 0;
      continue;
    }
    // Not the word: every character (the page is in their intersection).
    double sum = 0;
    bool in_title = true;
    for (size_t k = 0; k < characters.size(); ++k) {
      const TermPageList& c = *characters[k];
      // Never kAbsent: a page without the word can only have come from the intersection of all the
      // character lists.
      size_t c_at = character_cursors[k].Seek(page_id);
      if (norms) sum += FieldScore(weights, c.idf, c.counts[c_at], *norms);
      in_title = in_title && c.counts[c_at].Get(Field::kTitle) > 0;
    }
    // With characters_only 0.5, two characters scoring 3 and 5 give 0.5 * 8 / 2 = 2. The divisor
    // is not zero, since without characters every page comes from the word's list and was handled
    // above.
    share.score = weights.characters_only * sum / static_cast<double>(characters.size());
    share.in_title = in_title;
    share.characters_only = true;
  }
  return group;
}

GroupPostings EitherGroupPostings(const GroupPostings& first, const GroupPostings& second,
                                  double second_weight) {
  GroupPostings group;
  group.pages = Unite(first.pages, second.pages);
  group.shares.reserve(group.pages.size());
  PageCursor in_first(&first.pages), in_second(&second.pages);
  for (int64_t page_id : group.pages) {
    const size_t a = in_first.Seek(page_id), b = in_second.Seek(page_id);
    GroupShare share = a != PageCursor::kAbsent ? first.shares[a] : GroupShare{};
    if (b != PageCursor::kAbsent) {
      const double weighted = second_weight * second.shares[b].score;
      // The winner's share is taken whole, in_title and characters_only included; flags are not
      // merged. Shares of 2 and 3 with a weight of 0.5 compare 2 with 1.5 and keep the first; a
      // weight of 0.8 gives 2.4 and takes the second.
      if (a == PageCursor::kAbsent || weighted > share.score) {
        share = second.shares[b];
        share.score = weighted;
      }
    }
    group.shares.push_back(share);
  }
  return group;
}

}  // namespace trovano::host

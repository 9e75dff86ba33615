/*
 * Combines ascending page lists by moving pointers forward only, or by bit operations when a list
 * is held as a bitmap. List intersection works out places first, and the common pages are then
 * read through them. GallopTo serves the case of very unequal lengths. The bitmap form answers a
 * place by adding a stored running count to the bits set below the page in its word, so it rests
 * on the same strict ascending order as the lists.
 */
#include "app/query/page_sets.h"

#include <algorithm>
#include <bit>
#include <cstddef>

namespace trovano::host {

const int64_t* GallopTo(const int64_t* from, const int64_t* end, int64_t page) {
  size_t step = 1;
  const int64_t* to = from;
  // Everything before `from` is below `page`, and `to` ends on a page that is not, or on `end`.
  // Seeking 45 in 10, 20, ... 70 probes places 0, 1 and 3, then the end, and leaves places 3 to 6
  // to the binary search, which finds 50 at 4.
  while (to != end && *to < page) {
    from = to;
    to = static_cast<size_t>(end - to) > step ? to + step : end;
    step *= 2;
  }
  return std::lower_bound(from, to, page);
}

CommonPlaces IntersectPlaces(const PageList& a, const PageList& b) {
  CommonPlaces common;
  const bool a_smaller = a.size() <= b.size();
  const PageList& small = a_smaller ? a : b;
  const PageList& large = a_smaller ? b : a;
  std::vector<uint32_t>& in_small = a_smaller ? common.in_a : common.in_b;
  std::vector<uint32_t>& in_large = a_smaller ? common.in_b : common.in_a;
  // The common pages cannot outnumber the smaller list, so this size suffices for every write
  // below.
  in_small.resize(small.size());
  in_large.resize(small.size());
  size_t n = 0;
  const int64_t *s0 = small.data(), *s_end = s0 + small.size();
  const int64_t *l0 = large.data(), *l_end = l0 + large.size();
  // 100 pages against 1599 are merged, against 1600 galloped.
  if (small.size() * 16 > large.size()) {
    const int64_t *i = s0, *j = l0;
    while (i != s_end && j != l_end) {
      int64_t x = *i, y = *j;
      // Written at every step, but n moves only on a match, so the next step overwrites a miss. On
      // a match both pointers advance, otherwise only the one at the smaller page.
      in_small[n] = static_cast<uint32_t>(i - s0);
      in_large[n] = static_cast<uint32_t>(j - l0);
      n += x == y;
      i += x <= y;
      j += y <= x;
    }
  } else {
    const int64_t* j = l0;
    for (const int64_t* i = s0; i != s_end; ++i) {
      j = GallopTo(j, l_end, *i);
      // The remaining pages of the smaller list are higher still, so none can match.
      if (j == l_end) break;
      if (*j == *i) {
        in_small[n] = static_cast<uint32_t>(i - s0);
        in_large[n++] = static_cast<uint32_t>(j - l0);
      }
    }
  }
  in_small.resize(n);
  in_large.resize(n);
  return common;
}

PageList Intersect(const PageList& a, const PageList& b) {
  const std::vector<uint32_t> in_a = IntersectPlaces(a, b).in_a;
  PageList out(in_a.size());
  for (size_t k = 0; k < in_a.size(); ++k) out[k] = a[in_a[k]];
  return out;
}

PageList Unite(const PageList& a, const PageList& b) {
  if (b.empty()) return a;
  if (a.empty()) return b;
  PageList out(a.size() + b.size());
  const int64_t *i = a.data(), *i_end = i + a.size();
  const int64_t *j = b.data(), *j_end = j + b.size();
  size_t n = 0;
  while (i != i_end && j != j_end) {
    int64_t x = *i, y = *j;
    out[n++] = std::min(x, y);
    i += x <= y;
    j += y <= x;
  }
  // At most one list has pages left here, so one of the two copies moves nothing. The final resize
  // drops the slots that shared pages saved.
  n = static_cast<size_t>(std::copy(i, i_end, out.begin() + static_cast<std::ptrdiff_t>(n)) -
                          out.begin());
  n = static_cast<size_t>(std::copy(j, j_end, out.begin() + static_cast<std::ptrdiff_t>(n)) -
                          out.begin());
  out.resize(n);
  return out;
}

bool PageBits::WorthIt(const PageList& pages) {
  // A bit and a 32-bit count a word's worth of identifiers against 8 bytes a page of the list.
  constexpr int64_t kIdentifiersPerListPage = 8 * 8 * 64 / (64 + 32);
  // The divisor comes to 42, so 100 pages are worth it up to a last identifier of 4199.
  return !pages.empty() && pages.front() >= 0 &&
         pages.back() / kIdentifiersPerListPage < static_cast<int64_t>(pages.size());
}

PageBits::PageBits(const PageList& pages) {
  // The last page is the highest, so it alone sets the size: 130 needs 3 words. Identifiers must
  // not be negative, as they become indexes and shift counts.
  const size_t words = pages.empty() ? 0 : static_cast<size_t>(pages.back() / 64) + 1;
  words_.assign(words, 0);
  before_.assign(words, 0);
  for (int64_t page : pages) {
    words_[static_cast<size_t>(page / 64)] |= uint64_t{1} << (page % 64);
  }
  uint32_t count = 0;
  for (size_t w = 0; w < words; ++w) {
    before_[w] = count;
    count += static_cast<uint32_t>(std::popcount(words_[w]));
  }
}

uint32_t PageBits::PlaceOf(int64_t page_id) const {
  if (page_id < 0) return UINT32_MAX;
  const size_t w = static_cast<size_t>(page_id / 64);
  if (w >= words_.size()) return UINT32_MAX;
  const uint64_t bit = uint64_t{1} << (page_id % 64);
  if ((words_[w] & bit) == 0) return UINT32_MAX;
  // For pages 3, 64 and 70, page 70 is bit 6 of word 1: one page lies before that word and one bit
  // below it, so its place is 2.
  return before_[w] + static_cast<uint32_t>(std::popcount(words_[w] & (bit - 1)));
}

CommonPlaces IntersectPlaces(const PageBits& a, const PageBits& b) {
  CommonPlaces common;
  const size_t words = std::min(a.words_.size(), b.words_.size());
  for (size_t w = 0; w < words; ++w) {
    const uint64_t x = a.words_[w], y = b.words_[w];
    // Each round takes the lowest common bit and then clears it, so places come out ascending.
    // With x = 1011 and y = 1010 in binary, the first common bit is bit 1, at place 1 in x and 0
    // in y.
    for (uint64_t both = x & y; both != 0; both &= both - 1) {
      const uint64_t below = (both & -both) - 1;
      common.in_a.push_back(a.before_[w] + static_cast<uint32_t>(std::popcount(x & below)));
      common.in_b.push_back(b.before_[w] + static_cast<uint32_t>(std::popcount(y & below)));
    }
  }
  return common;
}

CommonPlaces IntersectPlaces(const PageList& a, const PageBits& b) {
  CommonPlaces common;
  for (size_t i = 0; i < a.size(); ++i) {
    const uint32_t at = b.PlaceOf(a[i]);
    if (at == UINT32_MAX) continue;
    common.in_a.push_back(static_cast<uint32_t>(i));
    common.in_b.push_back(at);
  }
  return common;
}

}  // namespace trovano::host

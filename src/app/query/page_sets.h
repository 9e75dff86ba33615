#pragma once
// Sets of pages as lists of page identifiers in strictly ascending order, and the two set
// operations a query combines its words' pages with. Both give exactly what std::set_intersection
// and std::set_union give on such lists, faster on the lists of common words: lists of like sizes
// are merged without branches on the data, and a list far shorter than the other is looked up in
// it by galloping, so the cost follows the shorter list.
//
// Threads: pure functions over values.

#include <cstdint>
#include <vector>

namespace trovano::host {

using PageList = std::vector<int64_t>;  // page identifiers, strictly ascending

PageList Intersect(const PageList& a, const PageList& b);
PageList Unite(const PageList& a, const PageList& b);

// The first place in the ascending range [from, end) whose page is not below `page`, found by
// galloping from `from`, so the cost follows the distance moved, not the range.
const int64_t* GallopTo(const int64_t* from, const int64_t* end, int64_t page);

// Where the pages both lists hold lie in each: a[in_a[k]] == b[in_b[k]], ascending (Intersect
// gives those pages).
struct CommonPlaces {
  std::vector<uint32_t> in_a;
  std::vector<uint32_t> in_b;
};
CommonPlaces IntersectPlaces(const PageList& a, const PageList& b);

// A page list as one bit per page identifier, with the count of the list's pages before each
// 64 identifiers, so that a page's place in the list is found without searching. Worth it for
// the list of a word on a large share of the pages: intersecting two such lists costs one pass
// over their bitmaps' words and one step per common page, not one step per page of either.
class PageBits {
 public:
  // True when the bitmap of `pages` (identifiers not negative) takes no more memory than the
  // list itself.
  static bool WorthIt(const PageList& pages);
  explicit PageBits(const PageList& pages);

  // The page's place in the list, or UINT32_MAX when the list lacks it.
  uint32_t PlaceOf(int64_t page_id) const;

  friend CommonPlaces IntersectPlaces(const PageBits& a, const PageBits& b);

 private:
  std::vector<uint64_t> words_;   // bit i of word w: page w * 64 + i
  std::vector<uint32_t> before_;  // by word: the list's pages in the words before it
};

// The intersection of two lists held as bitmaps (IntersectPlaces of their lists).
CommonPlaces IntersectPlaces(const PageBits& a, const PageBits& b);
// The intersection of a list and a list held as a bitmap, at one look-up per page of `a`.
CommonPlaces IntersectPlaces(const PageList& a, const PageBits& b);

}  // namespace trovano::host

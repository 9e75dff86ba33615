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

}  // namespace trovano::host

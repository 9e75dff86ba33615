#include "app/query/page_sets.h"

#include <algorithm>
#include <cstddef>

namespace trovano::host {

const int64_t* GallopTo(const int64_t* from, const int64_t* end, int64_t page) {
  size_t step = 1;
  const int64_t* to = from;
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
  in_small.resize(small.size());
  in_large.resize(small.size());
  size_t n = 0;
  const int64_t *s0 = small.data(), *s_end = s0 + small.size();
  const int64_t *l0 = large.data(), *l_end = l0 + large.size();
  if (small.size() * 16 > large.size()) {
    const int64_t *i = s0, *j = l0;
    while (i != s_end && j != l_end) {
      int64_t x = *i, y = *j;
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
  n = static_cast<size_t>(std::copy(i, i_end, out.begin() + static_cast<std::ptrdiff_t>(n)) -
                          out.begin());
  n = static_cast<size_t>(std::copy(j, j_end, out.begin() + static_cast<std::ptrdiff_t>(n)) -
                          out.begin());
  out.resize(n);
  return out;
}

}  // namespace trovano::host

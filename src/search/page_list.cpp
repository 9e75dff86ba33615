#include "search/page_list.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <limits>
#include <utility>
#include <vector>

#include "shared/error.h"
#include "shared/text.h"

namespace trovano::page_list {
namespace {

constexpr int64_t kInt32Min = std::numeric_limits<int32_t>::min();
constexpr int64_t kInt32Max = std::numeric_limits<int32_t>::max();
// Characters reserved per value of a result: a page number of nine digits and its comma.
constexpr size_t kCharsPerValue = 10;

int32_t CheckedInt32(int64_t value) {
  if (value < kInt32Min || value > kInt32Max) throw Error(ErrorNumber::kOverflow);
  return static_cast<int32_t>(value);
}

// Reads the entry that starts at `pos` by ParseInteger and moves `pos` past its comma; false
// when no comma is left.
[[gnu::noinline, gnu::cold]] bool ReadEntrySlowly(std::u16string_view text, size_t& pos,
                                                  int32_t& value) {
  const size_t comma = text.find(u',', pos);
  if (comma == std::u16string_view::npos) return false;
  value = ParseInteger(text.substr(pos, comma - pos));
  pos = comma + 1;
  return true;
}

// Reads the entry that starts at `pos` and moves `pos` past its comma. False when no comma is
// left (the text after the last comma is never read). The common entry of one to nine digits
// is read in one pass that also finds its comma; anything else (signs, blanks, ten digits or
// more, not a number) goes to ParseInteger, so both paths give the same values and errors.
[[gnu::always_inline]] inline bool ReadEntry(std::u16string_view text, size_t& pos,
                                             int32_t& value) {
  const char16_t* const begin = text.data() + pos;
  const char16_t* const end = text.data() + text.size();
  const char16_t* const digits_end = end - begin > 9 ? begin + 9 : end;
  const char16_t* p = begin;
  uint32_t digits_value = 0;
  while (p < digits_end && static_cast<uint32_t>(*p - u'0') <= 9) {
    digits_value = digits_value * 10 + static_cast<uint32_t>(*p - u'0');
    ++p;
  }
  if (p < end && *p == u',' && p > begin) [[likely]] {
    value = static_cast<int32_t>(digits_value);
    pos = static_cast<size_t>(p - text.data()) + 1;
    return true;
  }
  return ReadEntrySlowly(text, pos, value);
}

// Walks the entries of a list, decoding a coded list on the way. Peek reads the next value
// without taking it; Take moves past it and, for a coded list, makes it the running value from
// which the next gap is subtracted. After `limit` entries taken the list counts as run out.
class EntryWalker {
 public:
  EntryWalker(std::u16string_view text, bool coded, int32_t limit)
      : text_(text), coded_(coded), limit_(limit) {}

  [[gnu::always_inline]] bool Peek(int32_t& value) {
    if (!peeked_) {
      if (taken_ >= limit_) return false;
      next_pos_ = pos_;
      int32_t entry = 0;
      if (!ReadEntry(text_, next_pos_, entry)) return false;
      peeked_value_ = (coded_ && taken_ > 0) ? CheckedInt32(int64_t{running_} - entry) : entry;
      peeked_ = true;
    }
    value = peeked_value_;
    return true;
  }

  // Only after a successful Peek.
  [[gnu::always_inline]] void Take() {
    pos_ = next_pos_;
    running_ = peeked_value_;
    peeked_ = false;
    ++taken_;
  }

  [[gnu::always_inline]] bool Next(int32_t& value) {
    if (!Peek(value)) return false;
    Take();
    return true;
  }

 private:
  std::u16string_view text_;
  bool coded_;
  int32_t limit_;
  size_t pos_ = 0;
  size_t next_pos_ = 0;
  int32_t taken_ = 0;
  int32_t running_ = 0;
  bool peeked_ = false;
  int32_t peeked_value_ = 0;
};

// The upper bound of the number of entries a text can hold: every entry that reads without
// error has at least one character and its comma.
size_t MaxEntries(std::u16string_view text) {
  return text.size() / 2;
}

// Writes a result into one buffer reserved up front, so appending never reallocates while the
// plan holds; a value longer than planned for (ten digits, a sign) still gets all its
// characters. The reservation is not filled, so a short result touches little memory.
class PageListBuilder {
 public:
  explicit PageListBuilder(size_t values) { text_.reserve(values * kCharsPerValue); }

  [[gnu::always_inline]] void Append(int32_t value) {
    char16_t digits[kLongestValue];
    char16_t* const digits_end = digits + kLongestValue;
    char16_t* p = digits_end;
    *--p = u',';
    uint32_t magnitude = value < 0 ? 0u - static_cast<uint32_t>(value) : value;
    do {
      *--p = static_cast<char16_t>(u'0' + magnitude % 10);
      magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0) *--p = u'-';
    text_.append(p, static_cast<size_t>(digits_end - p));
    ++count_;
  }

  void AppendText(std::u16string_view entry) {
    text_.append(entry);
    text_.push_back(u',');
    ++count_;
  }

  int32_t count() const { return count_; }
  std::u16string Finish() && { return std::move(text_); }

 private:
  // "-2147483648," is the longest value with its comma.
  static constexpr size_t kLongestValue = 12;

  std::u16string text_;
  int32_t count_ = 0;
};

size_t Planned(int32_t cap, size_t entries) {
  return std::min(static_cast<size_t>(std::max(cap, 0)), entries);
}

// The high and low bound of a list argument: the given ones, or, when the high bound is 0, the
// first and last entries as written. False when the list has no entry.
bool ResolveBounds(const ListArgument& list, int32_t& high, int32_t& low) {
  high = list.high;
  low = list.low;
  if (high != 0) return true;
  size_t pos = 0;
  if (!ReadEntry(list.text, pos, high)) return false;
  const size_t last_comma = list.text.rfind(u',');
  const size_t before = list.text.rfind(u',', last_comma == 0 ? 0 : last_comma - 1);
  size_t last_start =
      (before == std::u16string_view::npos || before >= last_comma) ? 0 : before + 1;
  return ReadEntry(list.text, last_start, low);
}

// The set of values already appended by ListDistinct: open addressing with linear probing in
// one allocation (a few hundred values per call, so no node per value).
class AppendedValues {
 public:
  explicit AppendedValues(size_t expected) {
    size_t slots = 16;
    while (slots < expected * 2) slots *= 2;
    slots_.assign(slots, Slot{});
    mask_ = slots - 1;
  }

  // True when `value` was not in the set (and is now).
  bool Insert(int32_t value) {
    if (size_ * 2 >= slots_.size()) Grow();
    return InsertNew(value);
  }

 private:
  struct Slot {
    int32_t value = 0;
    bool used = false;
  };

  bool InsertNew(int32_t value) {
    // Fibonacci hashing spreads neighbouring page numbers over the table.
    size_t i = static_cast<size_t>((static_cast<uint32_t>(value) * 0x9E3779B9u) >> 7) & mask_;
    while (slots_[i].used) {
      if (slots_[i].value == value) return false;
      i = (i + 1) & mask_;
    }
    slots_[i] = Slot{value, true};
    ++size_;
    return true;
  }

  void Grow() {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(old.size() * 2, Slot{});
    mask_ = slots_.size() - 1;
    size_ = 0;
    for (const Slot& slot : old) {
      if (slot.used) InsertNew(slot.value);
    }
  }

  std::vector<Slot> slots_;
  size_t mask_ = 0;
  size_t size_ = 0;
};

std::atomic<bool> seed_fixed{false};
std::atomic<uint64_t> fixed_seed{0};

// The shuffle's random source: xoshiro256** with its state filled by splitmix64 from one seed.
// Seeding costs four steps, where a Mersenne twister fills and twists 312 words before its first
// draw; a search seeds once per shuffle, up to a few hundred times.
class ShuffleRandom {
 public:
  explicit ShuffleRandom(uint64_t seed) {
    for (uint64_t& word : state_) word = SplitMix(seed);
  }

  uint64_t Next() {
    const uint64_t result = std::rotl(state_[1] * 5, 7) * 9;
    const uint64_t t = state_[1] << 17;
    state_[2] ^= state_[0];
    state_[3] ^= state_[1];
    state_[1] ^= state_[2];
    state_[0] ^= state_[3];
    state_[2] ^= t;
    state_[3] = std::rotl(state_[3], 45);
    return result;
  }

  // Uniform in [0, 1) from the top 53 bits of one draw.
  double Unit() { return static_cast<double>(Next() >> 11) * 0x1.0p-53; }

 private:
  static uint64_t SplitMix(uint64_t& x) {
    uint64_t z = (x += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }

  uint64_t state_[4];
};

ShuffleRandom SeededRandom() {
  if (seed_fixed.load()) return ShuffleRandom(fixed_seed.load());
  const auto ticks = std::chrono::high_resolution_clock::now().time_since_epoch().count();
  return ShuffleRandom(static_cast<uint64_t>(ticks));
}

}  // namespace

std::u16string PostingDecode(std::u16string_view text, bool coded, int32_t cap) {
  if (text.empty()) return {};
  EntryWalker walker(text, coded, kEntryScanLimit);
  PageListBuilder result(Planned(cap, MaxEntries(text)));
  int32_t value = 0;
  while (walker.Next(value)) {
    result.Append(value);
    if (result.count() >= cap) break;
  }
  return std::move(result).Finish();
}

std::u16string ListIntersect(const ListArgument& x, const ListArgument& y, int32_t cap) {
  if (x.text.empty() || y.text.empty()) return {};
  int32_t high_x = 0, low_x = 0, high_y = 0, low_y = 0;
  if (!ResolveBounds(x, high_x, low_x) || !ResolveBounds(y, high_y, low_y)) return {};
  if (low_x > high_y || low_y > high_x) return {};
  const int32_t lower = std::max(low_x, low_y);

  EntryWalker walk_x(x.text, x.coded, kIntersectScanLimit);
  EntryWalker walk_y(y.text, y.coded, std::numeric_limits<int32_t>::max());
  PageListBuilder result(Planned(cap, std::min(MaxEntries(x.text), MaxEntries(y.text))));
  int32_t x_value = 0, y_value = 0;
  while (walk_x.Next(x_value)) {
    if (x_value < lower) break;
    // One walk of Y: skip the larger values; stop at the first one not above x (taking it
    // only when it equals x, so a smaller one is seen again by the next x).
    for (int32_t read = 0; read < kIntersectScanLimit && walk_y.Peek(y_value); ++read) {
      if (y_value < lower || y_value < x_value) break;
      walk_y.Take();
      if (y_value == x_value) {
        result.Append(x_value);
        break;
      }
    }
    if (result.count() >= cap) break;
  }
  return std::move(result).Finish();
}

std::u16string ListMerge(const ListArgument& x, const ListArgument& y, int32_t cap) {
  EntryWalker walk_x(x.text, x.coded, kEntryScanLimit);
  EntryWalker walk_y(y.text, y.coded, kEntryScanLimit);
  PageListBuilder result(Planned(cap, MaxEntries(x.text) + MaxEntries(y.text)));
  int32_t x_value = 0, y_value = 0;
  while (true) {
    const bool has_x = walk_x.Peek(x_value);
    const bool has_y = walk_y.Peek(y_value);
    if (!has_x && !has_y) break;
    if (has_x && (!has_y || x_value > y_value)) {
      result.Append(x_value);
      walk_x.Take();
    } else if (!has_x || y_value > x_value) {
      result.Append(y_value);
      walk_y.Take();
    } else {
      result.Append(x_value);
      walk_x.Take();
      walk_y.Take();
    }
    if (result.count() >= cap) break;
  }
  return std::move(result).Finish();
}

std::u16string ListInterleave(std::u16string_view x, std::u16string_view y, int32_t cap) {
  if (x.empty()) return std::u16string(y);
  if (y.empty()) return std::u16string(x);
  EntryWalker walk_x(x, false, kEntryScanLimit);
  EntryWalker walk_y(y, false, kEntryScanLimit);
  PageListBuilder result(Planned(cap, MaxEntries(x) + MaxEntries(y)) + 1);
  int32_t x_value = 0, y_value = 0;
  while (true) {
    const bool took_x = walk_x.Next(x_value);
    if (took_x) result.Append(x_value);
    const bool took_y = walk_y.Next(y_value);
    if (took_y && !(took_x && y_value == x_value)) result.Append(y_value);
    if (!took_x && !took_y) break;
    if (result.count() >= cap) break;
  }
  return std::move(result).Finish();
}

namespace {

// The entries of a page list: the text before its final comma split at commas; the list ","
// holds one empty entry. Views into `list`.
void AppendEntries(std::u16string_view list, std::vector<std::u16string_view>& entries) {
  if (list.empty()) return;
  if (list.back() == u',') list.remove_suffix(1);
  for (size_t start = 0;;) {
    const size_t comma = list.find(u',', start);
    if (comma == std::u16string_view::npos) {
      entries.push_back(list.substr(start));
      break;
    }
    entries.push_back(list.substr(start, comma - start));
    start = comma + 1;
  }
}

// Step 3 of the shuffle: for each position but the last, swap with a drawn position, any one
// of the list's (the last included), the nearest to r x (n - 1).
void ShuffleEntries(std::vector<std::u16string_view>& entries) {
  ShuffleRandom random = SeededRandom();
  const size_t n = entries.size();
  for (size_t i = 0; i + 1 < n; ++i) {
    const size_t j = NearestEven(random.Unit() * static_cast<double>(n - 1));
    std::swap(entries[i], entries[j]);
  }
}

std::u16string JoinEntries(const std::vector<std::u16string_view>& entries) {
  PageListBuilder result(entries.size());
  for (std::u16string_view entry : entries) result.AppendText(entry);
  return std::move(result).Finish();
}

}  // namespace

std::u16string ListShuffle(std::u16string_view list) {
  if (list.empty()) return {};
  std::vector<std::u16string_view> entries;
  AppendEntries(list, entries);
  ShuffleEntries(entries);
  return JoinEntries(entries);
}

void ShuffledList::Append(std::u16string list) {
  if (list.empty()) return;
  AppendEntries(texts_.emplace_back(std::move(list)), entries_);
}

void ShuffledList::Assign(std::u16string list) {
  texts_.clear();
  entries_.clear();
  Append(std::move(list));
}

void ShuffledList::Shuffle() {
  if (!entries_.empty()) ShuffleEntries(entries_);
}

std::u16string ShuffledList::Text() const {
  return JoinEntries(entries_);
}

std::u16string ListDistinct(std::u16string_view list, int32_t cap) {
  if (list.empty()) return {};
  const size_t planned = Planned(cap, MaxEntries(list));
  EntryWalker walker(list, false, kEntryScanLimit);
  PageListBuilder result(planned);
  AppendedValues appended(planned);
  int32_t value = 0;
  while (walker.Next(value)) {
    if (!appended.Insert(value)) continue;
    result.Append(value);
    if (result.count() >= cap) break;
  }
  return std::move(result).Finish();
}

void SetShuffleSeedForTesting(std::optional<uint64_t> seed) {
  fixed_seed.store(seed.value_or(0));
  seed_fixed.store(seed.has_value());
}

}  // namespace trovano::page_list

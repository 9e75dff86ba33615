/*
 * Hashes neighbouring words of a text into a bit filter and tests a query's pairs against it.
 * WordPairFilter and MayHoldWordPair must agree on WordPairKey and the probes of ForEachBit:
 * filters stay in the database, and changing either would make stored ones miss pairs their texts
 * hold. The filter size may vary, since readers take it from the filter itself.
 */
#include "app/store/word_pairs.h"

#include <algorithm>
#include <vector>

#include "shared/text.h"

namespace trovano::host {
namespace {

// Bits of the filter for each pair, and bits set for a pair: about 2 % of the pairs a text
// lacks pass.
constexpr size_t kBitsPerPair = 8;
constexpr uint64_t kProbes = 4;

uint64_t Mixed(uint64_t hash) {
  hash ^= hash >> 33;
  hash *= 0xff51afd7ed558ccdULL;
  hash ^= hash >> 33;
  hash *= 0xc4ceb9fe1a85ec53ULL;
  return hash ^ (hash >> 33);
}

// The bits of a pair in a filter of `bits` bits.
template <typename Visit>
void ForEachBit(uint64_t key, size_t bits, Visit visit) {
  // The count of bits must not be zero. It is a multiple of 8 here, so an odd step sends the four
  // probes to four different bits.
  const uint64_t step = (key >> 32) | 1;
  for (uint64_t probe = 0; probe < kProbes; ++probe) visit((key + probe * step) % bits);
}

struct Word {
  size_t start = 0;
  size_t end = 0;
};

std::vector<Word> WordsOf(std::u16string_view text) {
  std::vector<Word> words;
  for (size_t at = 0; at < text.size();) {
    if (!IsAsciiAlnum(text[at])) {
      ++at;
      continue;
    }
    size_t end = at;
    while (end < text.size() && IsAsciiAlnum(text[end])) ++end;
    words.push_back({at, end});
    at = end;
  }
  return words;
}

}  // namespace

uint64_t WordPairKey(std::u16string_view first, std::u16string_view second) {
  uint64_t hash = 14695981039346656037ULL;
  auto add = [&](char16_t unit) { hash = (hash ^ AsciiLower(unit)) * 1099511628211ULL; };
  for (char16_t unit : first) add(unit);
  // The space keeps "ab c" and "a bc" from hashing the same units.
  add(u' ');
  for (char16_t unit : second) add(unit);
  return Mixed(hash);
}

std::string WordPairFilter(std::u16string_view text) {
  const std::vector<Word> words = WordsOf(text);
  std::vector<uint64_t> keys;
  for (size_t w = 1; w < words.size(); ++w) {
    // Words at 0 to 3 and 11 to 14 have a gap of 8 and still pair; with a gap of 9 they do not.
    if (words[w].start - words[w - 1].end > kLongestWordGap) continue;
    keys.push_back(
        WordPairKey(text.substr(words[w - 1].start, words[w - 1].end - words[w - 1].start),
                    text.substr(words[w].start, words[w].end - words[w].start)));
  }
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  // One byte per distinct pair, hence the removal of duplicates first; a text without pairs gives
  // an empty filter.
  std::string filter(keys.size() * kBitsPerPair / 8, '\0');
  for (uint64_t key : keys) {
    ForEachBit(key, filter.size() * 8,
               [&](uint64_t bit) { filter[bit / 8] |= char(1 << bit % 8); });
  }
  return filter;
}

bool MayHoldWordPair(std::string_view filter, uint64_t key) {
  // The text had no pairs; returning here also keeps ForEachBit from taking a remainder by zero.
  if (filter.empty()) return false;
  bool held = true;
  ForEachBit(key, filter.size() * 8, [&](uint64_t bit) {
    held = held && (static_cast<unsigned char>(filter[bit / 8]) >> (bit % 8) & 1) != 0;
  });
  return held;
}

bool WordPairs::Present() {
  present_ = present_ || HasTable(statements_.database(), "page_word_pairs");
  return present_;
}

void WordPairs::Keep(int64_t page_id, std::u16string_view cached_text) {
  auto put =
      statements_.Prepared("INSERT OR REPLACE INTO page_word_pairs(page_id, filter) VALUES(?, ?)");
  put->Bind(1, page_id).BindBlob(2, WordPairFilter(cached_text)).Run();
}

std::optional<std::string> WordPairs::Filter(int64_t page_id) {
  // None means unknown, unlike a stored empty filter, which rules out every pair.
  if (!Present()) return std::nullopt;
  auto get = statements_.Prepared("SELECT filter FROM page_word_pairs WHERE page_id = ?");
  get->Bind(1, page_id);
  if (!get->Step()) return std::nullopt;
  return std::string(get->Blob(0));
}

}  // namespace trovano::host

/*
 * Packs per-field counts and turns lists of (key, counts) into bytes and back. EncodeTermEntries
 * writes key differences and reordered counts through PutVarint; DecodeTermEntries reads them with
 * GetVarint, choosing the form by the first byte and throwing on damaged input.
 */
#include "app/store/term_postings.h"

#include <algorithm>
#include <limits>

#include "shared/error.h"

namespace trovano::host {

void FieldCounts::Add(Field field, int occurrences) {
  // Negative occurrences count as 0 and the sum stops at 255, so it cannot spill into the next
  // field's byte.
  int now = std::min(255, Get(field) + std::max(0, occurrences));
  packed_ = (packed_ & ~(0xFFu << Shift(field))) | (static_cast<uint32_t>(now) << Shift(field));
}

void PutVarint(std::string* out, uint64_t value) {
  while (value >= 0x80) {
    // Seven bits go out at a time, lowest first, with the high bit set while more follow: 300
    // becomes 0xAC 0x02.
    out->push_back(static_cast<char>((value & 0x7F) | 0x80));
    value >>= 7;
  }
  out->push_back(static_cast<char>(value));
}

uint64_t GetVarint(std::string_view bytes, size_t* at) {
  uint64_t value = 0;
  // Ten bytes at most, at shifts 0 to 63; a tenth byte that still announces another is an error.
  for (int shift = 0; shift < 64; shift += 7) {
    if (*at >= bytes.size()) throw Error(ErrorNumber::kTypeMismatch, "truncated term list");
    auto byte = static_cast<uint8_t>(bytes[(*at)++]);
    value |= static_cast<uint64_t>(byte & 0x7F) << shift;
    if ((byte & 0x80) == 0) return value;
  }
  throw Error(ErrorNumber::kTypeMismatch, "overlong number in a term list");
}

namespace {

// The first byte of a list in the compact form.
constexpr char kCompactForm = '\0';

// The packed counts with their bytes reversed: the field most terms have in the lowest byte.
uint32_t CountsOrder(uint32_t packed) {
  // A term found 3 times in the body alone is packed as 0x03000000, four varint bytes; reversed it
  // is 3, a single byte. Applying the swap twice restores the value.
  return __builtin_bswap32(packed);
}

}  // namespace

std::string EncodeTermEntries(const std::vector<TermEntry>& entries) {
  std::string out;
  if (entries.empty()) return out;
  out.reserve(1 + entries.size() * 3);
  out.push_back(kCompactForm);
  int64_t previous = 0;
  for (const TermEntry& entry : entries) {
    // A key below its predecessor would wrap to a huge unsigned step here, hence the need for
    // ascending keys.
    PutVarint(&out, static_cast<uint64_t>(entry.key - previous));
    PutVarint(&out, CountsOrder(entry.counts.packed()));
    previous = entry.key;
  }
  return out;
}

std::vector<TermEntry> DecodeTermEntries(std::string_view bytes) {
  std::vector<TermEntry> entries;
  const bool compact = !bytes.empty() && bytes.front() == kCompactForm;
  size_t at = compact ? 1 : 0;
  entries.reserve((bytes.size() - at) / 2);
  int64_t key = 0;
  while (at < bytes.size()) {
    uint64_t step = GetVarint(bytes, &at);
    // A damaged list could step past the largest key: that is no list this code wrote.
    if (step > static_cast<uint64_t>(std::numeric_limits<int64_t>::max() - key)) {
      throw Error(ErrorNumber::kTypeMismatch, "bad key in a term list");
    }
    key += static_cast<int64_t>(step);
    uint64_t counts = GetVarint(bytes, &at);
    if (counts > 0xFFFFFFFFu) throw Error(ErrorNumber::kTypeMismatch, "bad counts in a term list");
    uint32_t packed = static_cast<uint32_t>(counts);
    entries.push_back({key, FieldCounts::FromPacked(compact ? CountsOrder(packed) : packed)});
  }
  return entries;
}

}  // namespace trovano::host

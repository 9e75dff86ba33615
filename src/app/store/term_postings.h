#pragma once
// What the host keeps of a page's terms beside the word index: for each term, how often it
// occurs in each field of the page, and the compact byte form in which those counts are stored
// (a page's terms while it waits for its block to be rewritten; a term's pages per block for
// ranking).
//
// Byte form: unsigned LEB128 varints. A list of (key, counts) pairs with keys ascending is
// written as a zero byte, then (key - previous key, counts) pairs, the first key against 0, the
// counts with the bytes of the packed value in reverse order (the whole text first, the title
// last): nearly every term is in the whole text, most of them nowhere else or in the main text
// too, and so take one or two bytes instead of four. Lists written before this form have no
// leading zero byte and the packed value as it is; their first key, at least 1, never starts
// with a zero byte, so both forms are read. An empty list is no bytes. Decoding rejects a
// truncated or overlong varint, and a key past the largest int64, with trovano::Error 13
// instead of reading past the end.
//
// Thread safety: plain values and pure functions.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace trovano::host {

// The fields of a page, each weighted on its own by ranking.
enum class Field : int {
  kTitle = 0,        // the page's title
  kDescription = 1,  // its meta description
  kMain = 2,         // the main text that content extraction keeps
  kBody = 3,         // every visible text of the page (navigation and footers included)
};
inline constexpr int kFieldCount = 4;

// Occurrences of one term in each field, each capped at 255, packed into one integer (field f
// in bits 8f .. 8f+7).
class FieldCounts {
 public:
  FieldCounts() = default;
  static FieldCounts FromPacked(uint32_t packed) {
    FieldCounts counts;
    counts.packed_ = packed;
    return counts;
  }
  uint32_t packed() const { return packed_; }
  int Get(Field field) const { return static_cast<int>((packed_ >> Shift(field)) & 0xFF); }
  void Add(Field field, int occurrences = 1);
  // True when the term is in the title or the description (the title family of the index).
  bool InTitleFamily() const { return (packed_ & 0xFFFF) != 0; }
  // True when the page's own text holds the term: its title, description or main text, not
  // only its navigation or footer.
  bool InOwnText() const { return (packed_ & 0xFFFFFF) != 0; }
  bool Empty() const { return packed_ == 0; }

 private:
  static int Shift(Field field) { return 8 * static_cast<int>(field); }
  uint32_t packed_ = 0;
};

struct TermEntry {
  int64_t key;  // a word identifier (a page's terms) or a page identifier (a term's pages)
  FieldCounts counts;
};

// Appends `value` as a varint.
void PutVarint(std::string* out, uint64_t value);
// Reads a varint at *at, advancing it; Error 13 on a truncated or overlong varint.
uint64_t GetVarint(std::string_view bytes, size_t* at);

// Entries must have ascending, distinct keys.
std::string EncodeTermEntries(const std::vector<TermEntry>& entries);
std::vector<TermEntry> DecodeTermEntries(std::string_view bytes);

}  // namespace trovano::host

#pragma once
// Searches in UTF-16 text that the C library's memchr does for them: the page scanners look for
// a handful of ASCII characters ("<", "&", line breaks) in long pages, and memchr checks many
// bytes a step where a loop over the code units checks one.
//
// A unit of 1..255 is found by its low byte; a hit at an odd byte offset, or whose high byte
// differs, is skipped and the search goes on from the next byte, so every byte is examined
// once. Any other unit, and a machine that is not little-endian, use the plain search. The
// results are exactly those of std::u16string_view::find.
//
// Thread safety: pure functions.

#include <bit>
#include <cstddef>
#include <cstring>
#include <string_view>

namespace trovano {

// The first position at or after `pos` holding `unit`, or npos.
inline size_t FindUnit(std::u16string_view text, char16_t unit, size_t pos = 0) {
  if (std::endian::native != std::endian::little || unit == 0 || unit > 0xFF) {
    return text.find(unit, pos);
  }
  if (pos >= text.size()) return std::u16string_view::npos;
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const size_t size = text.size() * 2;
  for (size_t offset = pos * 2; offset < size;) {
    const void* hit = std::memchr(bytes + offset, unit, size - offset);
    if (hit == nullptr) break;
    const size_t at = static_cast<size_t>(static_cast<const unsigned char*>(hit) - bytes);
    if (at % 2 == 0 && text[at / 2] == unit) return at / 2;
    offset = at + 1;
  }
  return std::u16string_view::npos;
}

// The first position at or after `pos` where `word` stands, or npos; an empty word is found at
// `pos` when `pos` is within the text. The search looks for the word's unit at `anchor` (the
// caller picks one that is rare in the text searched) and compares the rest around it.
inline size_t FindText(std::u16string_view text, std::u16string_view word, size_t pos = 0,
                       size_t anchor = 0) {
  if (word.empty() || anchor >= word.size() || pos > text.size()) return text.find(word, pos);
  for (size_t a = FindUnit(text, word[anchor], pos + anchor); a != std::u16string_view::npos;
       a = FindUnit(text, word[anchor], a + 1)) {
    const size_t begin = a - anchor;
    if (text.size() - begin < word.size()) break;
    if (text.compare(begin, word.size(), word) == 0) return begin;
  }
  return std::u16string_view::npos;
}

}  // namespace trovano

#pragma once
// The pieces of tag scanning that the cleaning chain's linear scanners and content extraction's
// block scanners share, each matching what the regular-expression engine matches: its ASCII
// white space (\s), its ASCII-only case folding, and an end tag "<\s*/\s*name\s*>".
//
// Thread safety: pure functions.

#include <cstddef>
#include <string_view>

#include "shared/text.h"

namespace trovano::html_tags {

// The regular-expression engine's \s: blank, tab, line feed, vertical tab, form feed, return.
inline bool IsSpace(char16_t c) {
  return c == u' ' || (c >= 9 && c <= 13);
}

// The first position at or after `pos` that holds no \s character.
inline size_t SkipSpaces(std::u16string_view text, size_t pos) {
  while (pos < text.size() && IsSpace(text[pos])) ++pos;
  return pos;
}

// True when `word` (lower-case ASCII) stands at `pos`, ignoring ASCII case.
inline bool WordAt(std::u16string_view text, size_t pos, std::u16string_view word) {
  if (pos > text.size() || text.size() - pos < word.size()) return false;
  for (size_t k = 0; k < word.size(); ++k) {
    if (AsciiLower(text[pos + k]) != word[k]) return false;
  }
  return true;
}

// The position just after the end tag "<\s*/\s*name\s*>" that starts at `pos` (`name` in
// lower-case ASCII, matched in any case), or npos when none starts there.
inline size_t EndTagEnd(std::u16string_view text, size_t pos, std::u16string_view name) {
  constexpr size_t npos = std::u16string_view::npos;
  if (pos >= text.size() || text[pos] != u'<') return npos;
  size_t p = SkipSpaces(text, pos + 1);
  if (p >= text.size() || text[p] != u'/') return npos;
  p = SkipSpaces(text, p + 1);
  if (!WordAt(text, p, name)) return npos;
  p = SkipSpaces(text, p + name.size());
  if (p >= text.size() || text[p] != u'>') return npos;
  return p + 1;
}

}  // namespace trovano::html_tags

#pragma once
// The initial-letter table: the pinyin initial of a code page 936 character, by code range.

#include <string>
#include <string_view>

namespace trovano {

// The letter ('A'..'Z', never I, U or V) of the table row holding the character's code, or
// 0 when no row holds it (single-byte characters, symbols below B0A1, codes above F351).
char16_t InitialLetter(char16_t c);

// The segmenter's wrapper: the letter as a one-character string, "" when there is none.
std::u16string SegmenterInitialLetter(char16_t c);

// The wrapper of Index.GetPinYin, over the first character of `word` (which must not be
// empty): the letter; the character itself for a code of 1 or above; "@" otherwise.
std::u16string PinYinInitialLetter(std::u16string_view word);

}  // namespace trovano

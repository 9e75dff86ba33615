#pragma once
// The text model: UTF-16 strings (one code unit = one character), code page 936 (GBK, with
// the euro sign at 0x80) character codes and byte forms, lists, integer text and the string
// operations with their edge rules. Everything here is stateless and thread-safe.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace trovano {

// ---- Code page 936 -------------------------------------------------------------------------

// Signed character code of one character: the single byte b for ASCII and the euro sign,
// lead*256 + trail - 65536 (always negative) for a double-byte character, and 63 ("?") for a
// character the code page cannot represent (lone surrogates included). A table lookup.
int16_t CharCode(char16_t c);

// CharCode of the first character of `text`; 0 for the empty string.
int16_t FirstCharCode(std::u16string_view text);

// Character of a code: the inverse of CharCode for codes 0 to 255 (the system only uses it
// with ASCII). Codes 128..255 give the character of that single byte in the code page.
char16_t CodeChar(int32_t code);

// Byte length: 2 for each character with a negative code, 1 for every other.
int32_t ByteLength(std::u16string_view text);

// Byte form: the characters' code page 936 bytes in order, nothing added. An unrepresentable
// character becomes "?".
std::string ToCodePage(std::u16string_view text);

// Text of bytes: the bytes decoded in code page 936. A lead byte (0x81..0xFE) followed by a
// valid trail byte (0x40..0xFE except 0x7F) gives one character; a pair that the code page does
// not define gives "?". A lead byte with no valid trail byte after it (also at the very end of
// the bytes) and the byte 0xFF give "?" and consume one byte only, so the next byte is read
// on its own.
std::u16string FromCodePage(std::string_view bytes);

// ---- UTF-8 at the edges ----------------------------------------------------------------------

// UTF-16 to UTF-8. A lone surrogate is written as its three-byte form (WTF-8), so the
// conversion never fails and round-trips through FromUtf8.
std::string ToUtf8(std::u16string_view text);
// UTF-8 (and WTF-8) to UTF-16. Invalid bytes become U+FFFD.
std::u16string FromUtf8(std::string_view bytes);

// ---- Lists -----------------------------------------------------------------------------------

// Splits at one separator character. k separators give k+1 elements (empty ones included);
// the empty string gives no elements.
std::vector<std::u16string> Split(std::u16string_view text, char16_t separator);
// Same, as views into `text` (which must outlive them).
std::vector<std::u16string_view> SplitView(std::u16string_view text, char16_t separator);
// Puts the separator between elements and nowhere else.
std::u16string Join(const std::vector<std::u16string>& elements, char16_t separator);

// ---- Integer text ----------------------------------------------------------------------------

// Decimal digits without leading zeros, "-" directly before a negative value.
std::u16string IntegerText(int64_t value);
// Reads decimal digits with leading zeros and an optional sign (blanks around the number are
// allowed). Not a number -> Error 13; outside the signed 32-bit range -> Error 6.
int32_t ParseInteger(std::u16string_view text);

// ---- String operations (positions are 1-based) --------------------------------------------

// Characters from `start` on, at most `count` of them; a start past the end gives "".
// A start below 1 or a negative count fails with Error 5.
std::u16string_view Substring(std::u16string_view text, int64_t start, int64_t count);
// From `start` to the end.
std::u16string_view Substring(std::u16string_view text, int64_t start);
// First / last n characters; n at or above the length gives the whole text. Negative n: Error 5.
std::u16string_view Left(std::u16string_view text, int64_t n);
std::u16string_view Right(std::u16string_view text, int64_t n);
// 1-based position of the first occurrence of `pattern` at or after `start`; 0 when not found,
// when `text` is empty or when `start` is past the end; an empty pattern gives `start`.
// A start below 1 fails with Error 5.
int64_t Find(int64_t start, std::u16string_view text, std::u16string_view pattern);
// Removes blanks (U+0020 only) at both ends.
std::u16string_view Trim(std::u16string_view text);
// ASCII case folding, the one copy for every library and the host: A-Z become a-z, every
// other code unit or byte is kept (so UTF-8 text folds safely byte by byte).
constexpr char16_t AsciiLower(char16_t c) {
  return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c;
}
constexpr char AsciiLower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}
std::u16string AsciiLower(std::u16string_view text);
std::string AsciiLower(std::string_view text);
// An ASCII letter; an ASCII letter or digit.
constexpr bool IsAsciiLetter(char16_t c) {
  return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}
constexpr bool IsAsciiAlnum(char16_t c) {
  return (c >= u'0' && c <= u'9') || IsAsciiLetter(c);
}

// Convenience for literals in code and tests: u"..." is already UTF-16, this is for UTF-8.
inline std::u16string U16(std::string_view utf8) {
  return FromUtf8(utf8);
}

}  // namespace trovano

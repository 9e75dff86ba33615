#pragma once
// Small text primitives every room of the host uses: white space and lines, clipping,
// occurrence counts, UTF-8 validity, control characters, escaping for HTML and for addresses,
// and a cheap fingerprint.
//
// Thread safety: pure functions.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace trovano::host {

// Runs of white space (blank, tab, line breaks, ideographic space) become one blank; the ends
// are trimmed.
std::u16string Collapse(std::u16string_view text);

// At most `limit` characters (a cut mid-text gets "…").
std::u16string Clip(std::u16string_view text, size_t limit);

// The lines of a text (ended by line feed, carriage return or form feed) with their blanks
// collapsed, empty lines left out, joined with "\n".
std::u16string TextLines(std::u16string_view text);

// The first line of a text: everything before its first "\n".
std::u16string_view FirstLine(std::u16string_view text);

// Non-overlapping occurrences of `word` in `text`.
int64_t CountOccurrences(std::u16string_view text, std::u16string_view word);

// True when `text` is valid UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool IsUtf8(std::string_view text);

// True when `text` holds a byte below 0x20 or 0x7F (DEL): a control character that could end
// a request line, a header or a file name early.
bool HasControlCharacter(std::string_view text);

// `text` with every control character (as HasControlCharacter counts them) written as \xHH and
// every backslash doubled, so a line written to a log or a terminal shows what it holds and
// cannot move the cursor, clear the screen or start a line of its own.
std::string EscapeControlCharacters(std::string_view text);

// `text` (UTF-8) without the bidirectional embeddings, overrides and isolates (U+202A-U+202E,
// U+2066-U+2069). They are invisible, and one left open in a page's title reverses what is shown
// after it (the address beside it, the next result); the marks U+200E and U+200F, which only
// lean the text they stand in, stay.
std::string WithoutBidiControls(std::string_view text);

// Escapes & < > " ' for HTML text and attribute values.
std::string HtmlEscape(std::string_view text);

// `text` with every byte percent-encoded ("%2F", upper-case hex) but ASCII letters and digits,
// "-", "_", ".", "~" and the bytes of `also_kept`.
std::string PercentEncode(std::string_view text, std::string_view also_kept = {});

// FNV-1a (64 bits) of the bytes as 16 lower-case hex digits: a cheap fingerprint of a text.
std::string Fnv1aHex(std::string_view bytes);

}  // namespace trovano::host

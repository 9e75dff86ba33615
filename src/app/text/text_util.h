#pragma once
// Small text helpers of the host: address canonical form and file name, white-space collapsing,
// lines, clipping, the body of a page and its attributes, occurrence counts, HTML escaping.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace trovano::host {

// The address without its fragment, with "//" runs in its path collapsed to one "/".
// Returns "" for an address without "http://" or "https://".
std::string CanonicalUrl(std::string_view url);

// Runs of white space (blank, tab, line breaks, ideographic space) become one blank; the ends
// are trimmed.
std::u16string Collapse(std::u16string_view text);

// At most `limit` characters (a cut mid-text gets "…").
std::u16string Clip(std::u16string_view text, size_t limit);

// The content of the <body> element, or the whole page when it has none.
std::u16string BodyOf(std::u16string_view html);

// The raw values of the attribute named exactly `attribute` (lower-case, such as u"lang") of
// every <tag ...> element (case-insensitive, in page order), quotes removed; `tag` is a
// lower-case element name such as u"a" or u"html". Elements without the attribute give nothing.
std::vector<std::u16string> AttributeValues(std::u16string_view html, std::u16string_view tag,
                                            std::u16string_view attribute);

// The raw href values of every <tag ...> element (case-insensitive, in page order), quotes
// removed; `tag` is a lower-case element name such as u"a" or u"base". The value is the one
// after the attribute named exactly href, whatever attributes come before it.
std::vector<std::u16string> HrefValues(std::u16string_view html, std::u16string_view tag);

// The lines of a text (ended by line feed, carriage return or form feed) with their blanks
// collapsed, empty lines left out, joined with "\n".
std::u16string TextLines(std::u16string_view text);

// The first line of a text: everything before its first "\n".
std::u16string_view FirstLine(std::u16string_view text);

// The last segment of an address's path, without query or fragment ("" for a bare site):
// "http://h/docs/a.pdf?x=1" gives "a.pdf".
std::u16string FileNameOf(std::string_view url);

// Non-overlapping occurrences of `word` in `text`.
int64_t CountOccurrences(std::u16string_view text, std::u16string_view word);

// True when `text` is valid UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool IsUtf8(std::string_view text);

// Escapes & < > " ' for HTML text and attribute values.
std::string HtmlEscape(std::string_view text);
// FNV-1a (64 bits) of the bytes as 16 lower-case hex digits: a cheap fingerprint of a text.
std::string Fnv1aHex(std::string_view bytes);

}  // namespace trovano::host

#pragma once
// Small text helpers of the host: address canonical form, white-space collapsing, clipping,
// the body of a page, occurrence counts, HTML escaping.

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

// The raw href values of every <tag ...> element (case-insensitive, in page order), quotes
// removed; `tag` is a lower-case element name such as u"a" or u"base". The value is the one
// after the attribute named exactly href, whatever attributes come before it.
std::vector<std::u16string> HrefValues(std::u16string_view html, std::u16string_view tag);

// Non-overlapping occurrences of `word` in `text`.
int64_t CountOccurrences(std::u16string_view text, std::u16string_view word);

// Escapes & < > " ' for HTML text and attribute values.
std::string HtmlEscape(std::string_view text);

}  // namespace trovano::host

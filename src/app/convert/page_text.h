#pragma once
// The visible text of an HTML page, in lines: what a reader sees, with block elements
// (paragraphs, list items, cells, headings, line breaks) ending a line, links and other
// elements separated by a blank, inline formatting (b, em, span, ...) joining its neighbours,
// script, style and comments left out, and character references decoded.
//
// Thread safety: pure functions.

#include <string>
#include <string_view>

namespace trovano::host {

// Lines of visible text joined with "\n": blanks collapsed, no empty line, none at either end.
std::u16string VisibleText(std::u16string_view html);

// The raw content of the page's first <title> element (tags and references as they stand), or
// "" when it has none.
std::u16string_view TitleElement(std::u16string_view html);

// Decodes the character references of a text: numeric ones (&#N; &#xH;) and the named ones
// pages use most (&amp; &lt; &gt; &quot; &nbsp; &copy; &hellip; &mdash; ...); any other "&"
// stays as it is.
std::u16string DecodeCharacterReferences(std::u16string_view text);

}  // namespace trovano::host

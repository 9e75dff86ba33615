#pragma once
// What the converters read of an HTML page's markup: the body element, the values of an
// attribute of every element of a kind (links, declared languages, the canonical address), the
// refresh's address. Each looks at every character of the page a bounded number of times,
// whatever the markup.
//
// Thread safety: pure functions.

#include <string>
#include <string_view>
#include <vector>

namespace trovano::host {

// The content of the <body> element, or the whole page when it has none.
std::u16string BodyOf(std::u16string_view html);

// The raw values of the attribute named exactly `attribute` (lower-case, such as u"lang") of
// every <tag ...> element (case-insensitive, in page order), quotes removed; `tag` is a
// lower-case element name such as u"a" or u"html". Elements without the attribute give nothing.
std::vector<std::u16string> AttributeValues(std::u16string_view html, std::u16string_view tag,
                                            std::u16string_view attribute);

// The address of the page's first <meta http-equiv="refresh"> whose content names one
// ("0; url=next.html" -> "next.html"; quotes removed, references as they stand), or ""; one
// inside a <noscript> element does not count.
std::u16string RefreshTarget(std::u16string_view html);

// The raw href values of every <tag ...> element (case-insensitive, in page order), quotes
// removed; `tag` is a lower-case element name such as u"a" or u"base". The value is the one
// after the attribute named exactly href, whatever attributes come before it.
std::vector<std::u16string> HrefValues(std::u16string_view html, std::u16string_view tag);

// The raw href of the first <link> whose rel holds the word "canonical" (in any case), or "".
std::u16string CanonicalHref(std::u16string_view html);

}  // namespace trovano::host

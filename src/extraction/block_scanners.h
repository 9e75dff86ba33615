#pragma once
// Linear scanners for the block patterns of ContentExtraction. Each gives exactly the matches
// that the regular-expression object (Global, IgnoreCase, ASCII \s) finds for its pattern,
// non-overlapping and left to right, in time linear in the text; hostile pages (thousands of
// unclosed start tags, 20 MB of markup) would make the backtracking engine quadratic.
// The tests compare every scanner with the literal pattern on real pages and random input.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace trovano::extraction {

// A match: text[begin, end).
struct Span {
  size_t begin = 0;
  size_t end = 0;
};

// "<\s*table\s+([^<>]+)>[\n\r]*((<(?!table)|[^<])*?)[\n\r]*<\s*/\s*table\s*>": a table whose
// start tag has at least one attribute and whose contents hold no "<table".
std::vector<Span> FindInnermostTables(std::u16string_view text);

// "<\s*NAME([\s\S]*?)>([\s\S]*?)<\s*/\s*NAME\s*>" for a lower-case ASCII `name`: a start tag
// beginning with the name (so "p" also opens at "<pre"), through the nearest end tag.
std::vector<Span> FindElements(std::u16string_view text, std::u16string_view name);

// The matched texts, concatenated in order.
std::u16string ConcatenateSpans(std::u16string_view text, const std::vector<Span>& spans);

// `text` with every span deleted; spans are ordered and do not overlap.
std::u16string DeleteSpans(std::u16string_view text, const std::vector<Span>& spans);

// "<([\s\S]*?)>" replaced by "": each "<" through the nearest ">".
std::u16string DeleteTags(std::u16string_view text);

// Non-overlapping, case-exact occurrences of a non-empty `word`.
size_t CountOccurrences(std::u16string_view text, std::u16string_view word);

}  // namespace trovano::extraction

#pragma once
// The snippet of a result: the window of a page's stored text that holds the most distinct
// query terms (the earliest such window on a tie), with the terms marked. Terms are compared
// on a folded copy of the text (ASCII lower-cased, traditional characters simplified) that has
// the text's length, so a simplified query marks a traditional page and the other way round.
// An English term marks only where a word starts (not the "merge" of "Unmerge"), and the mark
// runs to the word's end ("lighthous" marks "lighthouse"); a one-character term marks only a
// word of its own (the 1 of "Page 1", not of 2021), and only what is marked places the window.
// When the text holds no term (a page found by its title or description alone), the window is
// the page's lead sentence instead of its first line, which is mostly navigation: the first
// line of some length that ends a sentence, else the longest line.
// When the page's main text is known (its spans in the text), the window is taken from the
// main text whenever it holds a term (its spans start at lines, so the window, which starts at
// its line when one begins shortly before, does not reach back into a menu); only when it holds
// none is the whole text searched, and a text holding no term shows the lead sentence of its
// main text.
//
// Thread safety: pure functions.

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/store/main_texts.h"

namespace trovano::host {

struct SnippetPart {
  std::string text;  // UTF-8, not escaped
  bool highlighted = false;
};

// `folded` is the text folded character by character (the same length as `text`); `terms` are
// folded the same way; `main` the main text's spans in the text (ascending, apart), empty when
// unknown. A window of about `width` characters; "…" marks a cut at either end.
std::vector<SnippetPart> MakeSnippet(std::u16string_view text, std::u16string_view folded,
                                     const std::vector<std::u16string>& terms, size_t width,
                                     std::span<const TextSpan> main = {});

// Where the terms stand in `folded`: the first 256 occurrences of each non-empty term, each
// starting after the end of the one before it, as (position, term index) in ascending order.
// What MakeSnippet places its window by.
std::vector<std::pair<size_t, size_t>> TermOccurrences(std::u16string_view folded,
                                                       const std::vector<std::u16string>& terms);

// MakeSnippet with ASCII lower-casing as the only folding.
std::vector<SnippetPart> MakeSnippet(std::u16string_view text,
                                     const std::vector<std::u16string>& terms, size_t width);

}  // namespace trovano::host

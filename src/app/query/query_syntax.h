#pragma once
// How a query's text is read before it is cut into words: the few marks people type out of
// habit, everything else taken literally.
// - "quoted words" (or “quoted words”) form a phrase: a page matches only where the words stand
//   together in that order; the phrase's words are searched like any other.
// - -word (a minus at the start of a word) leaves out the pages holding the word; a minus
//   inside a word (e-mail) or standing alone is part of the text.
// - word OR word (OR in capitals, between two words) finds the pages holding either.
// An unbalanced quote, a lone minus, an OR at either end or an empty pair of quotes is a plain
// character of the text, never an error.
//
// Thread safety: pure functions.

#include <string>
#include <string_view>
#include <vector>

namespace trovano::host {

struct QuerySyntax {
  // The text searched as words: the words read literally and the phrases' words, in the order
  // typed, blank-separated.
  std::u16string words;
  std::vector<std::u16string> phrases;   // each phrase as typed between its quotes, trimmed
  std::vector<std::u16string> excluded;  // each word typed after a minus, without it
  // Words joined by OR: each set finds the pages holding any of its words.
  std::vector<std::vector<std::u16string>> alternatives;

  // True when the query uses none of the marks: it is searched as its text.
  bool Plain() const { return phrases.empty() && excluded.empty() && alternatives.empty(); }
};

QuerySyntax ReadQuerySyntax(std::u16string_view query);

}  // namespace trovano::host

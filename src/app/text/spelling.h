#pragma once
// Spelling suggestions from the site's own words: a visitor's English word that no page holds
// ("fucntion", "tabel") is most likely one slip of the keyboard away from a word the pages do
// hold. The candidates are the words one edit away (two neighbouring letters swapped, one
// letter left out, changed or added); the searcher keeps the candidate that the most pages
// hold, and offers the query with it ("Did you mean: function").
//
// Thread safety: pure functions.

#include <string>
#include <string_view>
#include <vector>

namespace trovano::host {

// Words of fewer letters get no suggestion: they are one edit away from too many words.
inline constexpr size_t kShortestCorrectedWord = 4;
// Nor do longer ones, which are seldom words (about 1,100 variants to look up at this length).
inline constexpr size_t kLongestCorrectedWord = 20;
// A query with more words that no page holds is no slip of the keyboard: it gets no suggestion.
inline constexpr size_t kMostCorrectedWords = 3;

// The words one edit from the lower-case ASCII `word`, each once and never `word` itself, in
// the order of how often a slip makes them: neighbouring letters swapped, then a letter left
// out, changed, added. Empty for a word of fewer than kShortestCorrectedWord letters or more
// than kLongestCorrectedWord, or of anything but the letters a-z.
std::vector<std::string> OneEditVariants(std::string_view word);

// `query` with its first occurrence of `word` (compared ASCII case-insensitively, standing as a
// word of its own) replaced by `replacement`, whose first letter takes the case of the word
// typed ("Tabel" -> "Table"); `query` unchanged when it does not hold the word.
std::string ReplaceWord(std::string_view query, std::string_view word,
                        std::string_view replacement);

}  // namespace trovano::host

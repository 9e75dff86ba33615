#pragma once
// The host's terms for a text, cut the same way for the pages it indexes and the queries it
// answers, so that what a visitor types meets what a page holds:
//
// - Han text goes through the segmenter (the caller's function: the page segmenter for pages,
//   the web segmenter for queries) one sentence at a time, so a word is not lost for standing
//   inside a word kept earlier in a long text. Each Han word of three or four characters also
//   gives the dictionary words inside it (大熊猫 also 熊猫).
// - Every Han character is a term of its own (folded to its simplified form): a query's
//   characters that form no indexed word, and one-character words, still find their pages.
//   A query's characters side by side that the segmenter keeps no word of (一般來說) stay one
//   group, so a page holding them side by side ranks as holding the word.
// - English words and numbers are the runs of ASCII letters and digits, lower-cased; words of
//   letters are reduced to their stem (Snowball), so "functions" finds "function". Common words
//   are kept: a visitor's "you have opened" needs them, and ranking gives them little weight.
//   A single digit is a term ("第 1 頁"), a single letter is not.
// - A query's question and function words are optional groups: a visitor types "how do I ..."
//   or 如何……, which the page answering it need not say.
//
// Thread safety: one analyzer per thread (the stemmer is per object); the lexicon is shared.

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "app/store/term_postings.h"
#include "app/text/han_lexicon.h"
#include "app/text/stemmer.h"

namespace trovano::host {

// The terms of one page, field by field.
struct PageTerms {
  std::unordered_map<std::string, FieldCounts> counts;  // UTF-8 term -> occurrences per field
  std::array<int64_t, kFieldCount> lengths{};           // words and characters per field
};

// One part of a query that a page must hold (in the all-words mode).
struct QueryGroup {
  std::string term;                     // UTF-8 term as the index holds it
  std::vector<std::string> characters;  // a Han word's characters: a page holding all of them
                                        // matches too, ranked below the word itself
  std::u16string shown;                 // the text as the visitor typed it, lower-cased
  // A question or function word ("how", "the", 如何, 是): with other words in the query, a page
  // need not hold it ("how to merge cells" finds the page "Merging Cells"), and holding it
  // only adds to its score.
  bool optional = false;
};

class TermAnalyzer {
 public:
  // `segment` cuts a text into a blank-separated word list; at most `segment_limit`
  // characters are passed to it at once (0: no limit).
  using Segmenter = std::function<std::u16string(std::u16string_view)>;
  TermAnalyzer(const HanLexicon& lexicon, Segmenter segment, size_t segment_limit = 0);

  // Adds the terms of `text` to `terms` under `field`.
  void AddField(std::u16string_view text, Field field, PageTerms* terms) const;

  // The query's groups in the order typed, each term once.
  std::vector<QueryGroup> QueryGroups(std::u16string_view query) const;

  // The term of one English word (lower-case ASCII), "" when it is too short or too long.
  std::string EnglishTerm(std::string_view word) const;

 private:
  // Calls `on_word` for each Han-holding word of the segmenter in `text`.
  void SegmentHan(std::u16string_view text,
                  const std::function<void(std::u16string_view)>& on_word) const;

  const HanLexicon& lexicon_;
  Segmenter segment_;
  size_t segment_limit_;
  Stemmer stemmer_;
};

// The length of a text as a field counts it: its runs of ASCII letters and digits and its Han
// characters ("Area window" 2, 字數統計 4, "第 1 頁" 3).
int64_t TermLength(std::u16string_view text);

// True for a question or function word, as a query group's term (Han folded to simplified) or
// as typed (English, lower-cased).
bool IsOptionalQueryWord(std::string_view word);

// Splits a text at line breaks and sentence punctuation; calls `on_unit` for each piece.
void ForEachSentence(std::u16string_view text,
                     const std::function<void(std::u16string_view)>& on_unit);

}  // namespace trovano::host

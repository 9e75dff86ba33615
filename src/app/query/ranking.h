#pragma once
// How answers are ordered: pinned pages first, then by score, then by page identifier. The
// score of a page sums, over the query's groups, BM25F over the page's four fields (title,
// description, main text, whole visible text), each field with its own weight and length
// normalisation. A group that a page holds only as separate characters (not as the word)
// counts a fraction of their scores, and a page holding every group of a longer query as a word
// ranks above one holding a group only so; a page whose title holds every group gets a bonus,
// and a page whose title is the query a larger one.
//
// The signals and their weights are data (RankingWeights), so a new signal is a field here and
// a term in Score. Thread safety: pure functions over values.

#include <array>
#include <cstdint>

#include "app/store/term_postings.h"

namespace trovano::host {

struct RankingWeights {
  // Term frequency saturates early: with the fields' weights, one occurrence in the title
  // already counts 6, and a visitor's words found across the page matter more than one of them
  // repeated. (0.5 to 0.7 rank the known-item queries of the site benchmark alike, on the
  // committed set and on two sets drawn with other seeds; 1.2 ranked them lower.)
  double k1 = 0.6;
  // Per field, in the order of Field: title, description, main text, whole visible text.
  std::array<double, kFieldCount> weight = {6.0, 2.0, 2.0, 1.0};
  std::array<double, kFieldCount> b = {0.5, 0.5, 0.75, 0.75};
  // A group found only as separate characters counts this share of their mean score.
  // (Characters that stand side by side in the page's text count as the word among the best
  // `adjacent_depth` pages, so this share is for characters found apart.)
  double characters_only = 0.15;
  // Multiplies the score of a page whose title holds every group of the query.
  double title_holds_all = 1.6;
  // Multiplies it again when the title is the query: it holds every group and nothing else (as
  // long as the query, in any order), so a visitor typing a page's name finds that page above
  // those whose longer titles hold it ("Area window" for "window area", 字數統計 above
  // 字數統計狀態列欄位); of a question, a title of its required words alone counts too
  // ("Styles" for "what is a style"). 1.3 to 2.5 rank the known-item queries of the site
  // benchmark alike.
  double exact_title = 1.3;
  // Multiplies the score of a page holding every group of a query of two or more as words:
  // a page holding one of them only as characters apart (語句 as 语 and 句 in different
  // sentences) ranks below, however often it holds the others. Characters side by side count
  // as the word where the side-by-side step reads them (`adjacent_depth`).
  double every_word = 2.0;
  // Multiplies the score of a page written in the query's form of Chinese (simplified or
  // traditional), so a visitor's own script comes first.
  double same_script = 1.5;
  // A page holding the word a visitor is still typing only as the longer word it begins
  // (SearchRequest::typing: "tab" found as "table") counts this share of that word's score,
  // so the pages of the word as typed come first when otherwise alike.
  double completion = 0.8;
  // Multiplies the score of a page in the visitor's own language (the first of the browser's
  // Accept-Language), when no language filter is chosen: a visitor's pages come first, the
  // others stay. A request naming no language is ranked without it.
  double visitor_language = 1.5;
  // For a query of two or more English words, the best `phrase_depth` pages are read: a page
  // whose text holds the typed words next to each other (with nothing but blanks or symbols
  // between them, as in "View - Data source"; not across clause punctuation) gains this share of
  // its score for each neighbouring pair it holds (all pairs: the full share).
  double phrase = 1.0;
  int64_t phrase_depth = 40;
  // Among the best `adjacent_depth` pages of a query holding a Han word, a page holding the word
  // only as separate characters that stand side by side in its text counts as holding the word.
  // (The pages of a first page of results, whose texts are read for their snippets anyway; 20
  // or 40 rank the known-item queries of the site benchmark alike, at a cost in time.)
  int64_t adjacent_depth = 10;
  // A page holding a word only outside its own text (in the navigation or footer a template
  // repeats) counts this share of a page in the word's document frequency, so a word that is
  // rare in pages' own texts weighs as rare though every menu shows it (目录, "Contents"):
  // the page whose text is about it ranks above a shorter one whose menu merely shows it.
  // (0.05 to 0.15 rank the known-item queries of the site benchmark alike.)
  double outside_text_page = 0.1;
};

// Average field lengths over the indexed pages, and their count.
struct CorpusFigures {
  double pages = 0;
  std::array<double, kFieldCount> average_length{};
};

// Inverse document frequency of a term held by `document_frequency` of `pages` pages.
double InverseDocumentFrequency(double pages, double document_frequency);

// The document frequency of a term that `pages` pages hold, `own_text_pages` of them in their
// own text (RankingWeights::outside_text_page).
double DocumentFrequency(const RankingWeights& weights, double own_text_pages, double pages);

// A page's length normalisation in each field: 1 - b + b * length / average length, at least
// 0.05 (1 where the field is empty in every page). Depends only on the page and the corpus, so
// a searcher works it out once per crawl, not once per query.
using LengthNorms = std::array<double, kFieldCount>;
LengthNorms PageLengthNorms(const RankingWeights& weights, const CorpusFigures& corpus,
                            const std::array<float, kFieldCount>& lengths);

// BM25F of one term in one page; the two forms give the same value to the last bit. The first,
// in the scoring loop of every query, is inline.
inline double FieldScore(const RankingWeights& weights, double idf, FieldCounts counts,
                         const LengthNorms& norms) {
  double tf = 0;
  for (int f = 0; f < kFieldCount; ++f) {
    int occurrences = counts.Get(static_cast<Field>(f));
    if (occurrences == 0) continue;
    tf += weights.weight[f] * occurrences / norms[f];
  }
  return idf * tf * (weights.k1 + 1) / (tf + weights.k1);
}
double FieldScore(const RankingWeights& weights, const CorpusFigures& corpus, double idf,
                  FieldCounts counts, const std::array<float, kFieldCount>& lengths);

}  // namespace trovano::host

#pragma once
// The steps that read the best pages' stored texts once ranking has chosen them, and raise the
// scores of the pages whose texts show more than their terms do:
// - a Han word that a page holds only as separate characters counts as the word where they
//   stand side by side in the page's text (RankingWeights::adjacent_depth);
// - a page holding neighbouring words of an English query next to each other gains a share of
//   its score (RankingWeights::phrase, phrase_depth).
// Scores only rise, so every page of results stays a slice of the one order.
//
// Threads: pure functions over the query's own values (PageTexts belongs to the query).

#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

#include "app/query/corpus_statistics.h"
#include "app/query/page_texts.h"
#include "app/query/query_plan.h"
#include "app/query/ranking.h"
#include "app/text/han_lexicon.h"

namespace trovano::host {

// The query's neighbouring English words as typed, "form controls" and "controls toolbar" of
// "Form Controls toolbar" (a pair of two optional words, such as "how to", says nothing of the
// page and is left out).
std::vector<WordPair> NeighbouringEnglishPairs(const std::vector<ResolvedGroup>& groups);

// True when the folded (lower-cased) `text` holds the pair's first word, then one or more joining
// characters (blanks, line breaks, the symbols of menu paths and headings, not clause
// punctuation), then its second word, with no letter or digit right before or after them.
bool HoldsPair(std::u16string_view text, const WordPair& pair);

// A Han word that a page holds only as separate characters, while its text has them side by
// side (the page's segmenter cut that text elsewhere: 自然數集合 as 自然 數集合), counts as the
// word: the group's share of the page becomes the word's BM25F, its occurrences being those in
// the page's text (in each field at most its rarest character's). How many pages hold the word
// side by side is unknown beyond those read here: with the pages holding it as a word, they
// give the word's frequency; when no page holds it as a word, the frequency lies between the
// pages read here and those holding every character, and their geometric mean stands for it.
// `pages` are the best pages ranked; a credited page has its score raised in proportion to its
// shares. Of a query of two or more `required` groups (the first of `groups`), a page whose
// required groups held only as characters all stand side by side holds every word: its score
// gains RankingWeights::every_word. True when a score changed.
bool CreditAdjacentCharacters(const RankingWeights& weights, const HanLexicon& lexicon,
                              const std::vector<ResolvedGroup>& groups, size_t required,
                              const CorpusStatistics& statistics, PageTexts& texts,
                              std::span<ScoredPage> pages);

// Each page of `pages` gains RankingWeights::phrase times its score, times the share of the
// query's neighbouring pairs its text holds.
void CreditNeighbouringWords(const RankingWeights& weights, const std::vector<WordPair>& pairs,
                             PageTexts& texts, std::span<ScoredPage> pages);

}  // namespace trovano::host
